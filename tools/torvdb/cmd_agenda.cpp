/*
 * Exports the deadlines of a data folder to an ICS file. It reads the folder, an --ics target and
 * optional --from and --to days, then checks them and hands them to ExportAgenda. It prints how
 * many deadlines were written and how many undated ones were left out. A target error goes to
 * stderr and gives the error status.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "deadlines/feed/feed.h"
#include "tools/torvdb/commands.h"
#include "util/date.h"

namespace torv::torvdb {

int CmdAgenda(const Args& args) {
  std::string folder, target;
  std::optional<Date> from, to;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option consumes the next argument, and a repeated option keeps its last value.
    if (a == "--ics" || a == "--from" || a == "--to") {
      if (i + 1 == args.size()) return UsageError("agenda", a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--ics") {
        target = value;
        continue;
      }
      // A day as the program's screens take it; a blank one is no limit,
      // which an option given on purpose cannot mean.
      const std::optional<Date> day = Date::Parse(value);
      if (!day || day->empty()) return UsageError("agenda", "the date \"" + value + "\" does not read (DD/MM/YY)");
      (a == "--from" ? from : to) = day;
    } else if (folder.empty() && !a.starts_with("--")) {
      folder = a;
    } else {
      return UsageError("agenda", "unexpected \"" + a + "\"");
    }
  }
  if (folder.empty()) return UsageError("agenda", "a data folder expected");
  if (target.empty()) return UsageError("agenda", "--ics FILE expected");
  if (from && to && *to < *from) return UsageError("agenda", "--to is before --from");
  try {
    const deadlines::feed::ExportCount n = deadlines::feed::ExportAgenda(folder, target, from, to);
    std::printf("%llu deadlines written to %s", static_cast<unsigned long long>(n.events), target.c_str());
    if (n.undated) std::printf(" (%llu without a date left out)", static_cast<unsigned long long>(n.undated));
    std::printf("\n");
    return kExitOk;
  } catch (const deadlines::feed::TargetError& e) {
    std::fprintf(stderr, "torvdb: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace torv::torvdb
