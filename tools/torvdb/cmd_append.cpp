#include <cstdlib>
#include <memory>

#include "storage/error.h"
#include "storage/field_value.h"
#include "storage/index.h"
#include "storage/table.h"
#include "tools/torvdb/commands.h"
#include "util/text.h"

namespace torv::torvdb {

namespace {

using storage::Field;

// Encodes a typed value into a scratch record; false when it is not a value
// of the field's type or does not fit. Memo texts need no encoding.
bool Encode(const Field& f, const std::string& value, uint8_t* rec) {
  if (value.empty() || f.type == 'M') {
    storage::BlankField(f, rec);
    return true;
  }
  switch (f.type) {
    case 'C': storage::EncodeText(f, Utf8ToCp1252(value), rec); return true;
    case 'D': return storage::EncodeDate(f, value, rec);
    case 'L':
      if (value.size() != 1 || std::string("TtYyFfNn").find(value[0]) == std::string::npos) return false;
      storage::EncodeLogical(f, std::string("TtYy").find(value[0]) != std::string::npos, rec);
      return true;
    case 'N': {
      char* end = nullptr;
      double v = std::strtod(value.c_str(), &end);
      return end != value.c_str() && *end == '\0' && storage::EncodeNumber(f, v, rec);
    }
  }
  return false;
}

}  // namespace

int CmdAppend(const Args& args) {
  if (args.empty()) return UsageError("append", "a table file expected");
  auto t = storage::Table::Open(args[0], storage::ShareMode::kShared, false);
  // Index files come first (no "="); open, they follow the new record.
  size_t a = 1;
  std::vector<std::unique_ptr<storage::Index>> indexes;
  for (; a < args.size() && args[a].find('=') == std::string::npos; ++a)
    indexes.push_back(storage::Index::Open(args[a], *t));
  // Every value is checked before anything is written.
  std::vector<std::pair<int, std::string>> values;
  std::vector<uint8_t> scratch(t->recordLength(), ' ');
  for (; a < args.size(); ++a) {
    size_t eq = args[a].find('=');
    if (eq == std::string::npos) return UsageError("append", "FIELD=VALUE expected, got \"" + args[a] + "\"");
    std::string name = args[a].substr(0, eq), value = args[a].substr(eq + 1);
    int i = t->FieldIndex(name);
    if (i < 0) return UsageError("append", "no field " + name + " in " + args[0]);
    if (!Encode(t->fields()[i], value, scratch.data()))
      return UsageError("append", "bad value \"" + value + "\" for field " + t->fields()[i].name);
    values.emplace_back(i, value);
  }
  if (indexes.empty()) NoteIndexesNotMaintained("append", t->path());
  for (int attempt = 0;; ++attempt) {
    try {
      t->Append();
      break;
    } catch (const storage::StorageError& e) {
      // Another workstation may hold the new record's byte for an instant.
      if (e.info().genCode != storage::kGenAppendLock || attempt >= 300) throw;
      storage::SleepBriefly();
    }
  }
  for (const auto& [i, value] : values) {
    const Field& f = t->fields()[i];
    const uint8_t* rec = scratch.data();
    switch (f.type) {
      case 'M': t->PutMemo(i, Utf8ToCp1252(value)); break;
      case 'C': t->PutText(i, storage::FieldBytes(f, rec)); break;
      case 'D': t->PutDate(i, storage::FieldBytes(f, rec)); break;
      case 'N':
        if (storage::FieldIsBlank(f, rec)) t->PutBlank(i);
        else t->PutNumber(i, storage::DecodeNumber(f, rec));
        break;
      case 'L':
        if (storage::FieldIsBlank(f, rec)) t->PutBlank(i);
        else t->PutLogical(i, storage::DecodeLogical(f, rec));
        break;
    }
  }
  t->Commit();
  t->Close();
  return kExitOk;
}

}  // namespace torv::torvdb
