// Saved values: the office-wide settings kept in section [Vars] of TORV.CFG,
// each a type letter followed by its text (N1, N22, Cabc, D31/12/99, L.T.).
// Nothing is cached: whoever needs the settings loads a fresh copy.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "util/value.h"

namespace torv {

inline constexpr const char* kSettingsFile = "TORV.CFG";

// Named values, names held in upper case, iterated in alphabetical order.
class SavedValues {
 public:
  bool Has(const std::string& name) const;
  const Value& Get(const std::string& name) const;  // nothing when absent
  void Set(const std::string& name, Value v);
  // Numeric value of a setting, `def` when absent or not a number.
  double Number(const std::string& name, double def = 0) const;
  const std::map<std::string, Value>& all() const { return values_; }

 private:
  std::map<std::string, Value> values_;
};

// Writes every value whose name begins with the mask without its last
// character ("CFG_*" -> "CFG_") into [Vars] of the file, addressed by its full
// path. False when the file could not be written.
bool SAVEINI(const SavedValues& values, const std::string& mask, const std::string& fileName);
// Assigns each key of [Vars] to the value of that name, converted by its type
// letter; an unknown letter leaves the value holding nothing.
void RESTOREINI(SavedValues& values, const std::string& fileName);
// The caller's side of loading: one value per key of [Vars], then RESTOREINI,
// over a copy of `outer` (the values of the caller's callers stay visible
// where the file has no key). Nullopt when the file exists but cannot be read.
std::optional<SavedValues> LoadSettings(const std::string& fileName,
                                        const SavedValues* outer = nullptr);
// Creates the settings file with CFG_FAT = 1 and CFG_IVA = 0 when missing.
// False when it was missing and could not be written.
bool MKCFG(const std::string& fileName = kSettingsFile);

}  // namespace torv
