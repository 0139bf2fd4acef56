#include "util/settings.h"

#include <filesystem>

#include "util/files.h"
#include "util/format.h"
#include "util/ini.h"
#include "util/text.h"

namespace torv {

namespace {

const char* const kSection = "Vars";

char TypeLetter(const Value& v) {
  switch (v.index()) {
    case 1: return 'C';
    case 2: return 'N';
    case 3: return 'D';
    case 4: return 'L';
    default: return 'U';
  }
}

}  // namespace

bool SavedValues::Has(const std::string& name) const { return values_.count(Upper(name)) > 0; }

const Value& SavedValues::Get(const std::string& name) const {
  static const Value kNothing;
  auto it = values_.find(Upper(name));
  return it == values_.end() ? kNothing : it->second;
}

void SavedValues::Set(const std::string& name, Value v) { values_[Upper(name)] = std::move(v); }

double SavedValues::Number(const std::string& name, double def) const {
  const Value& v = Get(name);
  if (auto* n = std::get_if<torv::Number>(&v)) return n->value;
  return def;
}

bool SAVEINI(const SavedValues& values, const std::string& mask, const std::string& fileName) {
  const std::string prefix = Upper(mask.empty() ? mask : mask.substr(0, mask.size() - 1));
  const std::string path = FULLNAME(fileName);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, value] : values.all()) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    entries.emplace_back(name, TrimRight(std::string(1, TypeLetter(value)) + CVALTOCHAR(value)));
  }
  // One write for all keys, so a failure leaves the file as it was.
  return entries.empty() || WriteProfileKeys(kSection, entries, path);
}

namespace {

// Assigns each entry to the value of its name, converted by its type letter.
void Restore(SavedValues& values, const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [key, raw] : entries) {
    if (raw.empty()) continue;
    std::string text = raw.substr(1);
    switch (raw[0]) {
      case 'C': values.Set(key, text); break;
      case 'N': values.Set(key, VAL(text)); break;
      case 'D': values.Set(key, Date::FromText(text)); break;
      case 'L': values.Set(key, text.compare(0, 3, ".T.") == 0); break;
      default: values.Set(key, Value{}); break;  // not restorable: holds nothing
    }
  }
}

}  // namespace

// Keys and values come from one read of the file: reading each value
// separately made the load grow with the square of the file's size.
void RESTOREINI(SavedValues& values, const std::string& fileName) {
  if (auto entries = ReadProfileSection(kSection, FULLNAME(fileName))) Restore(values, *entries);
}

std::optional<SavedValues> LoadSettings(const std::string& fileName, const SavedValues* outer) {
  auto entries = ReadProfileSection(kSection, FULLNAME(fileName));
  if (!entries) return std::nullopt;
  SavedValues values = outer ? *outer : SavedValues();
  // Each key of the file gets a value of the caller's own, holding nothing
  // until its text fills it; the outer value of that name is hidden.
  for (const auto& entry : *entries) values.Set(entry.first, Value{});
  Restore(values, *entries);
  return values;
}

bool MKCFG(const std::string& fileName) {
  const std::string path = FULLNAME(fileName);
  if (std::filesystem::exists(path)) return true;
  SavedValues defaults;
  defaults.Set("CFG_FAT", Number{1, 10, 0});
  defaults.Set("CFG_IVA", Number{0, 10, 0});
  return SAVEINI(defaults, "CFG_*", path) && std::filesystem::exists(path);
}

}  // namespace torv
