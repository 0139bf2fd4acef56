// Bulk build of an index file: sorted keys in, the complete file image out.
// Leaves are filled left to right from the first tag page, then each
// interior level is built from the last entry of every page below it, up to
// a single root.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cdx_header.h"

namespace torv::storage::cdx {

// keys holds count keys of tag.keyLen bytes, ascending by (key, recno);
// maxRecno sizes the leaf entries. tagName is at most 10 characters.
std::string BuildImage(const std::string& tagName, const Header& tag, const char* keys,
                       const uint32_t* recnos, size_t count, uint32_t maxRecno);

}  // namespace torv::storage::cdx
