// Codec of the table file header: the 32-byte header, the 32-byte field
// descriptors and the 0x0D 0x00 terminator.
//
//   offset 0   version (0x03 no memo, 0xF5 with an FPT memo file)
//          1   date of the last header write: year - 1900, month, day
//          4   record count, LE u32
//          8   header length, LE u16 = 32 x (fields + 1) + 2
//         10   record length, LE u16 = 1 + sum of field lengths
//         12   zeros; 28 table flags 0; 29 code page 0; 30 zeros
//         32   descriptors: name[11] NUL padded, type, 4 zeros, length,
//              decimals (C: high byte of the length), flags, 13 zeros
//              then 0x0D 0x00
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/field.h"

namespace torv::storage {

inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionMemo = 0xF5;
inline constexpr uint8_t kEofByte = 0x1A;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kDescriptorSize = 32;

struct TableHeader {
  uint8_t version = kVersionPlain;
  uint8_t year = 0, month = 0, day = 0;  // as stored (year - 1900)
  uint32_t count = 0;                    // as stored
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<Field> fields;

  bool hasMemoFields() const;
};

// Checks a field list and lays it out (upper-case names, offsets, lengths).
// Throws StorageError kGenArg naming `path` when a field is unusable.
TableHeader LayoutHeader(const std::string& path, const std::vector<FieldDef>& fieldList);

// The 32-byte header with the given count and date.
void EncodeHeader(const TableHeader& h, uint32_t count, uint8_t year, uint8_t month, uint8_t day,
                  uint8_t out[kHeaderSize]);
// The whole header area: header, descriptors, 0x0D, NUL up to headerLength
// (0x0D 0x00 for the tables this program creates).
std::vector<uint8_t> EncodeHeaderArea(const TableHeader& h, uint32_t count, uint8_t year,
                                      uint8_t month, uint8_t day);

// Decodes the header area of a file of fileSize bytes; `data` holds its first
// `size` bytes (at least the header length when the file has that much).
// Throws StorageError::Corrupt naming `path` and what is wrong.
TableHeader DecodeHeader(const std::string& path, const uint8_t* data, size_t size,
                         uint64_t fileSize);

// Today's local date as stored in the header.
void TodayForHeader(uint8_t* year, uint8_t* month, uint8_t* day);

}  // namespace torv::storage
