// Field layout of a table: what a caller asks for (FieldDef) and what the
// table file holds (Field, with the field's place inside the record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torv::storage {

// A field as given to Table::Create. Names are stored upper case.
struct FieldDef {
  std::string name;  // 1 to 10 characters: letters, digits, underscore; starts with a letter
  char type;         // 'C', 'N', 'D', 'L' or 'M'
  uint16_t length;   // C: 1..65535 (above 255 the high byte goes where decimals sit)
                     // N: 1..20; D: 8; L: 1; M: 10
  uint8_t decimals = 0;  // N only; below length - 1
};

// A field of an open table.
struct Field {
  std::string name;   // upper case as stored in the descriptor
  char type;
  uint16_t length;    // full length (C fields include the high byte)
  uint8_t decimals;   // 0 for every type but N
  uint16_t offset;    // offset of the field inside the record, deletion flag = byte 0
};

// Longest record the 16-bit record length can describe.
inline constexpr uint32_t kMaxRecordLength = 65535;
// Longest field name.
inline constexpr size_t kMaxFieldName = 10;

}  // namespace torv::storage
