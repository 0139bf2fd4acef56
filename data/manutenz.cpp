#include "data/manutenz.h"

#include <unistd.h>

#include <cerrno>

#include "data/catalog.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/error.h"
#include "util/popmsg.h"

namespace torv::data {

namespace {

// Removes a file; one that is not there is fine.
void Erase(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw storage::StorageError::FromErrno(errno, storage::kGenWrite, path, "erase");
}

}  // namespace

bool MANUTENZIONE(bool askFirst) {
  if (askFirst &&
      !PopYes(POPMSG("La manutenzione potrebbe;richiedere del tempo.;Confermi l'operazione?", 2)))
    return false;
  bool complete = true;
  POPWAIT(askFirst ? "Manutenzione degli archivi in corso." : "Ricostruzione degli indici in corso.");
  try {
    for (const TableDef& t : Catalogue()) {
      try {
        DBOPEN(false, t.name, "", false);
        // The pack renumbers the records, which makes the index files wrong
        // until they are built again. Erased first, they are missing after a
        // run cut short in between, and the next start re-indexes. (The pack
        // syncs the folder before it replaces the table, so the erasures
        // come first on disk too.)
        Protected([&] {
          for (const TagDef& tag : t.tags) Erase(DataFile(tag.name, ".NTX"));
          WorkAreas::Get().Current().table().Pack();
        });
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
