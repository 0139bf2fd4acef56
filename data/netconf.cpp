/*
 * Rebuilds the users table's first index, but only when USERS.DBF is present. An error break
 * during the build erases the half-written index file and ends the program.
 */
#include "data/netconf.h"

#include <filesystem>

#include "data/catalog.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/file.h"

namespace torv::data {

void USRCONFIG(bool /*onlyWhenEmpty*/, bool indexOnly) {
  if (indexOnly && storage::FileExists(DataFile("USERS", ".DBF"))) CREAINDICE();
}

void CREAINDICE() {
  const TableDef& users = UsersTable();
  try {
    ScopedTable t(users.name, {}, false, false);
    t.Select();
    ORDBUILD(users.tags[0].name, "", users.tags[0].key, kTagCondition);
  } catch (const errors::ErrorBreak&) {
    std::error_code ec;
    // The error_code overload of remove keeps a missing index file from throwing inside the
    // handler.
    std::filesystem::remove(DataFile(users.tags[0].name, ".NTX"), ec);
    errors::EndProgram();
  }
}

}  // namespace torv::data
