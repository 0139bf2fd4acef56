#include <cstdio>

#include "storage/table.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

int CmdPack(const Args& args) {
  if (args.size() != 1) return UsageError("pack", "one table file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kExclusive, false);
  uint32_t before = t->RecordCount();
  t->Pack();
  std::printf("%s: %u records, %u removed\n", t->path().c_str(), t->RecordCount(), before - t->RecordCount());
  t->Close();
  return kExitOk;
}

}  // namespace torv::torvdb
