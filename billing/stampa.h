// The billing run: the unbilled fee note lines of a case become one invoice
// with the next number of the office's counter, and are then marked billed.
//
// The number is taken in a turn of the settings file (data/settings_turn.h)
// before the document is made: the counter in TORV.CFG moves on at once, so
// a workstation that keeps its preview open for an hour, or dies with it
// open, holds no lock and can never give its number to another invoice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cases/case.h"
#include "util/value.h"

class QWidget;

namespace torv::billing {

inline constexpr int kLastInvoiceNumber = 99999;

// The number after `number`: 99999 is followed by 1.
int NextInvoiceNumber(int number);

// Amounts in cents, so that sums of two-decimal amounts are exact.
struct Totals {
  int64_t total = 0;    // TOTALE: every line billed
  int64_t taxable = 0;  // TOTALE IMPONIBILE: the lines subject to VAT
  int64_t vat = 0;      // IVA: whole euros, truncated toward zero
  int64_t invoice = 0;  // TOTALE FATTURA: TOTALE + IVA
};

// One line of an invoice, as read when the run began.
struct Line {
  uint32_t record = 0;
  std::string description;  // as stored, 45 characters
  Number amount;
  bool taxable = false;
};

Totals ComputeTotals(const std::vector<Line>& lines, int vatRate);
// Cents as a two-decimal amount, for EZSTR and ENSTR.
Number Amount(int64_t cents);

struct Invoice {
  int number = 0;  // 1 .. 99999
  int vatRate = 0;  // percent, 0 .. 99
  std::vector<Line> lines;  // in the order of tag PARCELLE
  Totals totals;
};

// Builds and shows the invoice document; the lines are marked billed once
// it returns, also when an error break ended it.
using Document = std::function<void(const Invoice&)>;

// True when every line of the selected PARCELLE work area's scope is
// billed (also when there is none); the area stays where it was.
bool TUTTAFATT();

// The billing run on the selected PARCELLE work area, limited to one case:
// nothing left to bill says so; a settings file that cannot be
// read or holds no valid number or rate says so and ends the run with no
// number taken. Otherwise the number is taken, `document` (if any) runs,
// exactly the lines billed are marked, the settings are written back and
// the area returns to the line it stood on. The invoice made, if any.
std::optional<Invoice> Bill(const Document& document);

// The billing run of the fee note list's "&Stampa" on the lines of case
// `owner`, with the invoice document.
void STAMPA(const cases::Case& owner, QWidget* parent = nullptr);

}  // namespace torv::billing
