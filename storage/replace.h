// Replacing a table's files by complete new ones as one step that a crash
// cannot split: a journal listing the moves is written and synced first,
// then the moves are made, then the journal goes. Whoever finds a journal
// (the next open of the table) makes the moves it lists again, so after any
// crash either the old files or all the new ones are in place.
//
// Journal format, one line per step, bare file names in the journal's folder:
//   M <TAB> source <TAB> target    rename source over target
//   C <TAB> source <TAB> target    copy source over target (source stays)
//   D <TAB> target                 erase target
#pragma once

#include <string>
#include <vector>

namespace torv::storage {

struct ReplaceStep {
  enum Kind { kMove, kCopy, kErase } kind;
  std::string source;  // empty for kErase
  std::string target;
};

// NAME.DBF -> NAME.JNL, in the table's folder.
std::string JournalFor(const std::string& tablePath);
// Writes and syncs the journal; the steps may then be made by the caller
// (FinishReplace skips a step whose source is gone).
void WriteJournal(const std::string& journal, const std::vector<ReplaceStep>& steps);
// Writes the journal, makes every step, removes the journal. Throws
// StorageError when a step fails; the journal then stays for the next try.
void ReplaceFiles(const std::string& journal, const std::vector<ReplaceStep>& steps);
// Completes an interrupted replacement; false when there was no journal.
// A journal that cannot be read or names anything but a bare file name is
// a corruption error, and no step of it is made.
bool FinishReplace(const std::string& journal);

// A restore replaces many files of a folder at once by complete new ones
// that wait, under their final names, in a staging sub-folder of it. Its
// journal lists the erasures first (index files only), then one move per
// file, its source written "STAGING/NAME"; whoever finds the journal makes
// the moves it lists again, so the folder holds either every old file or
// every new one. The staging folder goes with the journal.
void ReplaceSet(const std::string& journal, const std::string& staging, const std::vector<std::string>& names,
                const std::vector<std::string>& erase);
// Completes an interrupted set replacement; false when there was no
// journal, and then what a replacement cut short before its journal left
// (the staging folder, a journal not yet named) is removed. The caller sees
// to it that no other replacement of the set is at work. A journal that moves anything but files of `staging` onto bare
// names of the folder, or erases anything but index files, is a corruption
// error, and no step of it is made.
bool FinishReplaceSet(const std::string& journal, const std::string& staging);

}  // namespace torv::storage
