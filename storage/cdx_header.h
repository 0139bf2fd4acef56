// The 1024-byte header of a compact index (layout in cdx_format.h), for the
// tag directory and the tag alike.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cdx_format.h"

namespace torv::storage::cdx {

struct Header {
  uint32_t root = kNone;
  uint32_t counter = 0;
  uint16_t keyLen = 0;
  uint8_t options = 0;
  std::string keyText;
  std::string forText;
};

// Decodes and checks a header. Returns an empty string on success, else what
// is wrong.
std::string DecodeHeader(const uint8_t* raw, Header* out);
// Writes a header; the texts with their NULs must fit the 512-byte pool
// (ExpressionsFit).
void EncodeHeader(const Header& h, uint8_t* raw);
bool ExpressionsFit(const std::string& keyText, const std::string& forText);

}  // namespace torv::storage::cdx
