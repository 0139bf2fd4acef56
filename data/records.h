// What every editor does with a record: blank working values for a new one,
// and the write sequence of shared tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbaccess.h"
#include "util/value.h"

namespace torv::data {

// The working value of a field for a new record: text as blanks of the
// field's width, numbers 0 (of the field's width and decimals), the empty
// date, false, an empty memo.
Value BlankValue(WorkArea& area, std::string_view field);

// Writes a record of the selected work area. A new one is appended under
// the table lock. A change goes back to `record`, the number of the record
// the editor read (the list may have moved while the editor was open),
// locks it alone and recalls it, so that a record another workstation
// deleted meanwhile comes back with the values confirmed here. Then
// `assign` sets the fields, the record goes to disk, is read again and
// every lock of the area is released. The area is left on the record, at
// its place in the controlling order (its key may have changed).
void WriteRecord(bool add, uint32_t record, const std::function<void(WorkArea&)>& assign,
                 Where where = Where::current());

// Deletes one by one, without committing each, the records of `table` whose
// key in the first of its indexes `tags` begins with `key`: the dependent
// records of a case or a procedure. Every index of the table that is kept
// up to date must be in `tags`. The table is opened in a free work area for
// the time; the caller's area stays selected. An error break passes on, the
// records reached before it deleted.
void DeleteDependents(const std::string& table, const std::vector<std::string>& tags, const std::string& key,
                      Where where = Where::current());

}  // namespace torv::data
