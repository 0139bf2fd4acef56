/*
 * Finishes a restore cut short at start-up. It first looks for a staging entry or a journal, and
 * takes the restore turn only when one of them is there.
 */
#include "data/restore.h"

#include <filesystem>
#include <system_error>

#include "data/dbaccess.h"
#include "data/turn.h"
#include "storage/file.h"
#include "storage/replace.h"

namespace torv::data {

void FinishRestoreInTurn() {
  Protected([] { storage::FinishReplaceSet(kRestoreJournal, kRestoreStaging); });
}

void FinishRestore() {
  std::error_code ec;
  // symlink_status also finds a dangling link, and the error code keeps a failure from throwing.
  const bool staged =
      std::filesystem::symlink_status(kRestoreStaging, ec).type() != std::filesystem::file_type::not_found;
  if (!staged && !storage::FileExists(kRestoreJournal)) return;
  const Turn turn(kRestoreTurn);
  FinishRestoreInTurn();
}

}  // namespace torv::data
