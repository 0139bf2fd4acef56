/*
 * Writes a whole one-tag compact index into a string, from keys that are already sorted.
 * BuildLeaves packs the keys into compressed leaves laid end to end from kFirstTagPage.
 * BuildInterior then turns each Level into the level above it until only one page is left. The
 * header blocks in front of the tree stay zeroed until the tree is done, because the tag header
 * needs the root offset.
 */
#include "storage/cdx_build.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "storage/cdx_page.h"
#include "storage/coding.h"

namespace torv::storage::cdx {

namespace {

// The last entry of every page of a level: what the level above indexes.
struct Level {
  // Entry i of keys (keyLen bytes per entry), recnos and pages all describe the same page.
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> pages;
};

// Appends one zeroed page and returns a pointer into it. Each page is encoded before the next
// NewPage call, so the pointer is never used after the string grows again.
uint8_t* NewPage(std::string* image) {
  image->resize(image->size() + kPageSize, '\0');
  return reinterpret_cast<uint8_t*>(image->data() + image->size() - kPageSize);
}

uint32_t Here(const std::string& image) { return uint32_t(image.size()); }

Level BuildLeaves(std::string* image, uint16_t keyLen, const char* keys, const uint32_t* recnos,
                  size_t count, uint32_t maxRecno) {
  Level up;
  LeafEncoder enc(keyLen, maxRecno);
  size_t i = 0;
  uint32_t left = kNone;
  // With zero keys the loop still writes one empty leaf, flagged both leaf and root. It adds no
  // key to the level above, and BuildImage makes it the tag root.
  do {
    enc.Reset();
    while (i < count && enc.Add(keys + i * keyLen, recnos[i])) ++i;
    const uint32_t at = Here(*image);
    const bool last = i == count;
    const uint16_t attr = kAttrLeaf | ((last && left == kNone) ? kAttrRoot : 0);
    enc.Finish(attr, left, last ? kNone : at + kPageSize, NewPage(image));
    if (enc.count() > 0) {
      up.keys.append(keys + (i - 1) * keyLen, keyLen);
      up.recnos.push_back(recnos[i - 1]);
    }
    up.pages.push_back(at);
    left = at;
  } while (i < count);
  return up;
}

Level BuildInterior(std::string* image, uint16_t keyLen, const Level& below) {
  Level up;
  const size_t cap = InteriorCapacity(keyLen);
  const size_t n = below.pages.size();
  const size_t pages = (n + cap - 1) / cap;
  uint32_t left = kNone;
  Page p;
  p.keyLen = keyLen;
  for (size_t pg = 0, i = 0; pg < pages; ++pg) {
    // Spread the entries evenly so no page is left nearly empty.
    const size_t take = (n - i) / (pages - pg) + ((n - i) % (pages - pg) ? 1 : 0);
    const uint32_t at = Here(*image);
    p.attr = pages == 1 ? kAttrRoot : 0;
    p.left = left;
    p.right = pg + 1 == pages ? kNone : at + kPageSize;
    p.keys.assign(below.keys, i * keyLen, take * keyLen);
    p.recnos.assign(below.recnos.begin() + i, below.recnos.begin() + i + take);
    p.children.assign(below.pages.begin() + i, below.pages.begin() + i + take);
    EncodeInterior(p, NewPage(image));
    i += take;
    up.keys.append(p.key(take - 1), keyLen);
    up.recnos.push_back(p.recnos.back());
    up.pages.push_back(at);
    left = at;
  }
  return up;
}

}  // namespace

std::string BuildImage(const std::string& tagName, const Header& tag, const char* keys,
                       const uint32_t* recnos, size_t count, uint32_t maxRecno) {
  // Room up front for leaves of uncompressed keys and the levels above them
  // (a bound, so the image is never copied as it grows; what compression
  // saves is never touched).
  const size_t leaves = count * (size_t(tag.keyLen) + 8) / kLeafArea + 1;
  std::string image;
  // Example: 1000 keys of 10 bytes give 18000 / 488 + 1 = 37 leaves, so 2560 + (37 + 9 + 8) * 512
  // = 30208 bytes are reserved.
  image.reserve(kFirstTagPage + (leaves + leaves / 4 + 8) * size_t(kPageSize));
  image.resize(kFirstTagPage, '\0');
  Level level = BuildLeaves(&image, tag.keyLen, keys, recnos, count, maxRecno);
  while (level.pages.size() > 1) level = BuildInterior(&image, tag.keyLen, level);

  // The headers are written only now, into the zeroed space before the first tag page; the image
  // no longer grows, so the raw pointers stay valid.
  Header dir;
  dir.root = kDirRootOffset;
  dir.keyLen = kTagNameLength;
  dir.options = kOptCompact | kOptCompound | kOptDirectory;
  EncodeHeader(dir, reinterpret_cast<uint8_t*>(image.data() + kDirHeaderOffset));

  // The directory key is the tag name in upper case, cut to 10 bytes and padded with blanks. Its
  // record number is the tag header's offset, which also sizes the directory leaf's entries.
  std::string name = AsciiUpper(tagName.substr(0, std::min<size_t>(tagName.size(), kTagNameLength)));
  name.resize(kTagNameLength, ' ');
  LeafEncoder enc(kTagNameLength, kTagHeaderOffset);
  enc.Add(name.data(), kTagHeaderOffset);
  enc.Finish(kAttrLeaf | kAttrRoot, kNone, kNone,
             reinterpret_cast<uint8_t*>(image.data() + kDirRootOffset));

  Header t = tag;
  // The single page of the last level is the root.
  t.root = level.pages.front();
  t.counter = 0;
  EncodeHeader(t, reinterpret_cast<uint8_t*>(image.data() + kTagHeaderOffset));
  return image;
}

}  // namespace torv::storage::cdx
