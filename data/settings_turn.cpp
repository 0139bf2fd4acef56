/*
 * Runs one settings change inside the settings lock turn: a fresh load, the caller's change, then
 * the write of the CFG_ values. The Turn object gives the lock back when the function returns,
 * whatever the path.
 */
#include "data/settings_turn.h"

#include "data/turn.h"

namespace torv::data {

SettingsChange ChangeSettings(const std::function<bool(SavedValues&)>& change, const SavedValues* outer,
                              Where where) {
  const Turn turn(kSettingsLock, where);
  std::optional<SavedValues> values = LoadSettings(kSettingsFile, outer);
  if (!values) return SettingsChange::kUnreadable;
  if (!change(*values)) return SettingsChange::kDeclined;
  return SAVEINI(*values, "CFG_*", kSettingsFile) ? SettingsChange::kWritten : SettingsChange::kNotWritten;
}

}  // namespace torv::data
