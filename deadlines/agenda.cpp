#include "deadlines/agenda.h"

#include <QPushButton>
#include <array>

#include "data/dbaccess.h"
#include "deadlines/columns.h"
#include "deadlines/scadenze.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "toolkit/listscreen.h"
#include "util/popmsg.h"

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

void STAMPA(QWidget*) {}  // comes with the printing layer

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
