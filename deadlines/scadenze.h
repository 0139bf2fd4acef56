// The deadlines of a case, opened from the case list.
#pragma once

class QWidget;

namespace torv::deadlines {

// The deadlines of the current case of the selected PRATICHE work area, in
// a work area of their own; PRATICHE is selected again on return.
void SCADENZE(QWidget* parent = nullptr);

}  // namespace torv::deadlines
