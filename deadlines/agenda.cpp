#include "deadlines/agenda.h"

#include <QPushButton>
#include <array>

#include "data/dbaccess.h"
#include "deadlines/columns.h"
#include "deadlines/scadenze.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "toolkit/listscreen.h"
#include "toolkit/printer.h"
#include "util/popmsg.h"
#include "util/printgrid.h"

namespace torv::deadlines::agenda {

namespace {

using data::WorkArea;

// The agenda's buttons, and the period dialog's "&Tutte".
constexpr int kShow = 202, kPeriod = 203, kPrint = 204;
constexpr int kAll = 203;

WorkArea& Current() { return data::WorkAreas::Get().Current(); }

}  // namespace

void SetPeriod(std::optional<Date> from, std::optional<Date> to) {
  // The date order's keys begin with the date as yyyymmdd, so a period is a
  // range of key prefixes: found in the index, however long the agenda,
  // and it shows what other workstations add to it meanwhile.
  auto key = [](const std::optional<Date>& d) { return d ? std::optional(d->Dtos()) : std::nullopt; };
  POPWAIT("Elaborazione in corso...");
  data::Protected([&] {
    WorkArea& w = Current();
    w.SetScope(key(from), key(to));
    w.GoTop();
  });
  POPMSG();
}

void MOSTRA(QWidget* parent) {
  WorkArea& deadlines = Current();
  if (deadlines.Eof()) return;
  // Read-only copies: what is typed over them goes with the dialog.
  Date date;
  std::array<std::string, 3> caseTexts;
  std::array<std::string, 7> texts;  // weekday, ORA, INCOMBENTE, FORO, SEZIONE, MAGISTRATO, RUOLO
  std::string code;
  data::Protected([&] {
    date = std::get<Date>(deadlines.Get("DATA"));
    code = deadlines.GetText("PRATICA");
    texts = {Weekday(date),
             deadlines.GetText("ORA"),
             deadlines.GetText("INCOMBENTE"),
             deadlines.GetText("FORO"),
             deadlines.GetText("SEZIONE"),
             deadlines.GetText("MAGISTRATO"),
             deadlines.GetText("RUOLO")};
  });
  const bool read = toolkit::Recover([&] {
    data::ScopedTable cases("PRATICHE", {"PRACOD"});
    data::Protected([&] {
      if (!cases->Seek(code)) return;  // the case is gone
      const Case c = Case::From(cases.area());
      caseTexts = {c.client, c.opponent, c.subject};
    });
  });
  if (!read) return;

  auto dlg = toolkit::TDialog::FromResource("MOSTRA", parent);
  if (!dlg) return;
  dlg->SetAskOnCancel(false);
  for (size_t i = 0; i < caseTexts.size(); ++i)
    dlg->Redefine(101 + int(i), toolkit::Bind(caseTexts[i]))->SetWhen([] { return false; });
  dlg->Redefine(104, toolkit::Bind(date));
  for (size_t i = 0; i < texts.size(); ++i) dlg->Redefine(105 + int(i), toolkit::Bind(texts[i]));
  dlg->CancelButton(toolkit::kIdClose);
  dlg->Activate();
}

void PERIODO(QWidget* parent) {
  auto dlg = toolkit::TDialog::FromResource("PERIODO", parent);
  if (!dlg) return;
  Date from, to;  // empty each time: the period in force is not shown
  bool all = false;
  dlg->SetAskOnCancel(false);
  dlg->Redefine(101, toolkit::Bind(from));
  dlg->Redefine(102, toolkit::Bind(to));
  dlg->ConfirmButton(toolkit::kIdConfirm);
  dlg->CancelButton(toolkit::kIdCancel);
  QObject::connect(dlg->Button(kAll), &QPushButton::clicked, dlg.get(), [&all, d = dlg.get()] {
    all = true;
    d->Cancel();
  });
  if (dlg->Activate()) {
    if (from.empty() && to.empty()) return;  // the period in force stays
    SetPeriod(from.empty() ? std::nullopt : std::optional(from), to.empty() ? std::nullopt : std::optional(to));
  } else if (all) {
    SetPeriod(std::nullopt, std::nullopt);
  }
}

namespace {

const PrintFont kRegular{.points = 8};
const PrintFont kBold{.points = 8, .bold = true};
// A new page starts once a deadline's block would begin on this line.
constexpr int kLastBlockLine = 55;

// A heading or value on the current line, at `column` of the grid.
void At(toolkit::TPrinter& p, const std::string& text, double column, const PrintFont& font,
        std::optional<double> cut = std::nullopt) {
  PRINTTXT({text}, p, {.column = column, .font = font, .clipWidth = cut});
}

// The time, centred on column 8.5 as its heading.
void Time(toolkit::TPrinter& p, const std::string& text, const PrintFont& font) {
  PRINTTXT({text}, p, {.column = 7, .width = 3, .centre = true, .font = font});
}

// One deadline: its headings and values between two rules, then the
// parties and subject of its case when the cases could be opened.
void Block(toolkit::TPrinter& p, WorkArea& deadlines, WorkArea* cases) {
  PRINTLINE(p);
  PRINTTXT({}, p);
  PRINTTXT({"DATA"}, p, {.font = kBold});
  Time(p, "ORA", kBold);
  At(p, "INCOMBENTE", 11, kBold);
  At(p, "FORO", 28, kBold);
  At(p, "SEZ", 45, kBold);
  At(p, "MAGISTRATO", 48, kBold);
  At(p, "RUOLO", 64, kBold);

  PRINTTXT({DateAndWeekday(std::get<Date>(deadlines.Get("DATA")))}, p, {.font = kRegular});
  Time(p, deadlines.GetText("ORA"), kRegular);
  At(p, deadlines.GetText("INCOMBENTE"), 11, kRegular, 16);
  At(p, deadlines.GetText("FORO"), 28, kRegular, 16);
  At(p, deadlines.GetText("SEZIONE"), 45, kRegular, 2);
  At(p, deadlines.GetText("MAGISTRATO"), 48, kRegular, 15);
  At(p, deadlines.GetText("RUOLO"), 64, kRegular);

  if (cases) {
    const bool found = cases->Seek(deadlines.GetText("PRATICA"));
    auto field = [&](const char* name) { return found ? cases->GetText(name) : std::string(); };
    PrintLabelled(p, "CLIENTE:", field("CLIENTE"), 11, kRegular);
    PrintLabelled(p, "CONTROPARTE:", field("CONTROP"), 11, kRegular);
    PrintLabelled(p, "OGGETTO:", field("OGGETTO"), 11, kRegular);
    PRINTTXT({}, p);
  }
  PRINTLINE(p);
}

}  // namespace

void STAMPA(QWidget*) {
  WorkArea& deadlines = Current();
  const ScopedPrintMargin margin(4);  // until the preview has closed
  // Opened once for the whole agenda rather than for each deadline: a
  // table that cannot be opened is reported once, and its blocks go.
  std::optional<data::ScopedTable> cases;
  toolkit::Recover([&] { cases.emplace("PRATICHE", std::vector<std::string>{"PRACOD"}); });

  toolkit::TPrinter p("Stampa agenda");  // goes back to the deadline it was on
  p.StartPage();
  toolkit::Recover([&] {
    data::Protected([&] {
      deadlines.GoTop();
      PRINTTXT({}, p);
      for (; !deadlines.Eof() && !p.Cancelled(); deadlines.Skip(1)) {
        if (CurrentLine(p) >= kLastBlockLine) {
          SayFooter(p, kRegular);
          p.EndPage();
          p.StartPage();
          PRINTTXT({}, p);
        }
        Block(p, deadlines, cases ? &cases->area() : nullptr);
      }
    });
  });
  p.EndPage();
  p.EndPrint();
}

void AGENDA(QWidget* parent) {
  using toolkit::ListScreen;
  ListScreen::Setup setup{
      .dialog = "AGENDA", .table = "SCADENZE", .tags = {"SCADAT"},
      .buttons = {{kShow, [](ListScreen& s) { MOSTRA(&s.dialog()); }},
                  {kPeriod, [](ListScreen& s) { PERIODO(&s.dialog()); }, false},
                  {kPrint, [](ListScreen& s) { STAMPA(&s.dialog()); }}},
      .doubleClick = kShow};
  DeadlineColumns(setup);
  ListScreen::Run(setup, parent);
}

}  // namespace torv::deadlines::agenda
