#include "data/upgrade.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "data/catalog.h"
#include "data/createdb.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/file.h"
#include "storage/keep.h"
#include "storage/memo_file.h"
#include "storage/replace.h"
#include "util/format.h"
#include "util/platform.h"
#include "util/popmsg.h"
#include "util/ui.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace torv::data {

namespace {

const char* const kTemp = "TEMPDBF_";

// The number rounded to the field's decimals, or 0 when it does not fit.
Number FitNumber(double v, const storage::FieldDef& f) {
  const double scale = std::pow(10.0, f.decimals);
  const double rounded = std::round(v * scale) / scale;
  Number n{rounded, 10, f.decimals};
  if (NumberText(n).size() > f.length) n.value = 0;
  return n;
}

std::string TextOf(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// The folder part of a table name ("" for a bare name) and the name itself.
std::string FolderPart(const std::string& tableName) {
  fs::path p(tableName);
  return p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
}

// True when a field of `structure` is missing from `fields` or differs in
// type, width or decimals; extra fields and the order do not count. Names
// are kept as stored, which other programs may have written in lower case,
// and match in any case, as everywhere else.
bool Differs(const std::vector<storage::Field>& fields, const Structure& structure) {
  for (const storage::FieldDef& want : structure) {
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const storage::Field& f) { return Upper(f.name) == Upper(want.name); });
    if (it == fields.end() || it->type != want.type || it->length != want.length ||
        it->decimals != want.decimals)
      return true;
  }
  return false;
}

// The bytes a writer of these tables puts in a field name: a letter, then
// letters, digits and "_", then NUL to the end of the 11 bytes.
bool WrittenName(const unsigned char* d) {
  int n = 0;
  while (n < 11 && d[n] != 0) {
    const unsigned char c = d[n];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && (n == 0 || !((c >= '0' && c <= '9') || c == '_'))) return false;
    ++n;
  }
  if (n == 0) return false;
  for (int i = n; i < 11; ++i)
    if (d[i] != 0) return false;
  return true;
}

// Two names, as stored in 11 bytes, one byte apart.
bool OneByteApart(const std::string& a, const std::string& b) {
  std::string x = Upper(a), y = Upper(b);
  x.resize(11, '\0');
  y.resize(11, '\0');
  int diff = 0;
  for (size_t i = 0; i < 11; ++i) diff += x[i] != y[i];
  return diff == 1;
}

// Why the table's structure is damage rather than an older layout of the
// table, or "" when it may be an older layout. A rebuild would carry the
// damage into every record for good (a field renamed by one byte loses its
// values, a memo field read as a number loses its texts), so a table these
// rules catch is not rebuilt.
std::string Damage(const std::string& table, const std::string& memo, const std::vector<storage::Field>& fields,
                   const Structure& structure) {
  std::ifstream in(table, std::ios::binary);
  std::string head(32 * (fields.size() + 1), '\0');
  if (!in.read(head.data(), std::streamsize(head.size()))) return "header cut short";
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  const bool hasMemo =
      std::any_of(fields.begin(), fields.end(), [](const storage::Field& f) { return f.type == 'M'; });
  // Versions of the writers whose tables these are: 0x03 without a memo
  // file; 0xF5 (FoxPro), 0x83 and 0x8B (dBase) with one.
  const unsigned char v = h[0];
  const bool memoVersion = v == 0xF5 || v == 0x83 || v == 0x8B;
  if (!memoVersion && v != 0x03) return "unknown version byte";
  if (memoVersion != hasMemo) return "the version byte and the memo fields disagree";
  for (size_t i = 0; i < fields.size(); ++i)
    if (!WrittenName(h + 32 * (i + 1))) return "field name " + fields[i].name + " holds bytes no writer puts there";
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (Upper(fields[i].name) == Upper(fields[j].name)) return "field " + fields[i].name + " twice";
  // Texts in a memo file that no field points into would be erased.
  std::error_code ec;
  const auto memoSize = fs::file_size(memo, ec);
  if (!hasMemo && !ec && memoSize > storage::kMemoCreateSize) return "a memo file with texts but no memo field";
  // A field the catalogue lacks, one byte from the name of a field the table
  // lacks, with the same type and width: the same field with a damaged name.
  auto named = [](const auto& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& f) { return Upper(f.name) == Upper(name); });
  };
  for (const storage::FieldDef& want : structure) {
    if (named(fields, want.name)) continue;
    for (const storage::Field& f : fields)
      if (!named(structure, f.name) && f.type == want.type && f.length == want.length &&
          f.decimals == want.decimals && OneByteApart(f.name, want.name))
        return "field " + f.name + " looks like " + want.name + " with a damaged name";
  }
  return {};
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " e " : ", ") + fs::path(names[i]).filename().string();
  return out;
}

}  // namespace

