// The tables of the program: fields in order and index tags with their keys.
// Key texts are given as the program hands them to the index builder, with
// "FIELD -> " before each field name; the builder strips it before storing.
#pragma once

#include <string>
#include <vector>

#include "storage/field.h"

namespace torv::data {

struct TagDef {
  std::string name;  // tag and index file name (NAME.NTX)
  std::string key;
};

struct TableDef {
  std::string name;  // table and file name (NAME.DBF, NAME.DBT)
  std::vector<storage::FieldDef> fields;
  std::vector<TagDef> tags;
};

// Every index tag holds only live records.
inline constexpr const char* kTagCondition = "!DELETED()";

// The seven tables checked at start-up and maintained, in their order.
const std::vector<TableDef>& Catalogue();
// USERS: not in the start-up catalogue; only its index is rebuilt.
const TableDef& UsersTable();
// A table of the catalogue or USERS by name (any case); nullptr when unknown.
const TableDef* FindTable(const std::string& name);

}  // namespace torv::data
