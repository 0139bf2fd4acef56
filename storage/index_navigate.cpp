// Reading the tree in order: seeking to a target, stepping a cursor, the
// walk over every entry, and key numbers (Rank, SeekRank, KeyCount) from the
// subtree counts cached next to the pages. The public calls take the read
// lock themselves; a cursor is good only while its generation matches the
// index's.
#include "storage/index.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "storage/coding.h"
#include "storage/index_internal.h"

namespace torv::storage {

using cdx::Page;
using index_internal::kMaxDepth;
using index_internal::LowerIdx;

// Counting the keys of a big index would otherwise decode every page of it.
// Below a page whose count is not known, pages are read raw through a few
// windows of the file, since a bulk build lays each level out in key order,
// and only their headers and child pointers are read: that is all a count
// needs. Their keys are checked when a walk or a seek visits them. The
// windows live for one count, under the read lock that covers it.
class Index::RawPages {
 public:
  RawPages(File& file, uint64_t fileSize) : file_(file), fileSize_(fileSize) {}

  // The page at `offset` (a checked page pointer); nullptr when the file
  // ends before it does.
  const uint8_t* At(uint32_t offset) {
    Window* victim = &windows_[0];
    for (Window& w : windows_) {
      if (offset >= w.start && offset + uint64_t(cdx::kPageSize) <= w.start + w.bytes.size()) {
        w.used = ++tick_;
        return w.bytes.data() + (offset - w.start);
      }
      if (w.used < victim->used) victim = &w;
    }
    const size_t want = size_t(std::min<uint64_t>(kWindowBytes, fileSize_ - offset));
    victim->bytes.resize(want);
    const size_t got = file_.ReadAt(offset, victim->bytes.data(), want);
    victim->bytes.resize(got);
    victim->start = offset;
    victim->used = ++tick_;
    return got >= cdx::kPageSize ? victim->bytes.data() : nullptr;
  }

