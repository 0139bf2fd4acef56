#include "cases/stampa.h"

#include "data/dbaccess.h"
#include "toolkit/guard.h"
#include "toolkit/printer.h"
#include "util/printgrid.h"

namespace torv::cases {

namespace {

using data::WorkArea;
using toolkit::TPrinter;

const PrintFont kFont{"Arial", 12, false};
constexpr double kValueColumn = 22;
// With these limits both pages hold within their 66 lines: no page breaks.
constexpr size_t kCaseNoteLines = 40;
constexpr size_t kPartyNoteLines = 10;

void Labelled(TPrinter& p, const std::string& label, const std::string& value) {
  PrintLabelled(p, label, value, kValueColumn, kFont);
}

void EmptyLines(TPrinter& p, int n) {
  for (int i = 0; i < n; ++i) PRINTTXT({}, p);
}

// A value on a new line under the one above, without a label.
void Continued(TPrinter& p, const std::string& value) {
  PRINTTXT({}, p);
  PRINTTXT({value}, p, {.column = kValueColumn, .font = kFont});
}

// "NOTE:", an empty line and the memo's first lines, justified.
void Notes(TPrinter& p, const std::string& memo, size_t limit) {
  Labelled(p, "NOTE:", "");
  EmptyLines(p, 1);
  for (const std::string& line : AMEMOLINE(memo, std::nullopt, p, kFont, limit))
    PRINTTXT({line}, p, {.font = kFont, .justify = true});
}

void CasePage(TPrinter& p, WorkArea& c) {
  p.StartPage();
  toolkit::Recover([&] {
    SayHeader("STAMPA PRATICA", p, kFont);
    EmptyLines(p, 2);
    data::Protected([&] {
      Labelled(p, "CLIENTE:", c.GetText("CLIENTE"));
      Labelled(p, "CONTROPARTE:", c.GetText("CONTROP"));
      Labelled(p, "OGGETTO:", c.GetText("OGGETTO"));
      EmptyLines(p, 1);
      Labelled(p, "FORO:", c.GetText("FORO"));
      Labelled(p, "SEZIONE:", c.GetText("SEZIONE"));
      Labelled(p, "MAGISTRATO:", c.GetText("MAGISTRATO"));
      Labelled(p, "RUOLO:", c.GetText("RUOLO"));
      EmptyLines(p, 1);
      Labelled(p, "CORRISPONDENTE:", c.GetText("CORRISP"));
      EmptyLines(p, 1);
      Labelled(p, "APERTA IL:", ShownDate(std::get<Date>(c.Get("APERTA_IL"))));
      EmptyLines(p, 1);
      Notes(p, c.GetText("NOTE"), kCaseNoteLines);
    });
  });
  p.EndPage();
}

// A bold label at column 55 and its value at column 61, on the current line.
void Side(TPrinter& p, const std::string& label, const std::string& value) {
  PRINTTXT({label}, p, {.column = 55, .font = {.points = kFont.points, .bold = true}});
  PRINTTXT({value}, p, {.column = 61, .font = kFont});
}

// The particulars of the party `parties` stands on; labels only when the
// party is not in the registry.
void PartyBlock(TPrinter& p, WorkArea& parties, bool found, const std::string& label) {
  auto field = [&](const char* name) { return found ? parties.GetText(name) : std::string(); };
  Labelled(p, label, field("RAGSOC"));
  EmptyLines(p, 1);
  Labelled(p, "RAGIONE SOCIALE:", field("DESCR1"));
  for (const char* name : {"DESCR2", "DESCR3", "DESCR4"}) Continued(p, field(name));
  EmptyLines(p, 1);
  Labelled(p, "INDIRIZZO:", field("INDIRIZZO"));
  Labelled(p, "LOCALITA':", field("LOCALITA"));
  Side(p, "C.A.P.:", field("CAP"));
  Labelled(p, "NATO A:", field("NATO_A"));
  Side(p, "IL:", ShownDate(found ? std::get<Date>(parties.Get("NATO_IL")) : Date()));
  Labelled(p, "COD.FIS./P.IVA:", field("P_IVA"));
  Labelled(p, "TELEFONO:", field("TELEFONO"));
  EmptyLines(p, 1);
  Notes(p, field("NOTE"), kPartyNoteLines);
}

}  // namespace

void STAMPA(QWidget*) {
  WorkArea& c = data::WorkAreas::Get().Current();
  std::string client, opponent;
  data::Protected([&] {
    client = c.GetText("CLIENTE");
    opponent = c.GetText("CONTROP");
  });

  TPrinter p("Stampa pratica");
  CasePage(p, c);

  p.StartPage();
  toolkit::Recover([&] {
    data::ScopedTable parties("SCHEDE", {"SCHEDE"});
    data::Protected([&] {
      // The identifier as the case stores it, trailing blanks and all.
      const bool clientFound = parties->Seek(client);
      SayHeader("STAMPA PRATICA", p, kFont);
      EmptyLines(p, 2);
      PartyBlock(p, parties.area(), clientFound, "CLIENTE:");
      EmptyLines(p, 3);
      const bool opponentFound = parties->Seek(opponent);
      PartyBlock(p, parties.area(), opponentFound, "CONTROPARTE:");
    });
  });
  p.EndPage();
  p.EndPrint();
}

}  // namespace torv::cases
