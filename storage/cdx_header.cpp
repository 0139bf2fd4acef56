/*
 * Converts the 1024-byte index header between bytes and a Header. DecodeHeader checks the key
 * length, the compact option, the root alignment and the sort order. It finds the two expressions
 * by their NULs, not by the stored pool positions, and may leave out partly filled when it fails.
 * EncodeHeader always writes "no free page" and signature 1.
 */
#include "storage/cdx_header.h"

#include <cstring>

#include "storage/coding.h"

namespace torv::storage::cdx {

std::string DecodeHeader(const uint8_t* raw, Header* out) {
  out->root = DecodeLE32(raw + kHdrRoot);
  out->counter = DecodeBE32(raw + kHdrCounter);
  out->keyLen = DecodeLE16(raw + kHdrKeyLength);
  out->options = raw[kHdrOptions];
  if (out->keyLen < 1 || out->keyLen > kMaxKeyLength) return "key length out of range";
  if (!(out->options & kOptCompact)) return "not a compact index";
  if (out->root == kNone || out->root % kPageSize != 0 || out->root < kHeaderSize)
    return "root pointer is not a page";
  if (DecodeLE16(raw + kHdrSortOrder) != 0) return "descending order is not supported";
  // The pool holds the key text, NUL, the FOR text, NUL; both are read up to
  // their NUL, and a pool without them is damage, not an empty expression.
  const char* pool = reinterpret_cast<const char*>(raw + kHdrPool);
  const void* nul = std::memchr(pool, 0, kPoolSize);
  if (!nul) return "expression pool lacks the NUL after the key text";
  const size_t keyEnd = static_cast<const char*>(nul) - pool;
  out->keyText.assign(pool, keyEnd);
  // A key text that takes up the whole pool leaves zero bytes to search, so that case fails here
  // too.
  const void* nul2 = std::memchr(pool + keyEnd + 1, 0, kPoolSize - keyEnd - 1);
  if (!nul2) return "expression pool lacks the NUL after the FOR text";
  out->forText.assign(pool + keyEnd + 1, static_cast<const char*>(nul2) - (pool + keyEnd + 1));
  return {};
}

bool ExpressionsFit(const std::string& keyText, const std::string& forText) {
  // Two NUL bytes follow the texts: for example, texts of 300 and 210 bytes fill exactly 512. A
  // NUL inside a text would end it early when it is decoded.
  return keyText.size() + forText.size() + 2 <= kPoolSize &&
         keyText.find('\0') == std::string::npos && forText.find('\0') == std::string::npos;
}

void EncodeHeader(const Header& h, uint8_t* raw) {
  // Zeroing first supplies the NUL after each text, sort order 0 and the unused pool bytes.
  std::memset(raw, 0, kHeaderSize);
  EncodeLE32(raw + kHdrRoot, h.root);
  EncodeLE32(raw + kHdrFree, kNone);
  EncodeBE32(raw + kHdrCounter, h.counter);
  EncodeLE16(raw + kHdrKeyLength, h.keyLen);
  raw[kHdrOptions] = h.options;
  raw[kHdrSignature] = 1;
  // The key text starts at 0, so its pool length with its NUL is also where the FOR text starts: a
  // key text of "NAME" gives 5 for both.
  const uint16_t keyPool = uint16_t(h.keyText.size() + 1);
  EncodeLE16(raw + kHdrForPos, keyPool);
  EncodeLE16(raw + kHdrForLen, uint16_t(h.forText.size() + 1));
  EncodeLE16(raw + kHdrKeyPos, 0);
  EncodeLE16(raw + kHdrKeyLen, keyPool);
  std::memcpy(raw + kHdrPool, h.keyText.data(), h.keyText.size());
  std::memcpy(raw + kHdrPool + keyPool, h.forText.data(), h.forText.size());
}

}  // namespace torv::storage::cdx
