// TORV.CFG read, changed and written back as one turn of the data folder.
//
// The settings file holds the next invoice number, which every workstation
// moves on. A workstation that read the file, waited and wrote all its CFG_
// values back would put an old number back, and the next invoice would
// repeat one already handed out. So whatever changes the file does so in a
// turn: the exclusive lock on TORV_CFG.LCK, a fresh read, the change, one
// durable write (a temporary file renamed over the old one), the lock given
// back. A turn lasts as long as reading and writing a small file, never as
// long as a dialog or a preview.
#pragma once

#include <functional>

#include "data/dbaccess.h"
#include "util/settings.h"

namespace torv::data {

inline constexpr const char* kSettingsLock = "TORV_CFG.LCK";

enum class SettingsChange {
  kWritten,     // changed and written
  kDeclined,    // `change` answered false: nothing written
  kUnreadable,  // the file exists but cannot be read: nothing written
  kNotWritten,  // the file could not be written: it is as it was
};

// In one turn: loads TORV.CFG fresh (over `outer`, which supplies the keys
// the file lacks, as LoadSettings does), lets `change` change the values
// and writes every CFG_ value back. The turn is waited for like a lock.
SettingsChange ChangeSettings(const std::function<bool(SavedValues&)>& change, const SavedValues* outer = nullptr,
                              Where where = Where::current());

}  // namespace torv::data
