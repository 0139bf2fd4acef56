#include "deadlines/scadenze.h"

#include <QComboBox>
#include <array>
#include <vector>

#include "data/records.h"
#include "deadlines/columns.h"
#include "deadlines/stampa.h"
#include "registry/lib.h"
#include "toolkit/dialog.h"
#include "toolkit/listscreen.h"
#include "util/daytime.h"
#include "util/gui/qtext.h"
#include "util/popmsg.h"
#include "util/text.h"
#include "util/ui.h"

namespace torv::deadlines {

namespace {

using data::WorkArea;

constexpr int kPrint = 205, kProcedure = 206;

// The selected work area, where the list keeps SCADENZE.
WorkArea& Current() { return data::WorkAreas::Get().Current(); }

// The fields of a deadline the editor changes, in the order it writes them
// (PRATICA is set once, when the deadline is added).
struct Deadline {
  Date date;
  std::string time = std::string(5, ' ');
  std::string activity;
  std::string court, section, judge, docket;
};

// Day and month of the holidays that fall on the same date every year.
constexpr std::array<std::pair<int, int>, 9> kHolidays = {
    {{1, 1}, {6, 1}, {25, 4}, {1, 5}, {15, 8}, {1, 11}, {8, 12}, {25, 12}, {26, 12}}};

bool Holiday(const Date& d) {
  if (d.Dow() == 1) return true;  // Sunday
  for (const auto& [day, month] : kHolidays)
    if (d.day() == day && d.month() == month) return true;
  return false;
}

// The step's deadline: `base` + `days`, on a working day counted in the
// direction of the offset.
Date StepDate(const Date& base, int days) { return DATA(base.AddDays(days), days > 0 ? 1 : days < 0 ? -1 : 0); }

// A date a two-digit year shows as itself (epoch 1980): the generator
// writes no other, since on screen it would read as another century.
bool Showable(const Date& d) { return !d.empty() && d.year() >= 1980 && d.year() <= 2079; }

// One step of a procedure as read, before anything is written.
struct Step {
  Date date;
  std::string time, activity;
};

}  // namespace

Date DATA(Date date, int step) {
  if (step == 0 || date.empty()) return date;
  while (Holiday(date)) date = date.AddDays(step);
  return date;
}

bool SCADENZA(bool add, const Case& owner, QWidget* parent) {
  WorkArea& area = Current();
  if (!add && area.Eof()) return false;

  Deadline v;
  const uint32_t record = area.Recno();
  if (add) {
    v.court = owner.court;
    v.section = owner.section;
    v.judge = owner.judge;
    v.docket = owner.docket;
  } else {
    bool read = false;
    data::Protected([&] {
      v.date = std::get<Date>(area.Get("DATA"));
      v.time = area.GetText("ORA");
      v.activity = TrimRight(area.GetText("INCOMBENTE"));
      v.court = area.GetText("FORO");
      v.section = area.GetText("SEZIONE");
      v.judge = area.GetText("MAGISTRATO");
      v.docket = area.GetText("RUOLO");
      read = true;
    });
    if (!read) return false;
  }
  std::string weekday = Weekday(v.date);

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("SCADENZA", parent);
    if (!dlg) return nullptr;
    toolkit::TDialog* d = dlg.get();
    toolkit::TGet* date = d->Redefine(101, toolkit::Bind(v.date));
    date->SetValid([&v](toolkit::TGet&) { return !v.date.empty(); });
    toolkit::TGet* day = d->Redefine(102, toolkit::Bind(weekday));
    day->SetWhen([] { return false; });
    date->SetOnLostFocus([&weekday, &v, day](toolkit::TGet&) {
      weekday = Weekday(v.date);
      day->Refresh();
    });
    d->Redefine(103, toolkit::Bind(v.time), "99:99")->SetValid([](toolkit::TGet& g) {
      return ValidTime(std::get<std::string>(g.value()));
    });
    registry::ActivityCombo(*d, 104, v.activity);
    d->Redefine(105, toolkit::Bind(v.court));
    d->Redefine(106, toolkit::Bind(v.section), "@!");
    d->Redefine(107, toolkit::Bind(v.judge));
    d->Redefine(108, toolkit::Bind(v.docket), "@!");
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](WorkArea& w) {
    if (add) w.Put("PRATICA", owner.code);
    w.Put("DATA", v.date);
    w.Put("ORA", StoredTime(v.time));
    w.Put("INCOMBENTE", v.activity);
    w.Put("FORO", v.court);
    w.Put("SEZIONE", v.section);
    w.Put("MAGISTRATO", v.judge);
    w.Put("RUOLO", v.docket);
  });
  return true;
}

namespace {

// The catalogue's service described exactly `activity`: its amount and
// whether it is subject to VAT; nothing when there is none.
std::optional<std::pair<Number, bool>> Service(const std::string& activity) {
  constexpr size_t kDescriptionWidth = 45;
  std::optional<std::pair<Number, bool>> out;
  data::ScopedTable services("PRESTAZ", {"PRESTAZ"});
  data::Protected([&] {
    if (services->Seek(PadRight(activity, kDescriptionWidth)))
      out.emplace(std::get<Number>(services->Get("IMPORTO")), std::get<bool>(services->Get("IMPONIBILE")));
  });
  return out;
}

}  // namespace

Number IMPORTO(const std::string& activity) {
  const auto service = Service(activity);
  return service ? service->first : Number{0, 6, 2};
}

bool IMPONIBILE(const std::string& activity) {
  const auto service = Service(activity);
  return service && service->second;
}

