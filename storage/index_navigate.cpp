// Reading the tree in order: seeking to a target, stepping a cursor, the
// walk over every entry, and key numbers (Rank, SeekRank, KeyCount) from the
// subtree counts cached next to the pages. The public calls take the read
// lock themselves; a cursor is good only while its generation matches the
// index's.
#include "storage/index.h"

#include <algorithm>
#include <cstring>

#include "storage/coding.h"
#include "storage/index_internal.h"

namespace torv::storage {

using cdx::Page;
using index_internal::LowerIdx;

uint64_t Index::Count(const Page& page, Bound lower, size_t depth) {
  if (page.leaf()) return page.count();
  auto it = counts_.find(page.offset);
  if (it != counts_.end()) return it->second;
  if (std::optional<uint64_t> leaves = LeafChildrenCount(page)) return counts_[page.offset] = *leaves;
  uint64_t n = 0;
  for (size_t j = 0; j < page.count(); ++j) {
    Bound lb = j > 0 ? Bound{page.key(j - 1), page.recnos[j - 1]} : lower;
    n += Count(ChildOf(page, j, lb, depth + 1), lb, depth + 1);
  }
  counts_[page.offset] = n;
  return n;
}

// Counting the keys of a big index would otherwise decode every leaf. The
// children of the level above the leaves are read as page headers only,
// in one read when they lie together (as a bulk build lays them out): their
// key counts are all a count needs. Full checks happen when a leaf is
// visited. nullopt when the children are interior pages.
std::optional<uint64_t> Index::LeafChildrenCount(const Page& page) {
  const auto [lo, hi] = std::minmax_element(page.children.begin(), page.children.end());
  const uint64_t span = uint64_t(*hi) - *lo + cdx::kPageSize;
  std::vector<uint8_t> run;
  if (span <= uint64_t(4) * cdx::kPageSize * page.count() && *hi + uint64_t(cdx::kPageSize) <= fileSize_) {
    run.resize(span);
    if (file_->ReadAt(*lo, run.data(), span) != span) Damaged("file too short");
  }
  uint64_t n = 0;
  for (uint32_t child : page.children) {
    auto cached = pages_.find(child);
    if (cached != pages_.end()) {
      if (!cached->second->leaf()) return std::nullopt;
      n += cached->second->count();
      continue;
    }
    if (child % cdx::kPageSize != 0 || child < cdx::kHeaderSize || child + uint64_t(cdx::kPageSize) > fileSize_)
      Damaged("page pointer " + std::to_string(child) + " is not a page of the file");
    uint8_t head[4];
    if (run.empty()) {
      if (file_->ReadAt(child, head, sizeof head) != sizeof head) Damaged("file too short");
    } else {
      std::memcpy(head, run.data() + (child - *lo), sizeof head);
    }
    const uint16_t attr = DecodeLE16(head), keys = DecodeLE16(head + 2);
    if (!(attr & cdx::kAttrLeaf)) return std::nullopt;
    if (attr > (cdx::kAttrLeaf | cdx::kAttrRoot) || (attr & cdx::kAttrRoot) || keys == 0 ||
        keys > cdx::kLeafArea / 3)
      Damaged("leaf " + std::to_string(child) + " has an impossible header");
    n += keys;
  }
  return n;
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
      n += Count(ChildOf(*p, j, lb, depth + 1), lb, depth + 1);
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
  if (n >= Count(*p, {}, 0)) return false;
  Bound lower;
  while (!p->leaf()) {
    size_t j = 0;
    const Page* child = nullptr;
    Bound lb;
    for (; j < p->count(); ++j) {
      lb = j > 0 ? Bound{p->key(j - 1), p->recnos[j - 1]} : lower;
      child = &ChildOf(*p, j, lb, c->path.size() + 1);
      const uint64_t cnt = Count(*child, lb, c->path.size() + 1);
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
  return Count(PageAt(root_), {}, 0);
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
