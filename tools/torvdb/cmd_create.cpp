/*
 * Creates a new table file from field specifications given on the command line. Every field is
 * parsed before the file's existence is checked, and an existing file is never overwritten.
 */
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "storage/table.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

namespace {

// "NAME:TYPE:LENGTH[:DECIMALS]"; D, L and M may leave out the length.
bool ParseField(const std::string& arg, storage::FieldDef* f) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = arg.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(arg.substr(start, colon - start));
  parts.push_back(arg.substr(start));
  if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1) return false;
  f->name = parts[0];
  f->type = char(std::toupper(static_cast<unsigned char>(parts[1][0])));
  // Default lengths follow each type letter and are read with atoi: 'L' finds "1M10" and gives 1,
  // 'M' gives 10 and 'D' gives 8.
  static const char* kDefault = "D8L1M10";
  if (parts.size() == 2) {
    const char* d = std::strchr(kDefault, f->type);
    if (!d) return false;
    f->length = uint16_t(std::atoi(d + 1));
    return true;
  }
  // Length and decimals must be digits only, at most five of them, so atol cannot overflow;
  // "AMOUNT:n:10:2" gives type N, length 10 and decimals 2.
  for (size_t i = 2; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i].size() > 5 || parts[i].find_first_not_of("0123456789") != std::string::npos)
      return false;
  long len = std::atol(parts[2].c_str());
  // Too-large values are refused rather than cut down by the narrowing casts below.
  if (len > 65535) return false;
  f->length = uint16_t(len);
  long dec = parts.size() == 4 ? std::atol(parts[3].c_str()) : 0;
  if (dec > 255) return false;
  f->decimals = uint8_t(dec);
  return true;
}

}  // namespace

int CmdCreate(const Args& args) {
  if (args.size() < 2) return UsageError("create", "a table file and at least one field expected");
  std::vector<storage::FieldDef> fields;
  for (size_t i = 1; i < args.size(); ++i) {
    storage::FieldDef f{};
    if (!ParseField(args[i], &f)) return UsageError("create", "bad field \"" + args[i] + "\"");
    fields.push_back(f);
  }
  if (storage::FileExists(args[0])) return UsageError("create", args[0] + " already exists");
  storage::Table::Create(args[0], fields)->Close();
  return kExitOk;
}

}  // namespace torv::torvdb
