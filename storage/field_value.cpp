/*
 * Reads and writes single field values inside a record image, using only the bytes from the
 * field's offset for its length. The encoders that can refuse a value, for numbers and dates,
 * return false before touching the record, so a refused value leaves it unchanged.
 */
#include "storage/field_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torv::storage {

std::string FieldBytes(const Field& f, const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(record + f.offset), f.length);
}

// A zero-length field counts as blank.
bool FieldIsBlank(const Field& f, const uint8_t* record) {
  for (uint16_t i = 0; i < f.length; ++i)
    if (record[f.offset + i] != ' ') return false;
  return true;
}

void BlankField(const Field& f, uint8_t* record) { std::memset(record + f.offset, ' ', f.length); }

// strtod skips the leading blanks and stops at the first character that is not part of a number,
// so an all-blank field reads as 0.
double DecodeNumber(const Field& f, const uint8_t* record) {
  // Copied so strtod cannot run past the field.
  std::string s = FieldBytes(f, record);
  return std::strtod(s.c_str(), nullptr);
}

// "%*.*f" right-aligns the value in the field length with exactly `decimals` digits. With length 8
// and 2 decimals, 3.14159 becomes "    3.14", while 123456.789 prints as 9 characters and is
// refused.
bool EncodeNumber(const Field& f, double value, uint8_t* record) {
  if (!std::isfinite(value)) return false;
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", int(f.length), int(f.decimals), value);
  if (n < 0 || n > f.length) return false;
  // A negative value that rounds to zero must not keep its sign.
  if (std::strtod(buf, nullptr) == 0.0) n = std::snprintf(buf, sizeof buf, "%*.*f", int(f.length), int(f.decimals), 0.0);
  std::memcpy(record + f.offset, buf, f.length);
  return true;
}

bool DecodeLogical(const Field& f, const uint8_t* record) {
  uint8_t c = record[f.offset];
  // Any other byte, including a blank or 'F', reads as false.
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void EncodeLogical(const Field& f, bool value, uint8_t* record) { record[f.offset] = value ? 'T' : 'F'; }

void EncodeText(const Field& f, std::string_view text, uint8_t* record) {
  // Longer text is cut at the field length; shorter text is padded with blanks.
  size_t n = std::min<size_t>(text.size(), f.length);
  std::memcpy(record + f.offset, text.data(), n);
  std::memset(record + f.offset + n, ' ', f.length - n);
}

bool EncodeDate(const Field& f, std::string_view d, uint8_t* record) {
  if (d.find_first_not_of(' ') == std::string_view::npos) {
    BlankField(f, record);
    return true;
  }
  if (d.size() != 8 || d.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int month = (d[4] - '0') * 10 + (d[5] - '0');
  int day = (d[6] - '0') * 10 + (d[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::memcpy(record + f.offset, d.data(), 8);
  return true;
}

// Leading blanks are skipped, but once a digit is seen a blank is rejected, so "       123" gives
// 123 while "12 3" gives nullopt. An all-blank field gives 0. The check after each digit stops the
// value passing UINT32_MAX.
std::optional<uint32_t> DecodeMemoBlock(const Field& f, const uint8_t* record) {
  uint64_t v = 0;
  bool digits = false;
  for (uint16_t i = 0; i < f.length; ++i) {
    uint8_t c = record[f.offset + i];
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    v = v * 10 + (c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Block 0 is written as blanks, which DecodeMemoBlock reads back as 0.
void EncodeMemoBlock(const Field& f, uint32_t block, uint8_t* record) {
  if (block == 0) {
    BlankField(f, record);
    return;
  }
  // Memo fields are always 10 long (checked when the header is read).
  char buf[11];
  // "%10u" right-aligns the number, and the 11th byte holds the terminator. Any uint32_t has at
  // most 10 digits, so the number always fits.
  std::snprintf(buf, sizeof buf, "%10u", block);
  std::memcpy(record + f.offset, buf, 10);
}

}  // namespace torv::storage
