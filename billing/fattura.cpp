#include "billing/fattura.h"

#include "data/dbaccess.h"
#include "toolkit/guard.h"
#include "toolkit/printer.h"
#include "util/format.h"
#include "util/printgrid.h"
#include "util/text.h"

namespace torv::billing {

namespace {

using toolkit::TPrinter;

const PrintFont kFont{.points = 10};
const PrintFont kBold{.points = 10, .bold = true};
constexpr int kMargin = 10;
constexpr double kAddressColumn = 30;
// Amounts are 13 characters ending at column 58, "N" follows at 59.
constexpr double kAmountColumn = 45;
constexpr double kAmountWidth = 13;
// An item does not start on this line or below: the page ends first.
constexpr int kLastItemLine = 53;

// The client's particulars from the registry; all empty when the client
// has no record there.
struct Client {
  std::string title, name[4], street, postcode, town, taxId;
};

Client ReadClient(const std::string& identifier) {
  Client c;
  data::ScopedTable parties("SCHEDE", {"SCHEDE"});
  data::Protected([&] {
    if (!parties->Seek(identifier)) return;
    c.title = parties->GetText("INTESTAZ");
    for (int i = 0; i < 4; ++i) c.name[i] = parties->GetText("DESCR" + std::to_string(i + 1));
    c.street = parties->GetText("INDIRIZZO");
    c.postcode = parties->GetText("CAP");
    c.town = parties->GetText("LOCALITA");
    c.taxId = parties->GetText("P_IVA");
  });
  return c;
}

void NewLines(TPrinter& p, int n) {
  for (int i = 0; i < n; ++i) PRINTTXT({}, p);
}

void AddressLine(TPrinter& p, const std::string& text) {
  PRINTTXT({}, p);
  PRINTTXT({text}, p, {.column = kAddressColumn, .font = kFont});
}

void AmountAt58(TPrinter& p, const std::string& text) {
  PRINTTXT({text}, p, {.column = kAmountColumn, .right = true, .width = kAmountWidth, .font = kFont});
}

void TotalLine(TPrinter& p, const std::string& label, int64_t cents) {
  PRINTTXT({label}, p, {.font = kBold});
  AmountAt58(p, ENSTR(Amount(cents), 10));
}

}  // namespace

void FATTURA(const cases::Case& owner, const Invoice& invoice) {
  const ScopedPrintMargin margin(kMargin);  // until the preview has closed
  TPrinter p("Stampa parcella");
  p.StartPage();
  NewLines(p, 10);  // the address shows in the envelope's window from line 13

  // A registry that cannot be read costs the address, not the number: the
  // number is taken, and an invoice must carry it.
  Client client;
  toolkit::Recover([&] {
    client = ReadClient(owner.client);
    for (const std::string* line : {&client.title, &client.name[0], &client.name[1], &client.name[2], &client.name[3]})
      if (!TrimRight(*line).empty()) AddressLine(p, *line);
    AddressLine(p, client.street);
    AddressLine(p, client.postcode + " " + client.town);
  });
  toolkit::Recover([&] {
    NewLines(p, 4);
    PrintLabelled(p, "FATTURA N. ", std::to_string(invoice.number), std::nullopt, kFont);
    NewLines(p, 1);
    const bool vatNumber = TrimRight(client.taxId).size() == 11;
    PrintLabelled(p, vatNumber ? "PARTITA IVA: " : "CODICE FISCALE: ", client.taxId, std::nullopt, kFont);
    NewLines(p, 1);
    PrintLabelled(p, "OGGETTO: ", owner.subject, std::nullopt, kFont);
  });

  toolkit::Recover([&] {
    NewLines(p, 3);
    PRINTTXT({"PRESTAZIONE"}, p, {.font = kBold});
    PRINTTXT({"IMPORTO"}, p, {.column = 52, .font = kBold});
    PRINTLINE(p);
    NewLines(p, 1);
    for (const Line& item : invoice.lines) {
      if (CurrentLine(p) >= kLastItemLine) {
        SayFooter(p, kFont);
        p.EndPage();
        p.StartPage();
      }
      PRINTTXT({item.description}, p, {.font = kFont});
      AmountAt58(p, EZSTR(item.amount, 10));
      if (!item.taxable) PRINTTXT({"N"}, p, {.column = kAmountColumn + kAmountWidth + 1, .font = kFont});
    }
    NewLines(p, 1);
    PRINTLINE(p);
    const Totals& t = invoice.totals;  // no page break: they stay together
    TotalLine(p, "TOTALE", t.total);
    NewLines(p, 1);
    TotalLine(p, "TOTALE IMPONIBILE", t.taxable);
    TotalLine(p, "IVA " + std::to_string(invoice.vatRate) + "%", t.vat);
    NewLines(p, 1);
    TotalLine(p, "TOTALE FATTURA", t.invoice);
    if (p.Page() > 1) SayFooter(p, kFont);
  });
  p.EndPage();
  p.EndPrint();
}

}  // namespace torv::billing
