#include "deadlines/scadenze.h"

namespace torv::deadlines {

// The deadlines screen is not part of the program yet: the case list's
// button is there and does nothing.
void SCADENZE(QWidget*) {}

}  // namespace torv::deadlines
