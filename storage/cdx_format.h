// Layout of an index file: a compact compound index (CDX) holding one tag.
//
// The file is a sequence of 512-byte blocks. Every pointer is an absolute
// file offset, a multiple of 512.
//
//   offset 0     1024  tag-directory header (key length 10, options 0xE0)
//   offset 1024   512  tag-directory root leaf: one key, the tag name, whose
//                      "record number" is the offset of the tag header
//   offset 1536  1024  tag header: root pointer, key length L, options,
//                      expression pool (key text NUL FOR text NUL)
//   offset 2560 ...    the tag's B-tree pages
//
// Header (1024 bytes, the directory's and the tag's alike):
//   0   LE u32  root page offset
//   4   LE u32  first free page, FF FF FF FF when none (0 is read as none)
//   8   BE u32  update counter (directory header only; the tag's stays 0)
//   12  LE u16  key length L, 1..240
//   14  u8      options: 0x01 unique, 0x08 FOR condition, 0x20 compact,
//               0x40 compound, 0x80 tag directory
//   15  u8      signature, written as 1
//   502 LE u16  sort order, 0 = ascending
//   504 LE u16  pool position of the FOR text (= key pool length)
//   506 LE u16  FOR pool length (text + NUL)
//   508 LE u16  pool position of the key text: 0
//   510 LE u16  key pool length (text + NUL)
//   512 512     expression pool
//
// Every page starts with a 12-byte header:
//   0 LE u16 attributes (bit 0x01 root, bit 0x02 leaf), 2 LE u16 key count,
//   4 LE u32 left neighbour, 8 LE u32 right neighbour (FF FF FF FF = none).
//
// Interior page: from byte 12, count entries of L + 8 bytes: the key, then
// BE u32 record number and BE u32 child offset. Each entry carries the
// highest (key, record number) of its child's subtree.
//
// Leaf page: 12 LE u16 free bytes, 14 LE u32 record-number mask, 18 u8
// duplicate mask, 19 u8 trailing mask, 20..22 u8 bit widths R, D, T, 23 u8
// bytes per entry B. Entries of B bytes from byte 24; each is the low B bytes
// (little-endian) of rec + dup << R + trail << (R + D). The new bytes of each
// key are stored from the end of the page backwards. `dup` counts the leading
// bytes shared with the previous key's stored bytes, `trail` the trailing
// blanks not stored. Compression restarts on every leaf.
//
// Keys sort as unsigned bytes, equal keys by ascending record number.
#pragma once

#include <cstdint>

namespace torv::storage::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// Fixed places of the one-tag layout this program writes.
inline constexpr uint32_t kDirHeaderOffset = 0;
inline constexpr uint32_t kDirRootOffset = 1024;
inline constexpr uint32_t kTagHeaderOffset = 1536;
inline constexpr uint32_t kFirstTagPage = 2560;

// Header fields.
inline constexpr uint32_t kHdrRoot = 0;
inline constexpr uint32_t kHdrFree = 4;
inline constexpr uint32_t kHdrCounter = 8;
inline constexpr uint32_t kHdrKeyLength = 12;
inline constexpr uint32_t kHdrOptions = 14;
inline constexpr uint32_t kHdrSignature = 15;
inline constexpr uint32_t kHdrSortOrder = 502;
inline constexpr uint32_t kHdrForPos = 504;
inline constexpr uint32_t kHdrForLen = 506;
inline constexpr uint32_t kHdrKeyPos = 508;
inline constexpr uint32_t kHdrKeyLen = 510;
inline constexpr uint32_t kHdrPool = 512;
inline constexpr uint32_t kPoolSize = 512;

inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptDirectory = 0x80;

// Page header.
inline constexpr uint16_t kAttrRoot = 0x01;
inline constexpr uint16_t kAttrLeaf = 0x02;
inline constexpr uint32_t kPageHeaderSize = 12;

// Leaf page.
inline constexpr uint32_t kLeafHeaderSize = 24;
inline constexpr uint32_t kLeafArea = kPageSize - kLeafHeaderSize;  // 488

// Interior page.
inline constexpr uint32_t kInteriorArea = kPageSize - kPageHeaderSize;  // 500

inline constexpr uint16_t kMaxKeyLength = 240;
inline constexpr uint16_t kTagNameLength = 10;  // the directory's key length

inline constexpr uint32_t InteriorCapacity(uint16_t keyLen) { return kInteriorArea / (keyLen + 8u); }

}  // namespace torv::storage::cdx
