#include "data/manutenz.h"

#include "data/catalog.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "util/popmsg.h"

namespace torv::data {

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
        Protected([&] { WorkAreas::Get().Current().table().Pack(); });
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
