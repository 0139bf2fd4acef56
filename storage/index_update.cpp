// Changes to the tree: insert and remove of one entry, the record hook that
// drives them, and what they carry up to the root (splits, emptied pages
// unlinked, parent entries updated). Every change runs under the write lock
// and checks the links around its path before it writes; a new page is
// written before anything points at it. A change that stops half way drops
// the cache here and, through the counter, everywhere else.
#include "storage/index.h"

#include <algorithm>
#include <cstring>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/index_internal.h"

namespace torv::storage {

using cdx::Page;
using index_internal::LowerIdx;

void Index::WritePage(const Page& page) {
  Announce();
  uint8_t raw[cdx::kPageSize];
  if (page.leaf()) {
    if (!cdx::EncodeLeaf(page, raw)) Damaged("internal: leaf does not fit");
  } else {
    cdx::EncodeInterior(page, raw);
  }
  file_->WriteAt(page.offset, raw, cdx::kPageSize);
}

uint32_t Index::AllocatePage() {
  const uint64_t at = (fileSize_ + cdx::kPageSize - 1) / cdx::kPageSize * cdx::kPageSize;
  if (at + cdx::kPageSize > cdx::kNone) throw StorageError::Argument(path(), "write", "index file full");
  fileSize_ = at + cdx::kPageSize;
  return uint32_t(at);
}

void Index::SetRoot(uint32_t offset) {
  Announce();
  uint8_t b[4];
  EncodeLE32(b, offset);
  file_->WriteAt(tagHeader_ + cdx::kHdrRoot, b, 4);
  root_ = offset;
}

std::vector<Page> Index::Split(const Page& page) {
  auto slice = [&](size_t from, size_t to) {
    Page p;
    p.keyLen = keyLen_;
    p.attr = page.attr & ~cdx::kAttrRoot;
    p.keys.assign(page.keys, from * keyLen_, (to - from) * keyLen_);
    p.recnos.assign(page.recnos.begin() + from, page.recnos.begin() + to);
    if (!page.leaf()) p.children.assign(page.children.begin() + from, page.children.begin() + to);
    return p;
  };
  const size_t n = page.count();
  std::vector<Page> pieces;
  if (!page.leaf()) {
    const size_t cap = cdx::InteriorCapacity(keyLen_);
    const size_t parts = (n + cap - 1) / cap;
    for (size_t i = 0, k = 0; k < parts; ++k) {
      const size_t take = (n - i + (parts - k) - 1) / (parts - k);
      pieces.push_back(slice(i, i + take));
      i += take;
    }
    return pieces;
  }
  uint8_t raw[cdx::kPageSize];
  pieces = {slice(0, n / 2), slice(n / 2, n)};
  if (cdx::EncodeLeaf(pieces[0], raw) && cdx::EncodeLeaf(pieces[1], raw)) return pieces;
  // Keys that compress badly apart: fill pages greedily instead.
  pieces.clear();
  uint32_t maxRec = *std::max_element(page.recnos.begin(), page.recnos.end());
  cdx::LeafEncoder enc(keyLen_, maxRec);
  for (size_t i = 0; i < n;) {
    enc.Reset();
    size_t from = i;
    while (i < n && enc.Add(page.key(i), page.recnos[i])) ++i;
    pieces.push_back(slice(from, i));
  }
  return pieces;
}

// The page at path[level] was changed in the cache: write it and carry the
// change up. Neighbours of every page on the path were checked beforehand.
void Index::Rewrite(IndexCursor& path, size_t level, bool lastChanged) {
  for (size_t j = 0; j <= level; ++j) counts_.erase(path.path[j].page);
  Page& p = Mutable(path.path[level].page);
  const uint32_t offset = p.offset;

  if (p.count() == 0) {
    if (level == 0) {
      // An emptied tree is a root leaf without keys.
      p.attr = cdx::kAttrRoot | cdx::kAttrLeaf;
      p.children.clear();
      WritePage(p);
      return;
    }
    const uint32_t left = p.left, right = p.right;
    if (left != cdx::kNone) {
      Page& l = Mutable(left);
      l.right = right;
      WritePage(l);
    }
    if (right != cdx::kNone) {
      Page& r = Mutable(right);
      r.left = left;
      WritePage(r);
    }
    pages_.erase(offset);  // left unused in the file until the next rebuild
    Page& parent = Mutable(path.path[level - 1].page);
    const size_t idx = path.path[level - 1].idx;
    parent.keys.erase(idx * keyLen_, keyLen_);
    parent.recnos.erase(parent.recnos.begin() + idx);
    parent.children.erase(parent.children.begin() + idx);
    Rewrite(path, level - 1, idx == parent.count());
    return;
  }

  uint8_t raw[cdx::kPageSize];
  const bool fits = p.leaf() ? cdx::EncodeLeaf(p, raw) : p.count() <= cdx::InteriorCapacity(keyLen_);
  if (fits) {
    WritePage(p);
    if (level == 0) {
      if (offset != root_) SetRoot(offset);  // after the new root is on disk
      return;
    }
    if (!lastChanged) return;
    Page& parent = Mutable(path.path[level - 1].page);
    const size_t idx = path.path[level - 1].idx;
    std::memcpy(parent.keys.data() + idx * keyLen_, p.key(p.count() - 1), keyLen_);
    parent.recnos[idx] = p.recnos.back();
    Rewrite(path, level - 1, idx + 1 == parent.count());
    return;
  }

  std::vector<Page> pieces = Split(p);
  pieces[0].offset = offset;
  pieces[0].left = p.left;
  for (size_t i = 1; i < pieces.size(); ++i) {
    pieces[i].offset = AllocatePage();
    pieces[i].left = pieces[i - 1].offset;
    pieces[i - 1].right = pieces[i].offset;
  }
  pieces.back().right = p.right;
  // New pages first, so the file never points at a page not yet written.
  for (size_t i = pieces.size(); i-- > 1;) WritePage(pieces[i]);
  if (p.right != cdx::kNone) {
    Page& r = Mutable(p.right);
    r.left = pieces.back().offset;
    WritePage(r);
  }
  WritePage(pieces[0]);

  Page entries;
  entries.keyLen = keyLen_;
  for (const Page& piece : pieces) {
    entries.keys.append(piece.key(piece.count() - 1), keyLen_);
    entries.recnos.push_back(piece.recnos.back());
    entries.children.push_back(piece.offset);
  }
  for (size_t i = 1; i < pieces.size(); ++i)
    pages_[pieces[i].offset] = std::make_unique<Page>(std::move(pieces[i]));
  p = std::move(pieces[0]);

  if (level == 0) {
    // A new root above the pieces; it splits again itself if it overflows.
    const uint32_t rootAt = AllocatePage();
    entries.offset = rootAt;
    entries.attr = cdx::kAttrRoot;
    pages_[rootAt] = std::make_unique<Page>(std::move(entries));
    IndexCursor top;
    top.path.push_back({rootAt, 0});
    Rewrite(top, 0, false);
    return;
  }
  Page& parent = Mutable(path.path[level - 1].page);
  const size_t idx = path.path[level - 1].idx;
  parent.keys.replace(idx * keyLen_, keyLen_, entries.keys);
  parent.recnos.erase(parent.recnos.begin() + idx);
  parent.recnos.insert(parent.recnos.begin() + idx, entries.recnos.begin(), entries.recnos.end());
  parent.children.erase(parent.children.begin() + idx);
  parent.children.insert(parent.children.begin() + idx, entries.children.begin(), entries.children.end());
  Rewrite(path, level - 1, idx + entries.count() == parent.count());
}

// Before anything is written: the root is a root, and the neighbours of
// every page on the path link back to it, so a change never writes through
// a damaged pointer.
void Index::CheckPathLinks(const IndexCursor& path) {
  const Page& root = PageAt(path.path.front().page);
  if (!root.root() || root.left != cdx::kNone || root.right != cdx::kNone)
    Damaged("root page " + std::to_string(root.offset) + " is not marked as the root");
  for (const auto& step : path.path) {
    const Page& p = PageAt(step.page);
    if (p.left != cdx::kNone && PageAt(p.left).right != p.offset)
      Damaged("left neighbour of page " + std::to_string(p.offset) + " does not link back");
    if (p.right != cdx::kNone && PageAt(p.right).left != p.offset)
      Damaged("right neighbour of page " + std::to_string(p.offset) + " does not link back");
  }
}

// The path to where (key, recno) is or belongs. With forInsert, a target
// beyond every key goes into the last leaf; otherwise the path is empty.
bool Index::PathTo(const std::string& key, uint32_t recno, bool forInsert, IndexCursor* c) {
  c->path.clear();
  const Page* p = &PageAt(root_);
  Bound lower;
  while (!p->leaf()) {
    size_t i = LowerIdx(*p, key.data(), keyLen_, recno);
    if (i == p->count()) {
      if (!forInsert) return false;
      i = p->count() - 1;
    }
    c->path.push_back({p->offset, uint32_t(i)});
    Bound next = i > 0 ? Bound{p->key(i - 1), p->recnos[i - 1]} : lower;
    p = &ChildOf(*p, i, next, c->path.size());
    lower = next;
  }
  const size_t i = LowerIdx(*p, key.data(), keyLen_, recno);
  c->path.push_back({p->offset, uint32_t(i)});
  return i < p->count() && cdx::CompareEntry(p->key(i), p->recnos[i], key.data(), recno, keyLen_) == 0;
}

// Runs one change under the write lock; the counter advances when it wrote.
template <typename F>
void Index::Change(F&& change) {
  BeginWrite();
  bool changed = false;
  try {
    changed = change();
  } catch (...) {
    // A write that stopped half way leaves the cache unknown: drop it, and
    // make every other user drop theirs.
    DropCache();
    try {
      EndWrite(true);
    } catch (...) {
    }
    throw;
  }
  if (changed) ++generation_;
  EndWrite(changed);
}

void Index::Insert(const std::string& key, uint32_t recno) {
  if (key.size() != keyLen_) throw StorageError::Argument(path(), "write", "key of the wrong length");
  Change([&] {
    IndexCursor c;
    if (PathTo(key, recno, true, &c)) return false;
    CheckPathLinks(c);
    Page& leaf = Mutable(c.path.back().page);
    const size_t i = c.path.back().idx;
    const bool last = i == leaf.count();
    leaf.keys.insert(i * keyLen_, key);
    leaf.recnos.insert(leaf.recnos.begin() + i, recno);
    Rewrite(c, c.path.size() - 1, last);
    return true;
  });
}

void Index::Remove(const std::string& key, uint32_t recno) {
  if (key.size() != keyLen_) throw StorageError::Argument(path(), "write", "key of the wrong length");
  Change([&] {
    IndexCursor c;
    if (!PathTo(key, recno, false, &c)) return false;
    CheckPathLinks(c);
    Page& leaf = Mutable(c.path.back().page);
    const size_t i = c.path.back().idx;
    leaf.keys.erase(i * keyLen_, keyLen_);
    leaf.recnos.erase(leaf.recnos.begin() + i);
    Rewrite(c, c.path.size() - 1, i == leaf.count());
    return true;
  });
}

void Index::OnRecordWrite(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord) {
  std::string oldKey, newKey;
  const bool had = oldRecord && KeyOf(oldRecord, &oldKey);
  const bool has = KeyOf(newRecord, &newKey);
  if (had == has && (!had || oldKey == newKey)) return;
  // Both halves under one lock, so no reader sees the record twice or not at all.
  BeginWrite();
  try {
    if (had) Remove(oldKey, recno);
    if (has) Insert(newKey, recno);
  } catch (...) {
    EndWrite(true);
    throw;
  }
  EndWrite(true);
}

}  // namespace torv::storage
