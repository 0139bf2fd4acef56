// torvdb index: builds an index file with one tag over a table.
#include <cstdio>
#include <string>

#include "storage/index.h"
#include "storage/order.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

int CmdIndex(const Args& args) {
  if (args.size() != 3 && args.size() != 4)
    return UsageError("index", "a table, an index file and a key expression expected");
  // The program's own callers write "FIELD -> name"; the stored text has bare names.
  auto bare = [](std::string s) {
    for (size_t at; (at = s.find("FIELD -> ")) != std::string::npos;) s.erase(at, 9);
    return s;
  };
  const std::string key = bare(args[2]);
  const std::string cond = args.size() == 4 ? bare(args[3]) : "!DELETED()";
  // Exclusive, so no record changes while the keys are sorted.
  auto t = storage::Table::Open(args[0], storage::ShareMode::kExclusive, false);
  BuildIndex(*t, args[1], "", key, cond);
  return kExitOk;
}

void BuildIndex(storage::Table& table, const std::string& indexPath, const std::string& tagName,
                const std::string& keyText, const std::string& forText) {
  storage::Index::Create(indexPath, table, tagName, keyText, forText);
  auto ix = storage::Index::Open(indexPath, table);
  std::printf("%s: tag %s, key \"%s\" (%u bytes), condition \"%s\", %llu keys\n", ix->path().c_str(),
              ix->tagName().c_str(), ix->keyText().c_str(), unsigned(ix->keyLength()), ix->forText().c_str(),
              static_cast<unsigned long long>(ix->KeyCount()));
}

void ForEachInIndexOrder(storage::Table& table, const std::string& indexPath,
                         const std::function<void(uint32_t recno)>& visit) {
  auto ix = storage::Index::Open(indexPath, table);
  storage::Index::ReadLock lock(*ix);
  storage::Order order(*ix);
  for (order.GoTop(); !order.Eof(); order.Skip(1)) visit(order.Recno());
}

}  // namespace torv::torvdb
