#include "cases/stampa.h"

namespace torv::cases {

// The print-out comes with the printing layer; until then the button is
// there and does nothing.
void STAMPA(QWidget*) {}

}  // namespace torv::cases
