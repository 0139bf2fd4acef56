#include "data/createdb.h"

#include <filesystem>

#include "data/dbaccess.h"
#include "data/manutenz.h"
#include "data/restore.h"
#include "data/upgrade.h"
#include "errors/errorsys.h"
#include "storage/error.h"
#include "storage/file.h"
#include "storage/keep.h"
#include "storage/memo_file.h"
#include "util/popmsg.h"
#include "util/ui.h"
#include "util/valid.h"

namespace torv::data {

namespace {

std::string BareName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

void DBGEN(const std::string& fileName, const std::vector<storage::FieldDef>& structure, uint64_t minFree) {
  if (ISFULL(".", minFree)) {
    errors::RuntimeError e;
    e.description = "not enough room to create " + fileName;
    e.fileName = fileName;
    throw errors::ErrorBreak(e);
  }
  const std::string dbf = DataFile(fileName, ".DBF");
  Protected([&] {
    // Made by another workstation while this one waited for its turn.
    if (storage::FileExists(dbf)) return;
    bool memoFields = false;
    for (const storage::FieldDef& f : structure) memoFields = memoFields || f.type == 'M';
    // A memo file without its table holds texts found nowhere else (the
    // table lost, or a copy that brought only the memo file): it goes aside
    // under a dated name rather than under the new, empty one. One that
    // never held a text is left by a creator that died before its table
    // file (creators take turns, so none is at work on it): nothing to keep.
    const std::string memo = storage::MemoPathFor(dbf);
    if (memoFields && storage::FileExists(memo)) {
      if (!storage::IsNewMemoFile(memo)) {
        const std::string kept = storage::KeepAside({memo}).at(0);
        POPMSG("Il file " + BareName(memo) + " era rimasto senza il suo archivio:;è stato conservato come " +
                   BareName(kept) + ".", kMsgInfo);
      } else {
        storage::RemoveFile(memo);
      }
    }
    // Never in place of a file another workstation has made (and may have
    // open, a pack may hold): a name taken by then means the table is made.
    try {
      storage::Table::Create(dbf, structure, storage::ShareMode::kExclusive, storage::IfExists::kKeep)->Close();
    } catch (const storage::StorageError& e) {
      if (e.info().osCode != storage::kOsFileExists) throw;
    }
  });
}

bool CREATEDB(const std::vector<TableDef>& tables, bool force) {
  const char* const kUpdating = "Aggiornamento archivi in corso...";
  bool reindex = force;
  POPWAIT("Verifica archivi in corso...");
  auto updating = [&] {
    if (CurrentWaitText() != std::optional<std::string>(kUpdating)) POPUPDATE(kUpdating);
  };
  try {
    // A restore cut short leaves the old files or all the new ones, never a mix.
    FinishRestore();
    for (const TableDef& t : tables) {
      if (t.name.empty()) continue;
      const std::string dbf = DataFile(t.name, ".DBF");
      if (!storage::FileExists(dbf)) {
        updating();
        // Workstations starting together in a new folder all find it
        // missing: they take turns, and those after the first find it made.
        const TableWorkTurn turn(t.name);
        if (!storage::FileExists(dbf)) {
          DBGEN(t.name, t.fields);
          reindex = true;
        }
      }
      if (NETUSED(t.name)) continue;
      if (!t.fields.empty() && NEEDUPD(t.name, t.fields)) {
        updating();
        bool rebuilt = false;
        if (!MODITAB(t.name, t.fields, &rebuilt)) throw errors::ErrorBreak(errors::RuntimeError{});
        reindex |= rebuilt;
      }
    }
    for (const TableDef& t : tables)
      for (const TagDef& tag : t.tags)
        if (!storage::FileExists(DataFile(tag.name, ".NTX"))) reindex = true;
    POPMSG();
    if (reindex) MANUTENZIONE(false);
    return true;
  } catch (const errors::ErrorBreak&) {
    POPMSG();
    return false;
  }
}

bool AGGIORNADATABASE(bool force) { return CREATEDB(Catalogue(), force); }

}  // namespace torv::data
