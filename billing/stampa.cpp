#include "billing/stampa.h"

#include <cmath>
#include <filesystem>
#include <set>

#include "billing/fattura.h"
#include "data/dbaccess.h"
#include "data/settings_turn.h"
#include "toolkit/guard.h"
#include "util/files.h"
#include "util/popmsg.h"
#include "util/settings.h"
#include "util/ui.h"

namespace torv::billing {

namespace {

using data::WorkArea;

WorkArea& Current() { return data::WorkAreas::Get().Current(); }

// A whole number in [low, high] held by a numeric setting.
std::optional<int> WholeSetting(const SavedValues& values, const char* name, int low, int high) {
  const auto* n = std::get_if<Number>(&values.Get(name));
  if (!n || n->value != std::floor(n->value) || n->value < low || n->value > high) return std::nullopt;
  return int(n->value);
}

// The lines of the area's scope not billed yet, in order. The area's
// position is the caller's to restore.
std::vector<Line> UnbilledLines(WorkArea& lines) {
  std::vector<Line> out;
  data::Protected([&] {
    for (lines.GoTop(); !lines.Eof(); lines.Skip(1)) {
      if (std::get<bool>(lines.Get("FATTURATA"))) continue;
      out.push_back({lines.Recno(), lines.GetText("PRESTAZIO"), std::get<Number>(lines.Get("IMPORTO")),
                     std::get<bool>(lines.Get("IMPONIBILE"))});
    }
  });
  return out;
}

// Where the list stood, to come back to after the run.
struct Position {
  bool atEnd;
  uint32_t record;
  explicit Position(WorkArea& w) : atEnd(w.Eof()), record(w.Recno()) {}
  void Restore(WorkArea& w) const {
    data::Protected([&] {
      if (atEnd) w.GoBottom(), w.Skip(1);
      else w.GoTo(record);
    });
  }
};

// Takes the next invoice number in a turn of the settings file and moves
// the counter on; the settings as they were then. Nothing, having said why,
// when the file cannot be read or written or holds no valid number or rate.
std::optional<std::pair<Invoice, SavedValues>> TakeNumber() {
  const std::string path = FULLNAME(kSettingsFile);
  Invoice invoice;
  SavedValues taken;
  std::string refusal;
  const data::SettingsChange outcome = data::ChangeSettings([&](SavedValues& values) {
    // A file deleted meanwhile knows no number: the start-up's values may
    // be long behind the invoices other workstations have made since.
    if (!std::filesystem::exists(path)) {
      refusal = "Impossibile aprire il file " + path + ".";
      return false;
    }
    const auto number = WholeSetting(values, "CFG_FAT", 1, kLastInvoiceNumber);
    const auto rate = WholeSetting(values, "CFG_IVA", 0, 99);
    if (!number) refusal = "Il numero della prossima fattura non è valido:;correggerlo in Parametri.";
    else if (!rate) refusal = "L'aliquota IVA non è valida:;correggerla in Parametri.";
    if (!refusal.empty()) return false;
    invoice.number = *number;
    invoice.vatRate = *rate;
    values.Set("CFG_FAT", Number{double(NextInvoiceNumber(*number)), 5, 0});
    taken = values;
    return true;
  });
  if (outcome == data::SettingsChange::kWritten) return std::make_pair(std::move(invoice), std::move(taken));
  if (refusal.empty()) refusal = "Impossibile accedere al file " + path + ".";
  POPMSG(refusal, kMsgInfo);
  return std::nullopt;
}

// Marks billed, under the file lock, the lines of the area's scope that the
// invoice holds. A line added or cleared elsewhere while the document was
// open is not on this invoice and stays to be billed.
void MarkBilled(WorkArea& area, const std::vector<Line>& billed) {
  std::set<uint32_t> records;
  for (const Line& l : billed) records.insert(l.record);
  data::DBLOCK(false);
  data::Protected([&] {
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      if (records.count(area.Recno()) && !std::get<bool>(area.Get("FATTURATA"))) area.Put("FATTURATA", true);
    }
  });
  data::DBCOMMIT();
  data::DBUNLOCK();
}

}  // namespace

bool TUTTAFATT() {
  WorkArea& area = Current();
  const Position start(area);
  const bool all = UnbilledLines(area).empty();
  start.Restore(area);
  return all;
}

int NextInvoiceNumber(int number) { return number >= kLastInvoiceNumber ? 1 : number + 1; }

Totals ComputeTotals(const std::vector<Line>& lines, int vatRate) {
  Totals t;
  for (const Line& l : lines) {
    const int64_t cents = std::llround(l.amount.value * 100);
    t.total += cents;
    if (l.taxable) t.taxable += cents;
  }
  // Euros of VAT = taxable x rate / 100, cut to a whole number; in cents the
  // division by 10000 truncates toward zero as that cut does.
  t.vat = t.taxable * vatRate / 10000 * 100;
  t.invoice = t.total + t.vat;
  return t;
}

Number Amount(int64_t cents) { return Number{double(cents) / 100, 12, 2}; }

std::optional<Invoice> Bill(const Document& document) {
  WorkArea& area = Current();
  const Position start(area);
  std::vector<Line> lines = UnbilledLines(area);
  start.Restore(area);
  if (lines.empty()) {  // what TUTTAFATT answers

    POPMSG("La parcella è già stata interamente fatturata. Per ristamparla togliere le spunte su "
           "Fatturata nella scheda delle prestazioni che si vogliono rifatturare.",
           kMsgInfo);
    return std::nullopt;
  }
  auto taken = TakeNumber();
  if (!taken) return std::nullopt;
  Invoice& invoice = taken->first;
  invoice.lines = std::move(lines);
  invoice.totals = ComputeTotals(invoice.lines, invoice.vatRate);

  // The document's own errors end the document, not the run: its number
  // is taken, so its lines are marked all the same.
  if (document) toolkit::Recover([&] { document(invoice); });
  {
    data::AreaSelection select(area.number());
    MarkBilled(area, invoice.lines);
    start.Restore(area);
  }
  // Written back as the file holds them now, over the values of the run for
  // the keys it lacks: a file deleted meanwhile comes back with the counter
  // moved on, and no number another workstation has taken since goes back.
  data::ChangeSettings([](SavedValues&) { return true; }, &taken->second);
  return std::move(invoice);
}

void STAMPA(const cases::Case& owner, QWidget*) {
  Bill([&owner](const Invoice& invoice) { FATTURA(owner, invoice); });
}

}  // namespace torv::billing
