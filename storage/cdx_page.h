// One page of an index B-tree, decoded, and the codecs between it and the
// 512 bytes on disk (layout in cdx_format.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/cdx_format.h"

namespace torv::storage::cdx {

// Invariant: recnos.size() keys of keyLen bytes each, back to back in keys,
// ascending by (key, recno). children is empty for a leaf and parallel to
// recnos for an interior page.
struct Page {
  uint32_t offset = 0;
  uint16_t attr = kAttrLeaf;
  uint32_t left = kNone;
  uint32_t right = kNone;
  uint16_t keyLen = 0;
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  bool root() const { return (attr & kAttrRoot) != 0; }
  size_t count() const { return recnos.size(); }
  const char* key(size_t i) const { return keys.data() + i * keyLen; }
};

// Orders (key, recno) pairs of equal-length keys.
inline int CompareEntry(const char* a, uint32_t ra, const char* b, uint32_t rb, size_t len) {
  int c = std::memcmp(a, b, len);
  if (c != 0) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// Decodes and checks one page. Returns an empty string on success, else what
// is wrong (the caller turns it into a corruption error naming the file).
std::string DecodePage(const uint8_t* raw, uint32_t offset, uint16_t keyLen, Page* out);

// Writes an interior page; the caller keeps count <= InteriorCapacity.
void EncodeInterior(const Page& page, uint8_t* raw);

// Builds leaf pages key by key. The widths are fixed at construction from
// the highest record number the page may hold.
class LeafEncoder {
 public:
  LeafEncoder(uint16_t keyLen, uint32_t maxRecno);

  void Reset();
  // Adds a key (keyLen bytes) if it fits; false leaves the page unchanged.
  bool Add(const char* key, uint32_t recno);
  size_t count() const { return count_; }
  // The finished page: header, masks, entries and key bytes.
  void Finish(uint16_t attr, uint32_t left, uint32_t right, uint8_t* raw) const;

 private:
  uint16_t keyLen_;
  uint8_t recBits_, dupBits_, trailBits_, entryBytes_;
  size_t count_ = 0;
  size_t keyBytes_ = 0;          // bytes used at the end of the area
  size_t prevStored_ = 0;        // stored length of the previous key
  std::string prev_;             // previous key (keyLen bytes)
  uint8_t area_[kLeafArea];      // entries from the front, key bytes from the back
};

// Encodes a whole leaf; false when the keys do not fit one page.
bool EncodeLeaf(const Page& page, uint8_t* raw);

// Bits needed to write v in binary (0 for 0).
inline uint8_t BitsFor(uint32_t v) {
  uint8_t n = 0;
  while (v) { ++n; v >>= 1; }
  return n;
}

}  // namespace torv::storage::cdx
