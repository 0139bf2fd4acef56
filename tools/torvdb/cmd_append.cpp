#include <cstdlib>
#include <memory>

#include "storage/error.h"
#include "storage/field_value.h"
#include "storage/index.h"
#include "storage/memo_file.h"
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
    case 'C': {
      // Cut to the field, a longer text would lose its end without a word.
      const std::string text = Utf8ToCp1252(value);
      if (text.size() > f.length) return false;
      storage::EncodeText(f, text, rec);
      return true;
    }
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

// After a failure past the append: the new record is left blank and
// deleted, so it adds no row. Its own errors give way to the first one.
void Withdraw(storage::Table& t) noexcept {
  try {
    for (size_t i = 0; i < t.fields().size(); ++i) t.PutBlank(int(i));
    t.Delete();
    t.Commit();
  } catch (...) {
  }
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
    const Field& f = t->fields()[i];
    if (!Encode(f, value, scratch.data()))
      return UsageError("append", "bad value \"" + value + "\" for field " + f.name + " (" + f.type + " " +
                                      std::to_string(f.length) + ")");
    values.emplace_back(i, value);
  }
  if (indexes.empty()) NoteIndexesNotMaintained("append", t->path());
  // Memo texts are stored before the record exists: a memo file that
  // refuses them stops the command with the table unchanged.
  std::vector<std::pair<int, uint32_t>> memos;
  for (const auto& [i, value] : values)
    if (t->fields()[i].type == 'M') memos.emplace_back(i, t->memo()->Write(Utf8ToCp1252(value), 0));
  // Standing past the end, a current record after a failed Append() is the
  // new one (appended, then refused by an index).
  t->Go(0);
  for (int attempt = 0;; ++attempt) {
    try {
      t->Append();
      break;
    } catch (const storage::StorageError& e) {
      if (!t->Eof()) {
        Withdraw(*t);
        throw;
      }
      // Another workstation may hold the new record's byte for an instant.
      if (e.info().genCode != storage::kGenAppendLock || attempt >= 300) throw;
      storage::SleepBriefly();
    }
  }
  try {
    for (const auto& [i, block] : memos) t->PutMemoBlock(i, block);
    for (const auto& [i, value] : values) {
      const Field& f = t->fields()[i];
      const uint8_t* rec = scratch.data();
      switch (f.type) {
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
  } catch (...) {
    Withdraw(*t);
    throw;
  }
  t->Close();
  return kExitOk;
}

}  // namespace torv::torvdb
