// The case print-out, started from the case list.
#pragma once

class QWidget;

namespace torv::cases {

// Prints the current case of the selected PRATICHE work area, which it
// leaves selected and on the same record.
void STAMPA(QWidget* parent = nullptr);

}  // namespace torv::cases