 private:
  // One window per level of a tree of long keys keeps each level's reads
  // sequential during the descent.
  static constexpr size_t kWindows = 12;
  static constexpr size_t kWindowBytes = size_t(32) << 10;
  struct Window {
    uint64_t start = 0;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  File& file_;
  uint64_t fileSize_;
  uint64_t tick_ = 0;
  std::array<Window, kWindows> windows_;
};

uint64_t Index::Count(const Page& page, size_t depth) {
  if (page.leaf()) return page.count();
  auto it = counts_.find(page.offset);
  if (it != counts_.end()) return it->second;
  RawPages raw(*file_, fileSize_);
  const uint64_t n = CountBelow(page.children.data(), page.count(), depth + 1, raw);
  counts_[page.offset] = n;
  return n;
}

uint64_t Index::CountBelow(const uint32_t* children, size_t n, size_t depth, RawPages& raw) {
  if (depth > kMaxDepth) Damaged("page pointers form a cycle");
  uint64_t total = 0;
  for (size_t j = 0; j < n; ++j) {
    const uint32_t child = children[j];
    if (auto it = counts_.find(child); it != counts_.end()) {
      total += it->second;
      continue;
    }
    if (auto it = pages_.find(child); it != pages_.end()) {
      const Page& p = *it->second;
      if (p.leaf()) {
        total += p.count();
        continue;
      }
      const uint64_t below = CountBelow(p.children.data(), p.count(), depth + 1, raw);
      counts_[child] = below;
      total += below;
      continue;
    }
    CheckPagePointer(child);
    const uint8_t* p = raw.At(child);
    if (!p) Damaged("file too short");
    const uint16_t attr = DecodeLE16(p), keys = DecodeLE16(p + 2);
    const bool leaf = attr & cdx::kAttrLeaf;
    if (attr > (cdx::kAttrLeaf | cdx::kAttrRoot) || (attr & cdx::kAttrRoot) || keys == 0 ||
        keys > (leaf ? cdx::kLeafArea / 3 : cdx::InteriorCapacity(keyLen_)))
      Damaged("page " + std::to_string(child) + " has an impossible header");
    if (leaf) {
      total += keys;
      continue;
    }
    // Copied out: the descent may move the window under `p`.
    std::array<uint32_t, cdx::kInteriorArea / 8> below;  // InteriorCapacity bounds keys
    for (size_t i = 0; i < keys; ++i)
      below[i] = DecodeBE32(p + cdx::kPageHeaderSize + i * (keyLen_ + 8u) + keyLen_ + 4);
    const uint64_t sub = CountBelow(below.data(), keys, depth + 1, raw);
    counts_[child] = sub;
    total += sub;
  }
  return total;
}

// From the page at the end of the path, with its entry chosen, down to the
// first (or last) entry of the leftmost (or rightmost) leaf below it.
void Index::DescendEdge(IndexCursor* c, bool last) {
  for (;;) {
    const size_t level = c->path.size() - 1;
    const Page& p = PageAt(c->path[level].page);
    if (p.leaf()) return;
    const Page& ch = ChildOf(p, c->path[level].idx, LowerBoundAt(*c, level + 1), level + 1);
    c->path.push_back({ch.offset, last ? uint32_t(ch.count() - 1) : 0});
  }
}

bool Index::SeekGE(const char* key, size_t len, uint64_t recno, IndexCursor* c) {
  ReadLock lock(*this);
  len = std::min<size_t>(len, keyLen_);
  c->generation = generation_;
  c->path.clear();
  const Page* p = &PageAt(root_);
  Bound lower;
  while (!p->leaf()) {
    const size_t i = LowerIdx(*p, key, len, recno);
    if (i == p->count()) break;
    c->path.push_back({p->offset, uint32_t(i)});
    Bound next = i > 0 ? Bound{p->key(i - 1), p->recnos[i - 1]} : lower;
    p = &ChildOf(*p, i, next, c->path.size());
    lower = next;
  }
  const size_t i = p->leaf() ? LowerIdx(*p, key, len, recno) : p->count();
  if (i == p->count()) {
    c->path.clear();
    return false;
  }
  c->path.push_back({p->offset, uint32_t(i)});
  return true;
}

bool Index::Last(IndexCursor* c) {
  ReadLock lock(*this);
  c->generation = generation_;
  c->path.clear();
  const Page& root = PageAt(root_);
  if (root.count() == 0) return false;
  c->path.push_back({root_, uint32_t(root.count() - 1)});
  DescendEdge(c, true);
  return true;
}

bool Index::Next(IndexCursor* c) {
  ReadLock lock(*this);
  if (c->path.empty()) return false;
  if (c->path.back().idx + 1 < PageAt(c->path.back().page).count()) {
    ++c->path.back().idx;
    return true;
  }
  for (size_t level = c->path.size() - 1; level-- > 0;) {
    if (c->path[level].idx + 1 < PageAt(c->path[level].page).count()) {
      ++c->path[level].idx;
      c->path.resize(level + 1);
      DescendEdge(c, false);
      return true;
    }
  }
  c->path.clear();
  return false;
}

bool Index::Prev(IndexCursor* c) {
  ReadLock lock(*this);
  if (c->path.empty()) return false;
  if (c->path.back().idx > 0) {
    --c->path.back().idx;
    return true;
  }
  for (size_t level = c->path.size() - 1; level-- > 0;) {
    if (c->path[level].idx > 0) {
      --c->path[level].idx;
      c->path.resize(level + 1);
      DescendEdge(c, true);
      return true;
    }
  }
  c->path.clear();
  return false;
}

void Index::Entry(const IndexCursor& c, std::string* key, uint32_t* recno) {
  const Page& p = PageAt(c.path.back().page);
  key->assign(p.key(c.path.back().idx), keyLen_);
  *recno = p.recnos[c.path.back().idx];
}

uint64_t Index::Rank(const char* key, size_t len, uint64_t recno) {
  ReadLock lock(*this);
  len = std::min<size_t>(len, keyLen_);
  uint64_t n = 0;
  const Page* p = &PageAt(root_);
  Bound lower;
  size_t depth = 0;
  while (!p->leaf()) {
    const size_t i = LowerIdx(*p, key, len, recno);
    for (size_t j = 0; j < i; ++j) {
      Bound lb = j > 0 ? Bound{p->key(j - 1), p->recnos[j - 1]} : lower;
      n += Count(ChildOf(*p, j, lb, depth + 1), depth + 1);
    }
    if (i == p->count()) return n;
    Bound next = i > 0 ? Bound{p->key(i - 1), p->recnos[i - 1]} : lower;
    p = &ChildOf(*p, i, next, ++depth);
    lower = next;
  }
  return n + LowerIdx(*p, key, len, recno);
}

bool Index::SeekRank(uint64_t n, IndexCursor* c) {
  ReadLock lock(*this);
  c->generation = generation_;
  c->path.clear();
  const Page* p = &PageAt(root_);
  if (n >= Count(*p, 0)) return false;
  Bound lower;
  while (!p->leaf()) {
    size_t j = 0;
    const Page* child = nullptr;
    Bound lb;
    for (; j < p->count(); ++j) {
      lb = j > 0 ? Bound{p->key(j - 1), p->recnos[j - 1]} : lower;
      child = &ChildOf(*p, j, lb, c->path.size() + 1);
      const uint64_t cnt = Count(*child, c->path.size() + 1);
      if (n < cnt) break;
      n -= cnt;
    }
    if (j == p->count()) Damaged("key counts disagree");
    c->path.push_back({p->offset, uint32_t(j)});
    p = child;
    lower = lb;
  }
  c->path.push_back({p->offset, uint32_t(n)});
  return true;
}

uint64_t Index::KeyCount() {
  ReadLock lock(*this);
  return Count(PageAt(root_), 0);
}

void Index::Walk(const std::function<void(const char*, uint32_t)>& visit) {
  ReadLock lock(*this);
  IndexCursor c;
  for (bool ok = First(&c); ok; ok = Next(&c)) {
    const Page& p = PageAt(c.path.back().page);
    visit(p.key(c.path.back().idx), p.recnos[c.path.back().idx]);
  }
}

}  // namespace torv::storage
