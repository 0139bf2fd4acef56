/*
 * Prints a summary of one table file: its path, version byte and whether it has a memo file,
 * last-update date, record count, header and record lengths, memo block size, and one row per
 * field. The table is opened in shared mode, so other users can keep it open meanwhile.
 */
#include <cstdio>

#include "storage/memo_file.h"
#include "storage/table.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

int CmdInfo(const Args& args) {
  if (args.size() != 1) return UsageError("info", "one table file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kShared, true);
  const storage::TableHeader& h = t->header();
  // Other writers store the year modulo 100.
  int year = h.year < 70 ? 2000 + h.year : 1900 + h.year;
  // The header stores a two-digit year with a pivot of 70, so a stored 25 prints as 2025 and 95
  // prints as 1995.
  std::printf("file:           %s\n", t->path().c_str());
  std::printf("version:        0x%02X%s\n", h.version, t->hasMemo() ? " (with memo file)" : "");
  std::printf("last update:    %04d-%02d-%02d\n", year, h.month, h.day);
  // The table's RecordCount() is printed beside the header's own count, so any difference between
  // the two shows in the output.
  std::printf("records:        %u (header says %u)\n", t->RecordCount(), h.count);
  std::printf("header length:  %u\n", h.headerLength);
  std::printf("record length:  %u\n", h.recordLength);
  if (storage::MemoFile* m = t->memo())
    std::printf("memo file:      %s (block size %u)\n", m->path().c_str(), m->blockSize());
  std::printf("fields:         %zu\n", t->fields().size());
  std::printf("  %-10s %-4s %6s %3s %6s\n", "NAME", "TYPE", "LENGTH", "DEC", "OFFSET");
  for (const storage::Field& f : t->fields())
    std::printf("  %-10s %-4c %6u %3u %6u\n", f.name.c_str(), f.type, f.length, f.decimals, f.offset);
  return kExitOk;
}

}  // namespace torv::torvdb
