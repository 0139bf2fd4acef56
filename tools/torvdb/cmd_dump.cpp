/*
 * Prints a table as CSV: a header of DELETED and the field names, then one row per record. Rows
 * come in record-number order or, with --index FILE, in that index's order. Deleted rows carry "*"
 * in the first column. Text and memos come out as UTF-8, and numbers lose their leading spaces.
 */
#include <cstdio>
#include <string>

#include "storage/table.h"
#include "tools/torvdb/commands.h"
#include "util/text.h"

namespace torv::torvdb {

namespace {

// RFC 4180: a value with a comma, quote or line break goes in quotes.
std::string Csv(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string q = "\"";
  // Embedded quotes are doubled, so a"b is printed as "a""b".
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string TrimRight(std::string s) {
  // An all-space value gives npos, and npos + 1 wraps to 0, so the result is empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Shown(storage::Table& t, int i) {
  const storage::Field& f = t.fields()[i];
  switch (f.type) {
    case 'M': return Cp1252ToUtf8(t.GetMemo(i));
    case 'N': {
      std::string s = t.GetText(i);
      // An all-space number gives an empty string, since npos is clamped to the size.
      return s.substr(std::min(s.find_first_not_of(' '), s.size()));
    }
    case 'C': return Cp1252ToUtf8(TrimRight(t.GetText(i)));
    default: return TrimRight(t.GetText(i));
  }
}

}  // namespace

int CmdDump(const Args& args) {
  const bool indexed = args.size() == 3 && args[1] == "--index";
  if (args.size() != 1 && !indexed) return UsageError("dump", "one table file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kShared, true);
  std::string line = "DELETED";
  for (const storage::Field& f : t->fields()) line += "," + f.name;
  std::printf("%s\n", line.c_str());
  auto row = [&](uint32_t r) {
    t->Go(r);
    line.assign(t->Deleted() ? 1 : 0, '*');
    for (size_t i = 0; i < t->fields().size(); ++i) {
      line += ',';
      line += Csv(Shown(*t, int(i)));
    }
    std::printf("%s\n", line.c_str());
  };
  if (indexed) {
    ForEachInIndexOrder(*t, args[2], row);
    return kExitOk;
  }
  for (uint32_t r = 1, n = t->RecordCount(); r <= n; ++r) row(r);
  return kExitOk;
}

}  // namespace torv::torvdb
