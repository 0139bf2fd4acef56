/*
 * Reads and writes the two kinds of B-tree page. DecodePage fills a Page and hands the body to
 * DecodeLeaf or DecodeInterior according to the leaf bit, then checks the order of the entries; it
 * returns an error message, or an empty string on success. LeafEncoder is sized once, takes keys
 * in order through Add until it refuses one, writes the page with Finish and starts over with
 * Reset.
 */
#include "storage/cdx_page.h"

#include <algorithm>

#include "storage/coding.h"

namespace torv::storage::cdx {

namespace {

// Accepts kNone or any 512-aligned offset, 0 included.
bool ValidPointer(uint32_t p) { return p == kNone || p % kPageSize == 0; }

std::string DecodeLeaf(const uint8_t* raw, uint16_t keyLen, size_t count, Page* out) {
  const uint16_t freeBytes = DecodeLE16(raw + 12);
  const uint32_t recMask = DecodeLE32(raw + 14);
  const uint8_t dupMask = raw[18], trailMask = raw[19];
  const uint8_t R = raw[20], D = raw[21], T = raw[22], B = raw[23];
  // Masks and widths must describe the same bit fields, and the fields must
  // fit the entry; otherwise different readers would see different keys.
  if (B < 1 || B > 8 || R > 32 || D > 8 || T > 8 || R + D + T > 8 * B)
    return "leaf entry widths do not add up";
  if (uint64_t(recMask) != (uint64_t(1) << R) - 1 || dupMask != (1u << D) - 1 ||
      trailMask != (1u << T) - 1)
    return "leaf masks disagree with their bit widths";
  // Entries are B bytes each and share the 488-byte area with the key bytes.
  if (count * B > kLeafArea) return "leaf key count does not fit its page";

  out->keys.resize(count * keyLen);
  out->recnos.resize(count);
  // The duplicate bytes of the first entry are copied from an all-blank key, which matches the
  // encoder's starting state.
  std::string prev(keyLen, ' ');
  // Key bytes are read from the end of the page downwards, entry by entry, so end marks the lowest
  // byte used so far.
  size_t end = kPageSize;
  const size_t entriesEnd = kLeafHeaderSize + count * B;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = raw + kLeafHeaderSize + i * B;
    uint64_t v = 0;
    for (int b = B - 1; b >= 0; --b) v = (v << 8) | e[b];
    const uint32_t rec = uint32_t(v & recMask);
    const uint32_t dup = uint32_t((v >> R) & dupMask);
    const uint32_t trail = uint32_t((v >> (R + D)) & trailMask);
    if (dup + trail > keyLen) return "leaf entry counts exceed the key length";
    const size_t n = keyLen - dup - trail;
    if (end < entriesEnd + n) return "leaf key bytes overlap its entries";
    end -= n;
    char* k = out->keys.data() + i * keyLen;
    std::memcpy(k, prev.data(), dup);
    std::memcpy(k + dup, raw + end, n);
    std::memset(k + dup + n, ' ', trail);
    out->recnos[i] = rec;
    prev.assign(k, keyLen);
  }
  // Both sides equal 488 minus the entry bytes minus the stored key bytes, the figure that Finish
  // writes.
  if (end - entriesEnd != freeBytes) return "leaf free space disagrees with its contents";
  return {};
}

std::string DecodeInterior(const uint8_t* raw, uint16_t keyLen, size_t count, Page* out) {
  if (count == 0) return "interior page without keys";
  if (count > InteriorCapacity(keyLen)) return "interior key count does not fit its page";
  out->keys.resize(count * keyLen);
  out->recnos.resize(count);
  out->children.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = raw + kPageHeaderSize + i * (keyLen + 8);
    std::memcpy(out->keys.data() + i * keyLen, e, keyLen);
    out->recnos[i] = DecodeBE32(e + keyLen);
    const uint32_t child = DecodeBE32(e + keyLen + 4);
    // A child pointer below offset 1024 would land in a header block.
    if (child == kNone || child % kPageSize != 0 || child < kHeaderSize)
      return "child page pointer is not a page";
    out->children[i] = child;
  }
  return {};
}

}  // namespace

std::string DecodePage(const uint8_t* raw, uint32_t offset, uint16_t keyLen, Page* out) {
  out->offset = offset;
  out->keyLen = keyLen;
  out->attr = DecodeLE16(raw);
  out->left = DecodeLE32(raw + 4);
  out->right = DecodeLE32(raw + 8);
  // Cleared before any check, so a page that fails to decode ends up with no entries.
  out->keys.clear();
  out->recnos.clear();
  out->children.clear();
  if (out->attr > 3) return "page attributes out of range";
  if (!ValidPointer(out->left) || !ValidPointer(out->right)) return "neighbour pointer is not a page";
  const size_t count = DecodeLE16(raw + 2);
  std::string err = out->leaf() ? DecodeLeaf(raw, keyLen, count, out)
                                : DecodeInterior(raw, keyLen, count, out);
  if (!err.empty()) return err;
  // Entries must rise strictly by key and then by record number, so a repeated pair is rejected
  // too. Only the order within this page is checked.
  for (size_t i = 1; i < count; ++i) {
    if (CompareEntry(out->key(i - 1), out->recnos[i - 1], out->key(i), out->recnos[i], keyLen) >= 0)
      return "keys out of order inside a page";
  }
  return {};
}

