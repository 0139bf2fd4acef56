// Encoding of field values inside a record image. Every function works on
// the field's bytes at record + field.offset and nothing else.
//
//   C  text, left-aligned, blank padded
//   N  ASCII number, right-aligned, blanks left, exactly `decimals` digits
//      after the point
//   D  "yyyymmdd", 8 blanks when empty
//   L  'T' / 'F', blank when never set
//   M  first memo block as decimal digits right-aligned, 10 blanks for none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/field.h"

namespace torv::storage {

std::string FieldBytes(const Field& f, const uint8_t* record);
bool FieldIsBlank(const Field& f, const uint8_t* record);
void BlankField(const Field& f, uint8_t* record);

// N: 0 for a blank field or one that holds no number.
double DecodeNumber(const Field& f, const uint8_t* record);
// False when the value cannot be written in the field's width.
bool EncodeNumber(const Field& f, double value, uint8_t* record);

bool DecodeLogical(const Field& f, const uint8_t* record);
void EncodeLogical(const Field& f, bool value, uint8_t* record);

// Text cut or padded with blanks to the field length.
void EncodeText(const Field& f, std::string_view text, uint8_t* record);

// False unless the text is 8 digits forming a month 01-12 and a day 01-31,
// or empty / all blanks (the empty date).
bool EncodeDate(const Field& f, std::string_view yyyymmdd, uint8_t* record);

// M: the first block, 0 for no memo; nullopt when the field holds anything
// but blanks and digits (leading zeros are accepted).
std::optional<uint32_t> DecodeMemoBlock(const Field& f, const uint8_t* record);
void EncodeMemoBlock(const Field& f, uint32_t block, uint8_t* record);

}  // namespace torv::storage
