// Building a fresh index file over a table: every admitted record's key is
// read in one sequential pass, sorted (ties in record number order, so equal
// keys keep their records ascending), and handed to cdx::BuildImage. The
// file appears whole or not at all.
#include "storage/index.h"

#include <algorithm>
#include <cstring>

#include "storage/cdx_build.h"
#include "storage/cdx_header.h"
#include "storage/error.h"
#include "storage/index_internal.h"

namespace torv::storage {

using index_internal::BaseTagName;

void Index::Create(const std::string& path, Table& table, const std::string& tagName,
                   const std::string& keyText, const std::string& forText,
                   const std::function<bool(uint32_t recno)>& keep) {
  std::string err;
  auto key = KeyExpr::Compile(keyText, table.fields(), &err);
  auto cond = key ? ForCondition::Compile(forText, &err) : nullptr;
  if (!key || !cond) throw StorageError::Argument(path, "index", err);
  if (!cdx::ExpressionsFit(keyText, forText))
    throw StorageError::Argument(path, "index", "key and condition texts are too long");
  const uint16_t L = key->width();

  // One sequential pass over the records, in large reads.
  table.Flush();
  const uint32_t n = table.RecordCount();
  const size_t recLen = table.recordLength();
  const size_t perChunk = std::max<size_t>(1, (size_t(4) << 20) / recLen);
  // Room for every record's key up front: growing by doubling would hold
  // the old and the new buffer at once. Pages never written stay unused.
  std::string keys;
  keys.reserve(size_t(n) * L);
  std::vector<uint32_t> recnos;
  recnos.reserve(n);
  std::vector<uint8_t> chunk(perChunk * recLen);
  for (uint32_t first = 1; first <= n; first += uint32_t(perChunk)) {
    const size_t want = std::min<size_t>(perChunk, n - first + 1);
    const size_t got = table.file().ReadAt(table.headerLength() + uint64_t(first - 1) * recLen,
                                           chunk.data(), want * recLen);
    if (got < want * recLen) throw StorageError::Corrupt(table.path(), "records end before the count");
    for (size_t i = 0; i < want; ++i) {
      const uint8_t* rec = chunk.data() + i * recLen;
      if (!cond->Evaluate(rec)) continue;
      if (keep && !keep(first + uint32_t(i))) continue;
      keys.resize(keys.size() + L);
      key->Evaluate(rec, keys.data() + keys.size() - L);
      recnos.push_back(first + uint32_t(i));
    }
  }
  chunk = {};

  // Sort on the key positions that differ at all between the keys (constant
  // blanks and shared prefixes do not decide anything); the first sixteen of
  // them, packed into two integers, usually settle every comparison. Ties
  // fall back to the rest of the key and then to the record number (the
  // input order).
  const size_t count = recnos.size();
  std::vector<uint16_t> vary;
  if (count > 1) {
    std::vector<uint8_t> diff(L, 0);
    const auto* k0 = reinterpret_cast<const uint8_t*>(keys.data());
    for (size_t i = 1; i < count; ++i) {
      const uint8_t* k = k0 + i * L;
      for (size_t p = 0; p < L; ++p) diff[p] |= uint8_t(k[p] ^ k0[p]);
    }
    for (uint16_t p = 0; p < L; ++p)
      if (diff[p]) vary.push_back(p);
  }
  struct Item {
    uint64_t hi, lo;
    uint32_t idx;
  };
  std::vector<Item> items(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto* k = reinterpret_cast<const uint8_t*>(keys.data()) + size_t(i) * L;
    uint64_t w[2] = {0, 0};
    for (size_t j = 0; j < 16; ++j) w[j / 8] = (w[j / 8] << 8) | (j < vary.size() ? k[vary[j]] : 0);
    items[i] = {w[0], w[1], i};
  }
  const size_t restAt = vary.size() > 16 ? vary[16] : L;
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (restAt < L) {
      int c = std::memcmp(keys.data() + size_t(a.idx) * L + restAt, keys.data() + size_t(b.idx) * L + restAt,
                          L - restAt);
      if (c != 0) return c < 0;
    }
    return a.idx < b.idx;
  });
  // Into sorted order in place, one cycle of the permutation at a time, so
  // no second copy of the keys is ever held.
  std::vector<uint32_t> from(count);
  for (size_t i = 0; i < count; ++i) from[i] = items[i].idx;
  items = {};
  std::string held(L, '\0');
  for (size_t start = 0; start < count; ++start) {
    if (from[start] == start) continue;
    std::memcpy(held.data(), keys.data() + start * L, L);
    const uint32_t heldRecno = recnos[start];
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      std::memcpy(keys.data() + at * L, keys.data() + next * L, L);
      recnos[at] = recnos[next];
      from[at] = uint32_t(at);
      at = next;
    }
    std::memcpy(keys.data() + at * L, held.data(), L);
    recnos[at] = heldRecno;
    from[at] = uint32_t(at);
  }
  from = {};

  cdx::Header tag;
  tag.keyLen = L;
  tag.options = cdx::kOptCompact | cdx::kOptCompound | (forText.empty() ? 0 : cdx::kOptFor);
  tag.keyText = keyText;
  tag.forText = forText;
  const std::string image = cdx::BuildImage(tagName.empty() ? BaseTagName(path) : tagName, tag,
                                            keys.data(), recnos.data(), recnos.size(), n);
  // Whole or not at all: a crash mid-build leaves the index file missing,
  // which the start-up check answers with a rebuild.
  File::CreateWhole(path, ShareMode::kExclusive, image.data(), image.size());
}

}  // namespace torv::storage
