#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "backup/backup.h"
#include "backup/zip.h"
#include "data/catalog.h"
#include "data/dbaccess.h"
#include "data/manutenz.h"
#include "data/netconf.h"
#include "data/restore.h"
#include "data/turn.h"
#include "errors/errorsys.h"
#include "storage/error.h"
#include "storage/file.h"
#include "storage/replace.h"
#include "storage/table.h"
#include "util/files.h"
#include "util/platform.h"
#include "util/popmsg.h"
#include "util/text.h"
#include "util/ui.h"
#include "util/valid.h"

namespace torv::backup {

namespace fs = std::filesystem;

namespace {

using Held = std::vector<std::unique_ptr<storage::File>>;

std::string Staged(const std::string& name) { return std::string(data::kRestoreStaging) + "/" + name; }

// Opens every table and memo file of the data folder exclusively and keeps
// them so until the files are replaced: no other workstation is using
// them, nor can start to. False when one is open elsewhere.
bool HoldDataFiles(Held* held) {
  for (const std::string& name : FilesToSave()) {
    try {
      held->push_back(storage::File::Open(name, storage::ShareMode::kExclusive, false));
    } catch (const storage::StorageError& e) {
      // A file this user may not write can still be replaced (the folder
      // decides): it only must not be open elsewhere.
      if (e.info().osCode == storage::kOsSharingViolation || platform::LockedByOthers(name)) return false;
    }
  }
  return true;
}

// The names the unpacked files take in the data folder: an existing file's
// own spelling, otherwise upper case, as the program names its files. The
// staged files are renamed to them. Names the restore itself uses are
// skipped.
bool FinalNames(const std::vector<std::string>& written, std::vector<std::string>* names,
                std::vector<std::string>* skipped) {
  std::map<std::string, std::string> existing;
  std::error_code ec;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    existing.emplace(Upper(name), name);
  }
  for (const std::string& w : written) {
    const std::string upper = Upper(w);
    if (upper == data::kRestoreStaging || upper == data::kRestoreJournal || upper == data::kRestoreTurn) {
      skipped->push_back(w);
      storage::RemoveFile(Staged(w));
      continue;
    }
    const auto found = existing.find(upper);
    const std::string final = found != existing.end() ? found->second : upper;
    if (final != w) {
      fs::rename(Staged(w), Staged(final), ec);
      if (ec) {
        POPMSG("Impossibile scrivere il file;;" + Staged(final), kMsgInfo);
        return false;
      }
    }
    names->push_back(final);
  }
  return true;
}

// Every staged table opens with its memo file; a memo file comes with its
// table (beside an old table it would be a mix of two backups).
bool StagedFilesSound(const std::vector<std::string>& names) {
  std::set<std::string> staged;
  for (const std::string& name : names) staged.insert(Upper(name));
  for (const std::string& name : names) {
    const std::string upper = Upper(name);
    if (upper.ends_with(".DBT") && !staged.count(upper.substr(0, upper.size() - 1) + "F")) {
      POPMSG("Nell'archivio manca la tabella del file;;" + name, kMsgInfo);
      return false;
    }
    if (!upper.ends_with(".DBF")) continue;
    try {
      storage::Table::Open(Staged(name), storage::ShareMode::kShared, true)->Close();
    } catch (const storage::StorageError&) {
      POPMSG("Il file dell'archivio è danneggiato:;;" + name, kMsgInfo);
      return false;
    }
  }
  return true;
}

// The index files the new tables make wrong: the maintenance builds them
// again, and until then they are missing rather than wrong.
std::vector<std::string> StaleIndexes(const std::vector<std::string>& names) {
  std::set<std::string> tables;
  for (const std::string& n : names) tables.insert(Upper(n));
  std::vector<std::string> stale;
  auto add = [&](const std::string& index) {
    if (storage::FileExists(index)) stale.push_back(index);
  };
  for (const data::TableDef& t : data::Catalogue())
    if (tables.count(data::DataFile(t.name, ".DBF")))
      for (const data::TagDef& tag : t.tags) add(data::DataFile(tag.name, ".NTX"));
  if (tables.count("USERS.DBF")) add("USERS.NTX");
  return stale;
}

// Unpacks and checks the archive in the staging folder, then replaces the
// data folder's files. False, with the data folder as it was, when
// anything before the replacement fails.
bool Replace(const std::string& archive, std::vector<std::string>* skipped) {
  const data::Turn turn(data::kRestoreTurn);
  // What a restore cut short left goes first (or is finished).
  data::FinishRestoreInTurn();
  Held held;
  if (!HoldDataFiles(&held)) {
    POPMSG("Spegnere tutti i terminali.", kMsgInfo);
    return false;
  }
  POPWAIT("Decompressione in corso...");
  std::error_code ec;
  if (!fs::create_directory(data::kRestoreStaging, ec)) {
    POPMSG("Impossibile scrivere il file;;" + std::string(data::kRestoreStaging), kMsgInfo);
    return false;
  }
  const Unpacked done = Unpack(archive, false, true, "", data::kRestoreStaging);
  *skipped = done.skipped;
  std::vector<std::string> names;
  if (!done.ok || !FinalNames(done.written, &names, skipped) || !StagedFilesSound(names)) {
    data::FinishRestoreInTurn();
    POPMSG();
    return false;
  }
  data::Protected([&] { storage::ReplaceSet(data::kRestoreJournal, data::kRestoreStaging, names, StaleIndexes(names)); });
  POPMSG();
  return true;
}

}  // namespace

bool RICARICA() {
  if (!PopYes(POPMSG("Spegnere tutti i terminali.;;Continuo l'operazione?", kMsgOkCancel))) return false;
  return LOAD();
}

bool LOAD() {
  std::error_code ec;
  const std::optional<std::string> chosen = CurrentUi().OpenFileDialog(
      {.title = "Ripristina dati da", .folder = fs::current_path(ec).string(), .fileName = "", .filters = {"File ZIP (*.zip)"}});
  if (!chosen || chosen->empty()) return false;
  return RestoreArchive(WithZipExtension(*chosen));
}

bool RestoreArchive(const std::string& archive) {
  if (!ISREADY(".")) return false;
  if (!storage::FileExists(archive)) {
    POPMSG("Impossibile trovare il file;;" + archive, kMsgInfo);
    return false;
  }
  std::vector<std::string> skipped;
  try {
    if (!Replace(archive, &skipped)) return false;
  } catch (const errors::ErrorBreak&) {
    // The error handler has told; a journal written stays for the next start.
    POPMSG();
    return false;
  }
  if (!data::MANUTENZIONE(false)) return false;
  data::USRCONFIG(false, true);
  if (!skipped.empty()) {
    POPMSG("Ripristino eseguito, ma questi file dell'archivio hanno nomi non validi e non sono stati ripristinati:;;" +
               NameList(skipped),
           kMsgInfo);
    return false;
  }
  POPMSG("Ripristino completato.", kMsgInfo);
  return true;
}

}  // namespace torv::backup
