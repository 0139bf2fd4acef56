// torvdb verify: checks index files against their table.
#include <cstdio>

#include "storage/index_verify.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

int CmdVerify(const Args& args) {
  if (args.size() < 2) return UsageError("verify", "a table and at least one index file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kShared, true);
  int rc = kExitOk;
  for (size_t i = 1; i < args.size(); ++i) {
    std::vector<std::string> problems;
    uint64_t keys = 0;
    // An index that cannot be opened or checked is reported and makes the run fail, but the
    // remaining index files are still checked.
    try {
      auto ix = storage::Index::Open(args[i], *t);
      problems = storage::VerifyIndex(*ix);
      // KeyCount is read only for an index with no problems, because only the ok line prints it.
      if (problems.empty()) keys = ix->KeyCount();
    } catch (const std::exception& e) {
      ReportError(e);
      rc = kExitError;
      continue;
    }
    if (problems.empty()) {
      std::printf("%s: ok, %llu keys\n", args[i].c_str(), static_cast<unsigned long long>(keys));
    } else {
      for (const auto& p : problems) std::printf("%s: %s\n", args[i].c_str(), p.c_str());
      rc = kExitError;
    }
  }
  // Returns kExitError if any index failed, else kExitOk.
  return rc;
}

}  // namespace torv::torvdb
