// Helpers shared by the files of the index (index*.cpp) and by nothing
// else: where a target falls on a page, and the tag name a file implies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "storage/cdx_format.h"
#include "storage/cdx_page.h"
#include "storage/coding.h"

namespace torv::storage::index_internal {

// No valid tree of 512-byte pages over 2^32 records is this deep.
inline constexpr size_t kMaxDepth = 48;

inline int CompareTarget(const char* key, uint32_t recno, const char* t, size_t len, uint64_t trec) {
  int c = std::memcmp(key, t, len);
  if (c != 0) return c;
  return recno < trec ? -1 : (recno > trec ? 1 : 0);
}

// First entry of the page that is not below the target.
inline size_t LowerIdx(const cdx::Page& p, const char* t, size_t len, uint64_t trec) {
  size_t lo = 0, hi = p.count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareTarget(p.key(mid), p.recnos[mid], t, len, trec) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

inline std::string BaseTagName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.'));
  base.resize(std::min(base.size(), size_t(cdx::kTagNameLength)));
  return AsciiUpper(base);
}

}  // namespace torv::storage::index_internal
