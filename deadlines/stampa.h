// The print-out of a case's deadline list, started from the list.
#pragma once

#include "cases/case.h"

class QWidget;

namespace torv::deadlines {

// Prints the deadlines of the selected SCADENZE work area, the list of case
// `owner`, under a header naming the case; leaves the area selected and on
// the same record.
void STAMPA(const cases::Case& owner, QWidget* parent = nullptr);

}  // namespace torv::deadlines
