#include "registry/editing.h"

#include "data/dbaccess.h"
#include "storage/table.h"
#include "util/valid.h"

namespace torv::registry {

Value BlankValue(data::WorkArea& area, std::string_view field) {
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

void SaveRecord(bool add, const std::function<void(data::WorkArea&)>& assign) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (add) {
    data::DBAPP();
  } else {
    data::DBLOCK(true);
    data::DBRECALL();
  }
  data::Protected([&] { assign(area); });
  data::DBCOMMIT();
  data::DBUNLOCK();
  // The key may have changed: stand on the record at its new place.
  data::Protected([&] { area.GoTo(area.Recno()); });
}

}  // namespace torv::registry
