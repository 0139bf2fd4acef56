/*
 * ListScreen::Run opens the table inside Recover, builds the dialog and browse, and wires each
 * button and the double click to Act. Act runs the action with the table's area selected and then
 * calls STABILIZE on the browse. FollowRecord enables the buttons that need a record whenever the
 * browse changes. EditCycle reopens an editor until it is cancelled, or confirmed while
 * ISFULL(".") is false.
 */
#include "toolkit/listscreen.h"

#include <QPushButton>

#include "data/dbaccess.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "toolkit/wbrowse.h"
#include "util/format.h"
#include "util/gui/qtext.h"
#include "util/valid.h"

namespace torv::toolkit {

data::WorkArea& ListScreen::area() { return data::WorkAreas::Get().Area(area_); }

ListScreen::Button ListScreen::Delete() {
  // The action receives the screen but deletes the current record of the area Act selects.
  return {kIdDelete, [](ListScreen&) { data::DELREC(); }};
}

std::vector<ListScreen::Button> ListScreen::Editing(std::function<void(bool, QWidget*)> edit) {
  // Add is the only button left enabled on an empty list.
  return {{kIdAdd, [edit](ListScreen& s) { edit(true, &s.dialog()); }, false},
          {kIdChange, [edit](ListScreen& s) { edit(false, &s.dialog()); }},
          Delete()};
}

void ListScreen::Act(const Action& work) {
  ScreenAction(dialog_, [&] {
    data::AreaSelection select(area_);
    work(*this);
    STABILIZE(browse_);
  });
}

void ListScreen::FollowRecord(const std::vector<int>& ids) {
  auto update = [this, ids] {
    // Eof means the browse stands on no record.
    const bool onRecord = !browse_->workArea().Eof();
    for (int id : ids) {
      if (QPushButton* b = dialog_->Button(id)) b->setEnabled(onRecord);
    }
  };
  QObject::connect(browse_, &TWBrowse::changed, dialog_, update);
  // Runs once now, so the buttons start right before the first change.
  update();
}

void ListScreen::Run(const Setup& setup, QWidget* parent) {
  Recover([&] {
    data::ScopedTable table(setup.table, setup.tags, true, false, setup.newArea);
    table.Select();
    if (setup.scope) {
      data::Protected([&] {
        table->SetScope(setup.scope, setup.scope);
        table->GoTop();
      });
    }
    // The dialog is created inside the ScopedTable's scope, so the table stays open for as long as
    // the screen runs.
    std::unique_ptr<TDialog> dlg = TDialog::FromResource(setup.dialog, parent);
    if (!dlg) return;
    ListScreen screen;
    screen.area_ = table->number();
    screen.dialog_ = dlg.get();
    dlg->SetAskOnCancel(false);
    if (!setup.title.isEmpty()) dlg->setWindowTitle(setup.title);
    dlg->CancelButton(kIdClose);
    screen.browse_ = TWBrowse::ReDefine(setup.browseId, *dlg, setup.line, setup.headers, setup.sizes);
    screen.browse_->aJustify = setup.justify;
    if (setup.prepare) setup.prepare(screen);

    std::vector<int> onRecord;
    for (const Button& b : setup.buttons) {
      if (b.needsRecord) onRecord.push_back(b.id);
      if (QPushButton* button = dlg->Button(b.id)) {
        // The lambdas keep references to the local `screen` and to elements of `setup.buttons`.
        // That is sound only because Activate blocks in this same scope and the handlers fire only
        // while it runs.
        QObject::connect(button, &QPushButton::clicked, dlg.get(), [&screen, &b] { screen.Act(b.action); });
      }
    }
    for (const Button& b : setup.buttons) {
      if (b.id != setup.doubleClick) continue;
      screen.browse_->bLDblClick = [&screen, &b](const BrowseClick&) { screen.Act(b.action); };
    }
    screen.FollowRecord(onRecord);
    screen.browse_->setFocus();  // the list, not a button, takes the first keys
    dlg->Activate();
  });
}

QString FieldCell(std::string_view name) {
  return gui::ToQ(data::WorkAreas::Get().Current().GetText(name));
}
QString AmountCell(std::string_view name) {
  return gui::ToQ(EZSTR(std::get<Number>(data::WorkAreas::Get().Current().Get(name))));
}
QString MarkCell(std::string_view name) {
  // Like AmountCell, a field holding another type makes std::get throw std::bad_variant_access.
  return std::get<bool>(data::WorkAreas::Get().Current().Get(name)) ? " x " : "";
}

bool EditCycle(bool add, const std::function<std::unique_ptr<TDialog>()>& build) {
  for (;;) {
    std::unique_ptr<TDialog> dlg = build();
    if (!dlg) return false;
    dlg->setWindowTitle(add ? "Aggiungi" : "Modifica");
    dlg->ConfirmButton(kIdConfirm);
    dlg->CancelButton(kIdCancel);
    // A cancelled or failed confirmation ends the cycle with false.
    if (!dlg->Activate()) return false;
    // No drive letters here: the check is on the data folder's file system.
    if (!ISFULL(".")) return true;
  }
}

}  // namespace torv::toolkit
