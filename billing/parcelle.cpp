#include "billing/parcelle.h"

namespace torv::billing {

// The fee notes screen is not part of the program yet: the case list's
// button is there and does nothing.
void PARCELLE(QWidget*) {}

}  // namespace torv::billing
