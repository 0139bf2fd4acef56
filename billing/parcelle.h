// The fee note lines of a case, opened from the case list: the list
// (PARCELLE in the order of its tag PARCELLE, limited to the case's code),
// the line editor and the billed toggle. The billing run is billing/stampa.h.
//
// A line belongs to the case whose CODICE it holds in PRATICA. It is added
// here by hand or made from a deadline that is deleted; it is billed by the
// billing run or by hand, and only the toggle or the editor clears that.
#pragma once

#include "cases/case.h"

class QWidget;

namespace torv::billing {

// The fee note lines of the current case of the selected PRATICHE work
// area, in a work area of their own; PRATICHE is selected again on return.
void PARCELLE(QWidget* parent = nullptr);

// The line editor on the selected PARCELLE work area of `owner`'s list:
// `add` makes a new line. Nothing at end of file for a change. True when a
// record was written; the area then stands on it.
bool PARCELLA(bool add, const cases::Case& owner, QWidget* parent = nullptr);

// Turns "billed" of the current line of the selected PARCELLE work area
// over. Nothing at end of file.
void FATTURATA();

}  // namespace torv::billing
