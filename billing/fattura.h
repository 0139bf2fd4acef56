// The invoice document of a billing run: the client's address placed for
// a window envelope, the number, the client's VAT number or tax code, the
// case's subject, one line per item and the totals with VAT.
#pragma once

#include "billing/stampa.h"
#include "cases/case.h"

namespace torv::billing {

// Builds `invoice` for case `owner` and opens it in the preview.
void FATTURA(const cases::Case& owner, const Invoice& invoice);

}  // namespace torv::billing