void ELIMINA(const Case& owner) {
  WorkArea& deadlines = Current();
  if (deadlines.Eof()) return;
  const uint32_t record = deadlines.Recno();  // the list may move while the questions are open
  if (!PopYes(POPMSG("Confermi la cancellazione?", kMsgOkCancel))) return;
  const int answer = PopChoice(POPMSG("Carico la prestazione in parcella?", kMsgYesNoCancel));
  if (answer != kAnswerYes && answer != kAnswerNo) return;

  std::string activity;
  bool gone = false;
  data::Protected([&] {
    deadlines.GoTo(record);
    gone = deadlines.Deleted();
    activity = deadlines.GetText("INCOMBENTE");
  });
  // Deleted elsewhere while the questions were open: already billed there,
  // perhaps, and nothing left to delete here.
  if (gone) return;
  if (answer == kAnswerYes) {
    // The line first: when it cannot be written, the break leaves the
    // deadline where it was.
    const Number amount = IMPORTO(activity);
    const bool taxable = IMPONIBILE(activity);
    data::ScopedTable lines("PARCELLE", {"PARCELLE"});
    lines.Select();
    data::WriteRecord(true, 0, [&](WorkArea& line) {
      line.Put("PRATICA", owner.code);
      line.Put("PRESTAZIO", activity);
      line.Put("IMPORTO", amount);
      line.Put("IMPONIBILE", taxable);
    });
  }
  data::Protected([&] { deadlines.GoTo(record); });
  data::DBDEL();
}

void PROCEDURA(const Case& owner, QWidget* parent) {
  WorkArea& deadlines = Current();
  const bool atEnd = deadlines.Eof();
  const uint32_t record = deadlines.Recno();

  const std::vector<std::string> names = registry::APROC();
  if (names.empty()) {
    POPMSG("Nessuna procedura presente.", kMsgInfo);
    return;
  }
  std::string name = names.front();
  Date base;
  {
    auto dlg = toolkit::TDialog::FromResource("PROCEDURA", parent);
    if (!dlg) return;
    dlg->SetAskOnCancel(false);
    auto* combo = dlg->ControlAs<QComboBox>(101);
    toolkit::FillCombo(combo, names, name);
    QObject::connect(combo, &QComboBox::currentIndexChanged, dlg.get(),
                     [&name, combo] { name = gui::FromQ(combo->currentText()); });
    dlg->AddControl(combo);
    dlg->Redefine(102, toolkit::Bind(base))->SetValid([&base](toolkit::TGet&) { return !base.empty(); });
    dlg->ConfirmButton(toolkit::kIdConfirm);
    dlg->CancelButton(toolkit::kIdCancel);
    if (!dlg->Activate()) return;
  }

  // The procedure of exactly that name: one whose name only begins with it
  // is another procedure.
  constexpr size_t kNameWidth = 45;
  std::string code;
  {
    data::ScopedTable procedures("PRODES", {"PRODES"});
    data::Protected([&] {
      if (procedures->Seek(PadRight(name, kNameWidth))) code = procedures->GetText("CODICE");
    });
  }
  // Deleted meanwhile, or still without a code: no steps of its own.
  if (Trim(code).empty()) return;

  // Every date is worked out before the first deadline is written, so that
  // a step the calendar cannot hold leaves the case without half a series.
  std::vector<Step> steps;
  {
    data::ScopedTable stored("PROPRE", {"PROPRE"});
    data::Protected([&] {
      stored->SetScope(code, code);
      for (stored->GoTop(); !stored->Eof(); stored->Skip(1)) {
        const int days = int(std::get<Number>(stored->Get("GIORNI")).value);
        steps.push_back({StepDate(base, days), stored->GetText("ORA"), stored->GetText("INCOMBENTE")});
      }
    });
  }
  for (const Step& s : steps) {
    if (!Showable(s.date)) {
      POPMSG("La procedura porta una scadenza fuori dagli anni dal 1980 al 2079:;"
             "nessuna scadenza è stata generata.",
             kMsgInfo);
      return;
    }
  }

  for (const Step& s : steps) {
    data::WriteRecord(true, 0, [&](WorkArea& w) {
      w.Put("PRATICA", owner.code);
      w.Put("DATA", s.date);
      w.Put("ORA", s.time);
      w.Put("INCOMBENTE", s.activity);
      w.Put("FORO", owner.court);
      w.Put("SEZIONE", owner.section);
      w.Put("MAGISTRATO", owner.judge);
      w.Put("RUOLO", owner.docket);
    });
  }
  data::Protected([&] {
    if (atEnd) deadlines.GoTop();
    else deadlines.GoTo(record);
  });
}

void SCADENZE(QWidget* parent) {
  using toolkit::ListScreen;
  const Case owner = Case::From(data::WorkAreas::Get().Current());
  ListScreen::Setup setup{
      .dialog = "SCADENZE", .table = "SCADENZE", .tags = {"SCAPRA", "SCADAT"}, .newArea = true,
      .scope = owner.code, .browseId = 104, .prepare = cases::ShowCase(owner),
      .buttons = {{toolkit::kIdAdd, [&owner](ListScreen& s) { SCADENZA(true, owner, &s.dialog()); }, false},
                  {toolkit::kIdChange, [&owner](ListScreen& s) { SCADENZA(false, owner, &s.dialog()); }},
                  {toolkit::kIdDelete, [&owner](ListScreen&) { ELIMINA(owner); }},
                  {kPrint, [&owner](ListScreen& s) { STAMPA(owner, &s.dialog()); }},
                  {kProcedure, [&owner](ListScreen& s) { PROCEDURA(owner, &s.dialog()); }, false}},
      .doubleClick = toolkit::kIdChange};
  DeadlineColumns(setup);
  ListScreen::Run(setup, parent);
}

}  // namespace torv::deadlines