void EncodeInterior(const Page& page, uint8_t* raw) {
  std::memset(raw, 0, kPageSize);
  EncodeLE16(raw, page.attr);
  EncodeLE16(raw + 2, uint16_t(page.count()));
  EncodeLE32(raw + 4, page.left);
  EncodeLE32(raw + 8, page.right);
  for (size_t i = 0; i < page.count(); ++i) {
    uint8_t* e = raw + kPageHeaderSize + i * (page.keyLen + 8);
    std::memcpy(e, page.key(i), page.keyLen);
    EncodeBE32(e + page.keyLen, page.recnos[i]);
    EncodeBE32(e + page.keyLen + 4, page.children[i]);
  }
}

// Example: with D = T = 4 and 20 bits needed, 3 bytes leave 24 - 8 = 16 bits, which is too few. B
// becomes 4 and R = min(32, 24) = 24.
LeafEncoder::LeafEncoder(uint16_t keyLen, uint32_t maxRecno) : keyLen_(keyLen) {
  // D = T = bits of L; B the smallest entry (at least 3 bytes) leaving room
  // for the record numbers; R takes the remaining bits, at most 32.
  dupBits_ = trailBits_ = BitsFor(keyLen);
  // At least one record bit, even when maxRecno is 0.
  const uint8_t need = std::max<uint8_t>(BitsFor(maxRecno), 1);
  entryBytes_ = 3;
  while (8 * entryBytes_ - dupBits_ - trailBits_ < need) ++entryBytes_;
  recBits_ = uint8_t(std::min(32, 8 * entryBytes_ - dupBits_ - trailBits_));
  Reset();
}

void LeafEncoder::Reset() {
  count_ = 0;
  keyBytes_ = 0;
  // With prevStored_ at 0, the first key of each leaf shares no bytes with anything before it.
  prevStored_ = 0;
  prev_.assign(keyLen_, ' ');
  std::memset(area_, 0, sizeof area_);
}

bool LeafEncoder::Add(const char* key, uint32_t recno) {
  size_t stored = keyLen_;
  while (stored > 0 && key[stored - 1] == ' ') --stored;
  // dup never reaches past either stored prefix: a reader that rebuilds the
  // previous key with NULs in place of its blanks must still read it right.
  const size_t limit = std::min(stored, prevStored_);
  size_t dup = 0;
  while (dup < limit && key[dup] == prev_[dup]) ++dup;
  const size_t n = stored - dup;
  // A refused key changes nothing, so the caller can Finish the page. Example with L = 10: after
  // "AB" plus eight blanks (n = 2, trail = 8), "ABC" plus seven blanks shares 2 bytes and stores
  // only "C".
  if ((count_ + 1) * entryBytes_ + keyBytes_ + n > kLeafArea) return false;

  keyBytes_ += n;
  std::memcpy(area_ + kLeafArea - keyBytes_, key + dup, n);
  // recno must be at most the maxRecno given to the constructor, or it would run into the dup
  // bits.
  const uint64_t v = uint64_t(recno) | (uint64_t(dup) << recBits_) |
                     (uint64_t(keyLen_ - stored) << (recBits_ + dupBits_));
  uint8_t* e = area_ + count_ * entryBytes_;
  for (size_t b = 0; b < entryBytes_; ++b) e[b] = uint8_t(v >> (8 * b));
  ++count_;
  prev_.assign(key, keyLen_);
  prevStored_ = stored;
  return true;
}

void LeafEncoder::Finish(uint16_t attr, uint32_t left, uint32_t right, uint8_t* raw) const {
  std::memset(raw, 0, kLeafHeaderSize);
  EncodeLE16(raw, attr);
  EncodeLE16(raw + 2, uint16_t(count_));
  EncodeLE32(raw + 4, left);
  EncodeLE32(raw + 8, right);
  EncodeLE16(raw + 12, uint16_t(kLeafArea - count_ * entryBytes_ - keyBytes_));
  EncodeLE32(raw + 14, uint32_t((uint64_t(1) << recBits_) - 1));
  raw[18] = uint8_t((1u << dupBits_) - 1);
  raw[19] = uint8_t((1u << trailBits_) - 1);
  raw[20] = recBits_;
  raw[21] = dupBits_;
  raw[22] = trailBits_;
  raw[23] = entryBytes_;
  // Copies the whole area: the entries at its start, the key bytes at its end, and zeros from
  // Reset in between.
  std::memcpy(raw + kLeafHeaderSize, area_, kLeafArea);
}

bool EncodeLeaf(const Page& page, uint8_t* raw) {
  // The widths come from the largest record number on the page. A false return means the keys do
  // not fit in one leaf, and raw is left unwritten.
  uint32_t maxRec = 0;
  for (uint32_t r : page.recnos) maxRec = std::max(maxRec, r);
  LeafEncoder enc(page.keyLen, maxRec);
  for (size_t i = 0; i < page.count(); ++i)
    if (!enc.Add(page.key(i), page.recnos[i])) return false;
  enc.Finish(page.attr, page.left, page.right, raw);
  return true;
}

}  // namespace torv::storage::cdx
