// What the registry's screens share: working variables taken from a record
// (or blank for a new one), the editing cycle around a dialog, the write
// protocol of shared tables, and the list screen with its four buttons.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

#include "data/workarea.h"
#include "toolkit/dialog.h"
#include "util/value.h"

namespace torv::toolkit {
class TWBrowse;
}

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
// table lock; a change goes back to `record`, the number of the record the
// editor read (the list may have moved while the editor was open), locks it
// alone and recalls it, so that a record another workstation deleted
// meanwhile comes back with the values confirmed here. Then `assign` sets
// every field, the record goes to disk, is read again and every lock is
// released. The area is left on the record.
void SaveRecord(bool add, uint32_t record, const std::function<void(data::WorkArea&)>& assign);

// A table's text (Windows-1252 bytes) as a browse cell shows it.
QString CellText(std::string_view stored);

// A list screen: dialog `name`, whose control 101 browses `table` (opened
// shared in the selected work area with its index of the same name, from
// its first record), 201 closes without a question, 202 adds, 203 changes
// and 204 deletes (DELREC). Double click and Enter change. 203 and
// 204 are enabled only while the browse stands on a record. After every
// action the browse is refreshed on the current record. `columns` sets the
// browse's columns; `edit(add, dialog)` is the screen's editor on the
// current record.
// The table is closed when the screen ends, also when an error break
// (its message shown) ends it.
void ListScreen(const char* name, const char* table, QWidget* parent,
                const std::function<void(toolkit::TWBrowse&)>& columns,
                const std::function<bool(bool, QWidget*)>& edit);

}  // namespace torv::registry
