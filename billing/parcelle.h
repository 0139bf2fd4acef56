// The fee note lines of a case, opened from the case list.
#pragma once

class QWidget;

namespace torv::billing {

// The fee note lines of the current case of the selected PRATICHE work
// area, in a work area of their own; PRATICHE is selected again on return.
void PARCELLE(QWidget* parent = nullptr);

}  // namespace torv::billing