std::string ADJNUM(const std::string& text) {
  if (text.find(',') == std::string::npos) return text;
  std::string out;
  for (char c : text)
    if (c != '.') out += c == ',' ? '.' : c;
  return out;
}

Value CONVDATO(const Value& value, const storage::Field& oldField, const storage::FieldDef& newField) {
  const char from = oldField.type, to = newField.type;
  const bool fromText = from == 'C' || from == 'M';
  if (from == 'C' && to == 'M') return TrimRight(TextOf(value));
  if (fromText && to == 'D') {
    Date d = Date::FromText(TextOf(value));
    if (d.empty()) d = Date::FromDtos(Trim(TextOf(value)).substr(0, 8));
    return d;
  }
  if (fromText && to == 'N') return FitNumber(VAL(ADJNUM(TextOf(value))).value, newField);
  if (fromText && to == 'L') {
    const std::string t = TextOf(value);
    if (Trim(t).empty()) return false;
    return Upper(t).rfind(".F.", 0) != 0;
  }
  if (from == 'D' && to == 'N') {
    const Date d = std::get<Date>(value);
    return FitNumber(d.empty() ? 0 : VAL(d.Dtos()).value, newField);
  }
  if ((from == 'D' || from == 'N') && to == 'L') {
    if (from == 'D') return !std::get<Date>(value).empty();
    return std::get<Number>(value).value != 0;
  }
  if (from == 'N' && to == 'N') return FitNumber(std::get<Number>(value).value, newField);
  if (from == 'M' && to == 'C') {
    std::string t = TextOf(value), out;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      out += (t[i] == '\r' || t[i] == '\n') ? ' ' : t[i];
    }
    return out;
  }
  const bool toText = to == 'C' || to == 'M';
  if (from == 'D' && toText) {
    const Date d = std::get<Date>(value);
    return d.empty() ? std::string(8, ' ') : d.ToText();
  }
  if (from == 'N' && toText) {
    const Number n = std::get<Number>(value);
    return n.value == 0 ? std::string() : NumberText(n);
  }
  if (from == 'L' && toText) return std::get<bool>(value) ? std::string(".T.") : std::string();
  if (from == 'N' && to == 'D') return Date::FromDtos(NumberText(std::get<Number>(value)).substr(0, 8));
  if (from == 'L' && to == 'D') return Date();
  if (from == 'L' && to == 'N') return Number{std::get<bool>(value) ? 1.0 : 0.0, 10, 0};
  return value;
}

bool NEEDUPD(const std::string& tableName, const Structure& structure) {
  try {
    ScopedTable t(tableName, {}, true, true);
    return Differs(t->table().fields(), structure);
  } catch (const errors::ErrorBreak&) {
    // Reported already; the table counts as up to date.
    return false;
  }
}

TableWorkTurn::TableWorkTurn(const std::string& tableName) : Turn(FolderPart(tableName) + kTemp + ".LCK") {}

