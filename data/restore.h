// The files a restore works with in the data folder, and the start-up step
// that finishes a restore cut short.
//
// A restore unpacks its archive into the staging folder, checks it, and
// then replaces the data folder's files by the staged ones through the
// journal (storage/replace.h, ReplaceSet). Restores take turns on the lock
// file, and the start-up finishes or drops a restore's leftovers under the
// same turn, so it never touches a restore still at work.
#pragma once

namespace torv::data {

inline constexpr char kRestoreStaging[] = "RIPRISTINO.TMP";
inline constexpr char kRestoreJournal[] = "RIPRISTINO.JNL";
inline constexpr char kRestoreTurn[] = "RIPRISTINO.LCK";

// With a journal: makes its moves (the new files come in); without one, a
// staging folder is what a restore cut short before its journal left, and
// goes. Nothing to do costs no turn. Errors go to the error handler.
void FinishRestore();
// The same, for a caller that holds the restore turn already.
void FinishRestoreInTurn();

}  // namespace torv::data
