#include <cstdio>

#include "storage/index.h"
#include "storage/table.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

int CmdPack(const Args& args) {
  if (args.empty()) return UsageError("pack", "a table file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kExclusive, false);
  // Record numbers change, so every index is built again afterwards from
  // what it holds now; an index that cannot be read stops the pack before
  // anything is changed. The pack erases them with its replacement, so a
  // run cut short leaves them missing rather than wrong.
  struct Definition {
    std::string path, tag, key, condition;
  };
  std::vector<Definition> indexes;
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    auto ix = storage::Index::Open(args[i], *t);
    indexes.push_back({args[i], ix->tagName(), ix->keyText(), ix->forText()});
    paths.push_back(args[i]);
  }
  if (indexes.empty()) NoteIndexesNotMaintained("pack", t->path());
  uint32_t before = t->RecordCount();
  t->Pack(paths);
  std::printf("%s: %u records, %u removed\n", t->path().c_str(), t->RecordCount(), before - t->RecordCount());
  for (const Definition& d : indexes) BuildIndex(*t, d.path, d.tag, d.key, d.condition);
  t->Close();
  return kExitOk;
}

}  // namespace torv::torvdb
