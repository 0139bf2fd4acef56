#include "registry/procedur.h"

#include <QPushButton>
#include <functional>
#include <initializer_list>

#include "data/records.h"
#include "registry/lib.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "toolkit/listscreen.h"
#include "toolkit/wbrowse.h"
#include "util/gui/qtext.h"
#include "util/daytime.h"
#include "util/format.h"
#include "util/popmsg.h"
#include "util/text.h"
#include "util/ui.h"
#include "util/valid.h"

namespace torv::registry {

namespace {

using data::WorkArea;
using data::WorkAreas;
using toolkit::TDialog;
using toolkit::TWBrowse;

using gui::ToQ;

// The selected work area, where each screen keeps its table.
WorkArea& Current() { return WorkAreas::Get().Current(); }

}  // namespace

namespace procedur {

void PRESTAZ(bool add, QWidget* parent) {
  WorkArea& steps = Current();
  if (!add && steps.Eof()) return;

  std::string activity;
  Number days{0, 4, 0};
  std::string time(5, ' ');
  const uint32_t record = steps.Recno();
  // A new step belongs to the procedure whose steps are listed.
  const std::string code = steps.TopScope().value_or(std::string());
  if (!add) {
    data::Protected([&] {
      activity = TrimRight(steps.GetText("INCOMBENTE"));
      days.value = std::get<Number>(steps.Get("GIORNI")).value;
      time = steps.GetText("ORA");
    });
  }

  const bool confirmed = toolkit::EditCycle(add, [&] {
    auto dlg = toolkit::TDialog::FromResource("PROCEDURE2", parent);
    if (!dlg) return dlg;
    ActivityCombo(*dlg, 101, activity, [&activity] { return !Trim(activity).empty(); });
    dlg->Redefine(102, toolkit::Bind(days), "9999");
    dlg->Redefine(103, toolkit::Bind(time), "99:99")->SetValid([](toolkit::TGet& g) {
      return ValidTime(std::get<std::string>(g.value()));
    });
    return dlg;
  });
  if (!confirmed) return;

  data::WriteRecord(add, record, [&](WorkArea& step) {
    if (add) step.Put("PROCEDURA", code);
    step.Put("INCOMBENTE", activity);
    step.Put("GIORNI", days);
    step.Put("ORA", StoredTime(time));
  });
}

// Adds a procedure: a blank record named in place in the list, deleted again
// when the name is cancelled, numbered once the name is confirmed.
void AGGIUNGI(TWBrowse& browse) {
  uint32_t record = 0;
  if (!toolkit::EDCOL(browse, true, {}, &record)) return;
  data::WriteRecord(false, record, [](WorkArea& procedure) { procedure.Put("CODICE", data::NEXTCODE()); });
  browse.Stabilize();
}

void PRESTAZIONI(QWidget* parent) {
  WorkArea& procedures = Current();
  if (procedures.Eof()) return;
  std::string code, name;
  data::Protected([&] {
    procedures.GoTo(procedures.Recno());  // as it is now: numbered meanwhile, perhaps
    code = procedures.GetText("CODICE");
    name = Trim(procedures.GetText("DESCRIZIO"));
  });
  // A procedure still without a code (being added elsewhere, or left so by
  // a crash) has no steps of its own: a blank code would list, and take
  // new steps into, the steps of every other such procedure.
  if (Trim(code).empty()) {
    CurrentUi().Beep(440, 55);
    return;
  }
  using toolkit::Justify, toolkit::FieldCell;
  toolkit::ListScreen::Run(
      {.dialog = "PROCEDURE1", .table = "PROPRE", .tags = {"PROPRE"}, .newArea = true, .scope = code,
       .title = "Prestazioni - " + ToQ(name),
       .headers = {"INCOMBENTE", "GG", "ORA"}, .sizes = {426, 40, 40},
       .justify = {Justify::kLeft, Justify::kRight, Justify::kCenter},
       .line = [] {
         return toolkit::BrowseLine{FieldCell("INCOMBENTE"),
                                    ToQ(PadLeft(NumberText(std::get<Number>(Current().Get("GIORNI"))), 4)),
                                    " " + FieldCell("ORA")};
       },
       .buttons = toolkit::ListScreen::Editing(PRESTAZ), .doubleClick = toolkit::kIdChange},
      parent);
}

void ELIMINA(const std::string& code) {
  WorkArea& procedure = Current();
  const uint32_t record = procedure.Recno();  // the list may move while the question is open
  if (!PopYes(POPMSG("Confermi la cancellazione?", kMsgOkCancel))) return;
  // Without a code the procedure has no steps; blank-coded steps are not its.
  if (!Trim(code).empty()) {
    // On an error the procedure stays, with the steps not yet reached.
    if (!toolkit::Recover([&] { data::DeleteDependents("PROPRE", {"PROPRE"}, code); })) return;
  }
  data::Protected([&] {
    procedure.GoTo(record);
    data::DBDEL();
  });
}

void PROCEDURE_(QWidget* parent) {
  using toolkit::ListScreen;
  constexpr int kSteps = 205;
  ListScreen::Run({.dialog = "PROCEDURE", .table = "PRODES", .tags = {"PRODES"}, .newArea = true,
                   .headers = {"PROCEDURE"},
                   .line = [] { return toolkit::BrowseLine{toolkit::FieldCell("DESCRIZIO")}; },
                   .buttons = {{toolkit::kIdAdd, [](ListScreen& s) { AGGIUNGI(s.browse()); }, false},
                               {toolkit::kIdChange, [](ListScreen& s) { toolkit::EDCOL(s.browse(), false); }},
                               {toolkit::kIdDelete,
                                [](ListScreen& s) {
                                  if (!s.area().Eof()) ELIMINA(s.area().GetText("CODICE"));
                                }},
                               {kSteps, [](ListScreen& s) { PRESTAZIONI(&s.dialog()); }}},
                   .doubleClick = kSteps},
                  parent);
}

}  // namespace procedur
}  // namespace torv::registry
