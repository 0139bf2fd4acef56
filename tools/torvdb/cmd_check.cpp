#include <cstdio>
#include <functional>
#include <filesystem>
#include <system_error>

#include "data/createdb.h"
#include "data/dbaccess.h"
#include "data/manutenz.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

namespace {

// Runs `work` with FOLDER as the data folder, as the program would when
// started there. Messages and wait texts go to stderr.
int InFolder(const char* command, const Args& args, const std::function<bool()>& work) {
  if (args.size() != 1) return UsageError(command, "one data folder expected");
  std::error_code ec;
  std::filesystem::current_path(args[0], ec);
  if (ec) {
    std::fprintf(stderr, "torvdb: %s: %s\n", args[0].c_str(), ec.message().c_str());
    return kExitError;
  }
  const bool ok = work();
  data::CLOSEALL();
  return ok ? kExitOk : kExitError;
}

}  // namespace

int CmdCheck(const Args& args) {
  return InFolder("check", args, [] {
    const bool ok = data::AGGIORNADATABASE();
    std::printf(ok ? "tables checked\n" : "the table check failed\n");
    return ok;
  });
}

int CmdMaintain(const Args& args) {
  return InFolder("maintain", args, [] {
    const bool ok = data::MANUTENZIONE(false);
    std::printf(ok ? "tables packed and re-indexed\n" : "the maintenance stopped at a table\n");
    return ok;
  });
}

}  // namespace torv::torvdb
