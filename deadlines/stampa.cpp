#include "deadlines/stampa.h"

namespace torv::deadlines {

// The print-out comes with the printing layer; until then the button is
// there and does nothing.
void STAMPA(QWidget*) {}

}  // namespace torv::deadlines
