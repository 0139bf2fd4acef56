// Schema upgrade: a table whose fields differ from the catalogue is rebuilt
// beside itself as TEMPDBF_ with every record converted field by field, and
// the new files then replace the old ones in one step a crash cannot split.
#pragma once

#include <string>
#include <vector>

#include "data/turn.h"
#include "storage/field.h"
#include "util/value.h"

namespace torv::data {

using Structure = std::vector<storage::FieldDef>;

// True when a field of `structure` is missing from the table or differs in
// type, width or decimals. False when the table cannot be opened (the error
// has been shown). The caller's work area stays selected.
bool NEEDUPD(const std::string& tableName, const Structure& structure);
// Rebuilds the table with `structure`; false when anything failed, with the
// old files (or, once complete, the new ones) in place. After waiting for
// another workstation's rebuild, a table that one rebuilt or now uses is
// left alone: true, with *rebuilt false, so nothing needs re-indexing here.
bool MODITAB(const std::string& tableName, const Structure& structure, bool* rebuilt = nullptr);
// A turn at the work two workstations must not do at once in the folder of
// `tableName`: a rebuild (the temporary table has one name) and the creation
// of a missing table. The lock file is TEMPDBF_.LCK.
class TableWorkTurn : public Turn {
 public:
  explicit TableWorkTurn(const std::string& tableName);
};
// One old field's value converted to the type of the new field.
Value CONVDATO(const Value& value, const storage::Field& oldField, const storage::FieldDef& newField);
// "1.234,56" -> "1234.56"; a text without a comma is returned unchanged.
std::string ADJNUM(const std::string& text);

}  // namespace torv::data
