// The small expression language of index keys and index conditions.
//
// Key expressions: field names, `+` (concatenation), UPPER( ) and DTOS( ),
// with parentheses; names are case-insensitive and blanks may appear between
// tokens ("UPPER( cliente ) + controp"). A key is always text: C fields enter
// as stored, DTOS( date ) gives the stored yyyymmdd (8 blanks when empty).
// Conditions: empty (every record), DELETED() and its negation !DELETED()
// (also .NOT. DELETED()).
//
// A compiled key is a list of byte copies out of the raw record, so
// evaluating one costs a few memcpy calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field.h"

namespace torv::storage {

class KeyExpr {
 public:
  // Compiles text against a field layout. On failure returns nullptr and
  // says why in *error.
  static std::unique_ptr<KeyExpr> Compile(std::string_view text, const std::vector<Field>& fields,
                                          std::string* error);
  // Width of every key, in bytes.
  uint16_t width() const { return width_; }
  // Writes width() bytes of key for a raw record (deletion flag first).
  void Evaluate(const uint8_t* record, char* out) const;

  struct Segment {
    uint16_t offset;  // in the record
    uint16_t length;
    bool upper;
  };

 private:
  std::vector<Segment> segments_;
  uint16_t width_ = 0;
};

class ForCondition {
 public:
  static std::unique_ptr<ForCondition> Compile(std::string_view text, std::string* error);
  bool Evaluate(const uint8_t* record) const {
    return kind_ == kAll || ((record[0] == '*') == (kind_ == kDeleted));
  }

 private:
  enum Kind { kAll, kDeleted, kNotDeleted };
  Kind kind_ = kAll;
};

}  // namespace torv::storage