bool MODITAB(const std::string& tableName, const Structure& structure, bool* rebuilt) {
  if (rebuilt) *rebuilt = false;
  const std::string folder = FolderPart(tableName);
  const std::string temp = folder + kTemp;
  const std::string table = DataFile(tableName, ".DBF");
  const std::string stem = table.substr(0, table.size() - 4);
  const std::string name = Upper(fs::path(stem).filename().string());
  try {
    {
      ScopedTable t(tableName, {}, true, true);
      if (!Damage(table, stem + ".DBT", t->table().fields(), structure).empty()) {
        POPMSG("L'archivio " + name + " sembra danneggiato:;la sua struttura non è stata modificata.", kMsgInfo);
        return false;
      }
    }
    // TEMPDBF_ has one name, so workstations starting together rebuild one
    // table at a time: a second DBGEN would replace the first one's
    // temporary table under it.
    const TableWorkTurn turn(tableName);
    const bool waited = turn.waited();
    // After waiting, the table may be in use by a workstation that has
    // finished starting (left for a later start, like any table in use), or
    // already rebuilt by the one that held the lock.
    if (waited && NETUSED(tableName)) return true;
    // The old table stays held (exclusively) until its files are replaced, so
    // no workstation can open them in between and keep writing to the old
    // ones; copying over them (marker file) needs them closed first.
    std::optional<ScopedTable> old;
    old.emplace(tableName, std::vector<std::string>{}, false, false);
    if (waited && !Differs((*old)->table().fields(), structure)) return true;
    const bool copy = platform::MarkerFileExists();
    // A rebuild killed while replacing another table's files left a journal
    // whose moves still need the temporary files: finish it first. Only
    // those: any other journal may belong to a pack running elsewhere.
    Protected([&] {
      std::error_code ec;
      for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Upper(it->path().extension().string()) != ".JNL") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(kTemp) != std::string::npos) storage::FinishReplace(it->path().string());
      }
    });
    // A rebuild that was killed leaves its temporary files, and creating a
    // table without memo fields would keep its memo file: start clean
    // (the lock says no other rebuild is using them).
    for (const char* ext : {".DBF", ".DBT"}) {
      std::error_code ec;
      fs::remove(temp + ext, ec);
    }
    DBGEN(temp, structure);
    {
      ScopedTable neu(temp, {}, false, false);
      // New field -> the first old field whose name begins with its name
      // (in any case).
      std::vector<int> map;
      const auto& oldFields = (*old)->table().fields();
      for (const storage::FieldDef& nf : structure) {
        int found = -1;
        for (size_t i = 0; i < oldFields.size() && found < 0; ++i)
          if (Upper(oldFields[i].name).rfind(Upper(nf.name), 0) == 0) found = int(i);
        map.push_back(found);
      }
      const int previous = WorkAreas::Get().selected();
      neu.Select();
      WorkArea& from = old->area();
      // The moves over the old table read it too: a damaged record must go
      // to the error handler and fail the rebuild like any other error.
      bool copied = false;
      Protected([&] {
        for (from.SetControlling(0), from.GoTop(); !from.Eof(); from.Skip()) {
          DBAPP();
          for (size_t i = 0; i < structure.size(); ++i) {
            if (map[i] < 0) continue;
            const storage::Field& of = oldFields[size_t(map[i])];
            neu->Put(structure[i].name, CONVDATO(from.Get(of.name), of, structure[i]));
          }
        }
        copied = true;
      });
      if (copied) DBCOMMIT();
      WorkAreas::Get().Select(previous);
      // The handler took a default instead of a break: the copy is not whole.
      if (!copied) return false;
    }
    if (copy) old.reset();
    const auto kind = copy ? storage::ReplaceStep::kCopy : storage::ReplaceStep::kMove;
    std::vector<storage::ReplaceStep> steps;
    // The new table numbers its records afresh, so the old index files go
    // in the same step as the old table: an upgrade cut short before the
    // re-indexing leaves them missing, never wrong.
    if (const TableDef* def = FindTable(fs::path(stem).filename().string()))
      for (const TagDef& tag : def->tags)
        steps.push_back({storage::ReplaceStep::kErase, "", folder + DataFile(tag.name, ".NTX")});
    const bool newMemo = std::any_of(structure.begin(), structure.end(),
                                     [](const storage::FieldDef& f) { return f.type == 'M'; });
    if (newMemo) steps.push_back({kind, temp + ".DBT", stem + ".DBT"});
    steps.push_back({kind, temp + ".DBF", stem + ".DBF"});
    if (!newMemo) steps.push_back({storage::ReplaceStep::kErase, "", stem + ".DBT"});
    // The old files stay, as a dated copy, before anything replaces them:
    // the rebuild drops the fields no new one maps to, converts values and
    // may erase the memo file. Copying over the old files writes into them,
    // so a link would not keep them.
    std::vector<std::string> kept;
    Protected([&] { kept = storage::KeepCopies({stem + ".DBF", stem + ".DBT"}, !copy); });
    try {
      storage::ReplaceFiles(storage::JournalFor(table), steps);
    } catch (const storage::StorageError& e) {
      // The journal stays: the next open of the table finishes the job.
      if (Upper(e.info().fileName).find(".DBT") != std::string::npos)
        POPMSG("Impossibile copiare il file " + temp + ".DBT in " + stem + ".DBT.", kMsgInfo);
      else
        POPMSG("Impossibile " + std::string(copy ? "copiare" : "rinominare") + " il file " + temp + ".DBF in " +
                   stem + ".DBF.", kMsgInfo);
      return false;
    }
    old.reset();
    std::error_code ec;
    fs::remove(temp + ".DBF", ec);
    fs::remove(temp + ".DBT", ec);
    if (rebuilt) *rebuilt = true;
    POPMSG("L'archivio " + name + " è stato aggiornato alla nuova struttura.;" +
               (kept.size() == 1 ? "Il file precedente è conservato come;" : "I file precedenti sono conservati come;") +
               Joined(kept) + ".",
           kMsgInfo);
    return true;
  } catch (const errors::ErrorBreak&) {
    return false;
  }
}

}  // namespace torv::data
