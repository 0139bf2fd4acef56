#include "data/manutenz.h"

#include "data/catalog.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/file.h"
#include "util/popmsg.h"
#include "util/ui.h"

namespace torv::data {

bool MANUTENZIONE(bool askFirst) {
  if (askFirst &&
      !PopYes(POPMSG("La manutenzione potrebbe;richiedere del tempo.;Confermi l'operazione?", kMsgOkCancel)))
    return false;
  bool complete = true;
  POPWAIT(askFirst ? "Manutenzione degli archivi in corso." : "Ricostruzione degli indici in corso.");
  try {
    // Every file the run replaces or erases must allow it before the first
    // table changes: a run that stops halfway leaves some tables packed and
    // others not, and a journal behind.
    Protected([] {
      for (const TableDef& t : Catalogue()) {
        bool memo = false;
        for (const storage::FieldDef& f : t.fields) memo = memo || f.type == 'M';
        for (const std::string& p : storage::PackPathsFor(DataFile(t.name, ".DBF"), memo))
          storage::CheckReplaceable(p);
        for (const TagDef& tag : t.tags) storage::CheckReplaceable(DataFile(tag.name, ".NTX"));
      }
    });
    for (const TableDef& t : Catalogue()) {
      try {
        DBOPEN(false, t.name, "", false);
        // The pack renumbers the records, which makes the index files wrong
        // until they are built again: it erases them with the replacement,
        // so a run cut short leaves them missing (the next start re-indexes)
        // and a pack that fails leaves them as they were.
        std::vector<std::string> tags;
        for (const TagDef& tag : t.tags) tags.push_back(DataFile(tag.name, ".NTX"));
        Protected([&] { WorkAreas::Get().Current().table().Pack(tags); });
        for (const TagDef& tag : t.tags) ORDBUILD(tag.name, "", tag.key, kTagCondition);
        DBCLOSE();
      } catch (...) {
        DBCLOSE();
        throw;
      }
    }
  } catch (const errors::ErrorBreak&) {
    // The handler has shown its message; the run ends at this table.
    complete = false;
  }
  POPMSG();
  return complete;
}

}  // namespace torv::data
