// What the registry's editors share: working variables taken from a record
// (or blank for a new one), the editing cycle around a dialog, and the
// write protocol of shared tables.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "data/workarea.h"
#include "toolkit/dialog.h"
#include "util/value.h"

namespace torv::registry {

// The working value of a field for a new record: text as blanks of the
// field's width, numbers 0, the empty date, false, an empty memo.
Value BlankValue(data::WorkArea& area, std::string_view field);

// Shows the dialog that `build` makes (a fresh one each round), titled
// "Aggiungi" or "Modifica", with 201 confirming and 202 cancelling, until it
// is cancelled (false) or confirmed while the data folder's disk has room
// (true). A full or missing disk has said so and brings the dialog back with
// the values typed, which live in the caller's working variables.
bool EditCycle(bool add, const std::function<std::unique_ptr<toolkit::TDialog>()>& build);

// Writes a record of the selected work area: a new one is appended under the
// table lock, a change locks the record alone and recalls it, so that a
// record another workstation deleted meanwhile comes back with the values
// confirmed here. Then `assign` sets every field, the record goes to disk,
// is read again and every lock is released. The area is left on the record.
void SaveRecord(bool add, const std::function<void(data::WorkArea&)>& assign);

}  // namespace torv::registry
