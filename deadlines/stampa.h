// The print-out of a case's deadline list, started from the list.
#pragma once

class QWidget;

namespace torv::deadlines {

// Prints the deadlines of the selected SCADENZE work area, which it leaves
// selected and on the same record.
void STAMPA(QWidget* parent = nullptr);

}  // namespace torv::deadlines
