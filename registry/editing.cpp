/*
 * Builds the parts an editor screen is made of: working values sized to each field, a dialog loop
 * that ends only on cancel or on confirmation with disk room, the ordered lock, assign, commit and
 * unlock steps for writing a record, and a list dialog that keeps one table open in one work area.
 * Each list button reselects that area before its work, and an error break cancels the dialog.
 */
#include "registry/editing.h"

#include <QPushButton>

#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/table.h"
#include "toolkit/wbrowse.h"
#include "util/gui/qtext.h"
#include "util/text.h"
#include "util/valid.h"

namespace torv::registry {

Value BlankValue(data::WorkArea& area, std::string_view field) {
  // For example, a 'C' field of length 10 gives ten blanks, while an 'N' field gets zero with the
  // field's own length and decimals, so the working value fits the field.
  const storage::Field& f = area.table().fields()[size_t(area.FieldIndex(field))];
  switch (f.type) {
    case 'N': return Number::FromField(0, f.length, f.decimals);
    case 'D': return Date();
    case 'L': return false;
    case 'M': return std::string();
    default: return std::string(f.length, ' ');
  }
}

bool EditCycle(bool add, const std::function<std::unique_ptr<toolkit::TDialog>()>& build) {
  for (;;) {
    // The previous round's dialog was destroyed when that round ended, so only the caller's bound
    // variables carry the typed values into this one.
    std::unique_ptr<toolkit::TDialog> dlg = build();
    if (!dlg) return false;
    dlg->setWindowTitle(add ? "Aggiungi" : "Modifica");
    dlg->ConfirmButton(201);
    dlg->CancelButton(202);
    if (!dlg->Activate()) return false;
    // No drive letters here: the check is on the data folder's file system.
    if (!ISFULL(".")) return true;
  }
}

void SaveRecord(bool add, uint32_t record, const std::function<void(data::WorkArea&)>& assign) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (add) {
    data::DBAPP();
  } else {
    data::Protected([&] { area.GoTo(record); });
    data::DBLOCK(true);
    data::DBRECALL();
  }
  data::Protected([&] { assign(area); });
  // The commit runs while the locks are still held, so the values reach the table before DBUNLOCK
  // lets the record go.
  data::DBCOMMIT();
  data::DBUNLOCK();
  // The key may have changed: stand on the record at its new place.
  data::Protected([&] { area.GoTo(area.Recno()); });
}

QString CellText(std::string_view stored) { return gui::ToQ(stored); }

void ListScreen(const char* name, const char* table, QWidget* parent,
                const std::function<void(toolkit::TWBrowse&)>& columns,
                const std::function<bool(bool, QWidget*)>& edit) {
  data::WorkAreas& areas = data::WorkAreas::Get();
  const int area = areas.selected();
  // Closes the screen's table however the screen ends.
  struct Closer {
    int area;
    ~Closer() {
      data::WorkAreas::Get().Select(area);
      try {
        data::DBCLOSE();
      } catch (const errors::ErrorBreak&) {
      }
    }
  } closer{area};

  try {
    data::DBOPEN(false, table);
    data::ORDADD(table);
  } catch (const errors::ErrorBreak&) {
    return;
  }
  std::unique_ptr<toolkit::TDialog> dlg = toolkit::TDialog::FromResource(name, parent);
  if (!dlg) return;
  dlg->SetAskOnCancel(false);
  dlg->CancelButton(201);
  toolkit::TWBrowse* browse = toolkit::TWBrowse::ReDefine(101, *dlg, nullptr);
  columns(*browse);

  data::WorkArea& w = areas.Area(area);
  auto enable = [&] {
    const bool onRecord = !w.Eof();
    dlg->Button(203)->setEnabled(onRecord);
    dlg->Button(204)->setEnabled(onRecord);
  };
  // Every action works on the screen's area; an error break (its message
  // shown) ends the screen.
  auto action = [&](const std::function<void()>& work) {
    // `work` is copied because the lambda handed to `action` is a temporary. Everything else
    // refers to this function's locals, which live until Activate returns.
    return [&, work] {
      areas.Select(area);
      try {
        work();
        browse->Stabilize();
        enable();
      } catch (const errors::ErrorBreak&) {
        dlg->Cancel();
      }
    };
  };
  auto change = action([&] { edit(false, dlg.get()); });
  QObject::connect(dlg->Button(202), &QPushButton::clicked, dlg.get(), action([&] { edit(true, dlg.get()); }));
  QObject::connect(dlg->Button(203), &QPushButton::clicked, dlg.get(), change);
  QObject::connect(dlg->Button(204), &QPushButton::clicked, dlg.get(), action([] { data::DELREC(); }));
  browse->bLDblClick = [change](const toolkit::BrowseClick&) { change(); };
  browse->bChange = enable;
  enable();
  browse->setFocus();  // the list, not a button, takes the first keys
  dlg->Activate();
}

}  // namespace torv::registry
