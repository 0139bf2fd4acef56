#include "storage/index.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "storage/cdx_build.h"
#include "storage/cdx_header.h"
#include "storage/coding.h"
#include "storage/error.h"
#include "storage/locks.h"

namespace torv::storage {

using cdx::Page;

namespace {

// Beyond this many decoded bytes the cache is dropped at the next lock.
constexpr size_t kCacheBudget = size_t(256) << 20;
// No valid tree of 512-byte pages over 2^32 records is this deep.
constexpr size_t kMaxDepth = 48;

int CompareTarget(const char* key, uint32_t recno, const char* t, size_t len, uint64_t trec) {
  int c = std::memcmp(key, t, len);
  if (c != 0) return c;
  return recno < trec ? -1 : (recno > trec ? 1 : 0);
}

// First entry of the page that is not below the target.
size_t LowerIdx(const Page& p, const char* t, size_t len, uint64_t trec) {
  size_t lo = 0, hi = p.count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareTarget(p.key(mid), p.recnos[mid], t, len, trec) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::string BaseTagName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.'));
  base.resize(std::min(base.size(), size_t(cdx::kTagNameLength)));
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

std::string Trimmed(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creating and opening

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
  std::string keys;
  std::vector<uint32_t> recnos;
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
  std::string sortedKeys(keys.size(), '\0');
  std::vector<uint32_t> sortedRecnos(recnos.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::memcpy(sortedKeys.data() + i * L, keys.data() + size_t(items[i].idx) * L, L);
    sortedRecnos[i] = recnos[items[i].idx];
  }
  keys.clear();
  keys.shrink_to_fit();

  cdx::Header tag;
  tag.keyLen = L;
  tag.options = cdx::kOptCompact | cdx::kOptCompound | (forText.empty() ? 0 : cdx::kOptFor);
  tag.keyText = keyText;
  tag.forText = forText;
  const std::string image = cdx::BuildImage(tagName.empty() ? BaseTagName(path) : tagName, tag,
                                            sortedKeys.data(), sortedRecnos.data(),
                                            sortedRecnos.size(), n);
  // Whole or not at all: a crash mid-build leaves the index file missing,
  // which the start-up check answers with a rebuild.
  File::CreateWhole(path, ShareMode::kExclusive, image.data(), image.size());
}

std::unique_ptr<Index> Index::Open(const std::string& path, Table& table) {
  auto file = File::Open(path, table.share(), table.readOnly());
  std::unique_ptr<Index> ix(new Index(std::move(file), table));
  if (ix->file_->share() == ShareMode::kShared) {
    // Under a read lock: a writer advances the counter before it writes its
    // pages, so a header read halfway through a write would pass for current.
    const uint64_t byte = kIndexLockBase + 1 + ix->rng_() % kIndexReadLockSlots;
    ix->file_->Lock(byte, 1, LockKind::kShared);
    try {
      ix->Load();
    } catch (...) {
      ix->file_->Unlock(byte, 1);
      throw;
    }
    ix->file_->Unlock(byte, 1);
  } else {
    ix->Load();
  }
  table.AttachHook(ix.get());
  return ix;
}

Index::Index(std::unique_ptr<File> file, Table& table)
    : file_(std::move(file)), table_(table), rng_(std::random_device{}()) {}

Index::~Index() {
  table_.DetachHook(this);
  if (changedUnannounced_ && !damaged_) {
    try {
      uint8_t b[4];
      EncodeBE32(b, counter_ + 1);
      file_->WriteAt(cdx::kHdrCounter, b, 4);
    } catch (const StorageError&) {
      // Closing never throws; the counter only matters to shared users.
    }
  }
}

void Index::Damaged(const std::string& what) {
  damaged_ = true;
  DropCache();
  throw StorageError::Corrupt(path(), what);
}

void Index::Load() {
  fileSize_ = file_->Size();
  uint8_t raw[cdx::kHeaderSize];
  if (file_->ReadAt(0, raw, cdx::kHeaderSize) != cdx::kHeaderSize) Damaged("file too short");
  cdx::Header dir;
  std::string err = cdx::DecodeHeader(raw, &dir);
  if (!err.empty()) Damaged("tag directory: " + err);
  if (dir.keyLen != cdx::kTagNameLength) Damaged("tag directory key length is not 10");
  counter_ = dir.counter;
  dirRoot_ = dir.root;
  if (dirRoot_ + uint64_t(cdx::kPageSize) > fileSize_) Damaged("tag directory outside the file");
  if (file_->ReadAt(dirRoot_, raw, cdx::kPageSize) != cdx::kPageSize) Damaged("file too short");
  Page dirPage;
  err = cdx::DecodePage(raw, dirRoot_, cdx::kTagNameLength, &dirPage);
  if (!err.empty()) Damaged("tag directory: " + err);
  if (!dirPage.leaf() || dirPage.count() == 0) Damaged("tag directory is not a single leaf with tags");

  // The tag named like the file, or the only one.
  const std::string want = BaseTagName(path());
  size_t pick = dirPage.count();
  for (size_t i = 0; i < dirPage.count(); ++i)
    if (Trimmed(dirPage.key(i), cdx::kTagNameLength) == want) pick = i;
  if (pick == dirPage.count()) {
    if (dirPage.count() != 1) Damaged("no tag named " + want);
    pick = 0;
  }
  tagName_ = Trimmed(dirPage.key(pick), cdx::kTagNameLength);
  tagHeader_ = dirPage.recnos[pick];
  if (tagHeader_ % cdx::kPageSize != 0 || tagHeader_ < cdx::kHeaderSize ||
      tagHeader_ + uint64_t(cdx::kHeaderSize) > fileSize_ ||
      (dirRoot_ >= tagHeader_ && dirRoot_ < tagHeader_ + cdx::kHeaderSize))
    Damaged("tag header pointer is not a header");
  if (file_->ReadAt(tagHeader_, raw, cdx::kHeaderSize) != cdx::kHeaderSize) Damaged("file too short");
  cdx::Header tag;
  err = cdx::DecodeHeader(raw, &tag);
  if (!err.empty()) Damaged("tag header: " + err);
  keyText_ = tag.keyText;
  forText_ = tag.forText;
  keyLen_ = tag.keyLen;
  root_ = tag.root;
  if (tag.options & cdx::kOptUnique)
    throw StorageError::Argument(path(), "open", "unique index tags are not supported");
  key_ = KeyExpr::Compile(keyText_, table_.fields(), &err);
  if (key_) for_ = ForCondition::Compile(forText_, &err);
  if (!key_ || !for_) throw StorageError::Argument(path(), "open", err);
  if (key_->width() != keyLen_)
    Damaged("key length " + std::to_string(keyLen_) + " differs from the width " +
            std::to_string(key_->width()) + " of " + keyText_);
}

bool Index::KeyOf(const uint8_t* record, std::string* key) const {
  if (!for_->Evaluate(record)) return false;
  EvaluateKey(record, key);
  return true;
}

void Index::EvaluateKey(const uint8_t* record, std::string* key) const {
  key->resize(keyLen_);
  key_->Evaluate(record, key->data());
}

// ---------------------------------------------------------------------------
// Locks and the counter

void Index::DropCache() {
  pages_.clear();
  counts_.clear();
  cachedBytes_ = 0;
  ++generation_;
}

void Index::Revalidate() {
  uint8_t b[4];
  if (file_->ReadAt(cdx::kHdrCounter, b, 4) != 4) Damaged("file too short");
  const uint32_t counter = DecodeBE32(b);
  if (counter == counter_) return;
  DropCache();
  counter_ = counter;
  fileSize_ = file_->Size();
  uint8_t raw[cdx::kHeaderSize];
  if (file_->ReadAt(tagHeader_, raw, cdx::kHeaderSize) != cdx::kHeaderSize) Damaged("file too short");
  cdx::Header tag;
  std::string err = cdx::DecodeHeader(raw, &tag);
  if (!err.empty()) Damaged("tag header: " + err);
  if (tag.keyLen != keyLen_) Damaged("key length changed");
  root_ = tag.root;
}

void Index::BeginRead() {
  if (readDepth_++ > 0 || writeDepth_ > 0) return;
  try {
    if (damaged_) throw StorageError::Corrupt(path(), "damaged index");
    if (cachedBytes_ > kCacheBudget) DropCache();
    if (file_->share() == ShareMode::kShared) {
      readByte_ = kIndexLockBase + 1 + rng_() % kIndexReadLockSlots;
      file_->Lock(readByte_, 1, LockKind::kShared);
      try {
        Revalidate();
      } catch (...) {
        file_->Unlock(readByte_, 1);
        throw;
      }
    }
  } catch (...) {
    --readDepth_;
    throw;
  }
}

void Index::EndRead() {
  if (--readDepth_ > 0 || writeDepth_ > 0) return;
  if (file_->share() == ShareMode::kShared) file_->Unlock(readByte_, 1);
}

void Index::BeginWrite() {
  if (writeDepth_++ > 0) return;
  try {
    if (damaged_) throw StorageError::Corrupt(path(), "damaged index: not written");
    if (file_->readOnly()) throw StorageError::Argument(path(), "write", "index opened read-only");
    if (file_->share() == ShareMode::kShared) {
      // Our own read byte would keep the write lock waiting on ourselves.
      if (readDepth_ > 0) file_->Unlock(readByte_, 1);
      file_->Lock(kIndexLockBase, kIndexWriteLockLength, LockKind::kExclusive);
      try {
        Revalidate();
        announced_ = false;
      } catch (...) {
        file_->Unlock(kIndexLockBase, kIndexWriteLockLength);
        throw;
      }
    }
  } catch (...) {
    --writeDepth_;
    if (readDepth_ > 0 && file_->share() == ShareMode::kShared) file_->Lock(readByte_, 1, LockKind::kShared);
    throw;
  }
}

void Index::EndWrite(bool changed) {
  if (--writeDepth_ > 0) return;
  if (file_->share() != ShareMode::kShared) {
    changedUnannounced_ |= changed;
    return;
  }
  // Shared use: the counter moved before the first page was written.
  file_->Unlock(kIndexLockBase, kIndexWriteLockLength);
  if (readDepth_ > 0) {
    file_->Lock(readByte_, 1, LockKind::kShared);
    Revalidate();
  }
}

// ---------------------------------------------------------------------------
// Pages

const Page& Index::PageAt(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it != pages_.end()) return *it->second;
  if (offset % cdx::kPageSize != 0 || offset < cdx::kHeaderSize ||
      offset + uint64_t(cdx::kPageSize) > fileSize_ || offset == dirRoot_ ||
      (offset >= tagHeader_ && offset < tagHeader_ + cdx::kHeaderSize))
    Damaged("page pointer " + std::to_string(offset) + " is not a page of the file");
  uint8_t raw[cdx::kPageSize];
  if (file_->ReadAt(offset, raw, cdx::kPageSize) != cdx::kPageSize) Damaged("file too short");
  auto page = std::make_unique<Page>();
  std::string err = cdx::DecodePage(raw, offset, keyLen_, page.get());
  if (!err.empty()) Damaged("page " + std::to_string(offset) + ": " + err);
  cachedBytes_ += page->keys.size() + 8 * page->count() + sizeof(Page);
  return *pages_.emplace(offset, std::move(page)).first->second;
}

Page& Index::Mutable(uint32_t offset) { return const_cast<Page&>(PageAt(offset)); }

const Page& Index::ChildOf(const Page& parent, size_t idx, Bound lower, size_t depth) {
  if (depth > kMaxDepth) Damaged("page pointers form a cycle");
  const Page& ch = PageAt(parent.children[idx]);
  if (ch.root()) Damaged("page " + std::to_string(ch.offset) + " below the root has the root bit");
  if (ch.count() == 0) Damaged("empty page " + std::to_string(ch.offset) + " below the root");
  const size_t last = ch.count() - 1;
  if (cdx::CompareEntry(ch.key(last), ch.recnos[last], parent.key(idx), parent.recnos[idx], keyLen_) != 0)
    Damaged("last key of page " + std::to_string(ch.offset) + " differs from its parent entry");
  if (lower.key && cdx::CompareEntry(ch.key(0), ch.recnos[0], lower.key, lower.recno, keyLen_) <= 0)
    Damaged("keys out of order at page " + std::to_string(ch.offset));
  return ch;
}

Index::Bound Index::LowerBoundAt(const IndexCursor& c, size_t level) {
  for (size_t j = level; j-- > 0;) {
    if (c.path[j].idx > 0) {
      const Page& p = PageAt(c.path[j].page);
      return {p.key(c.path[j].idx - 1), p.recnos[c.path[j].idx - 1]};
    }
  }
  return {};
}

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

// ---------------------------------------------------------------------------
// Reading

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

std::vector<std::string> Index::CheckLinks() {
  ReadLock lock(*this);
  std::vector<std::string> problems;
  const Page& root = PageAt(root_);
  if (!root.root()) problems.push_back("the root page lacks the root bit");
  if (root.left != cdx::kNone || root.right != cdx::kNone) problems.push_back("the root page has neighbours");
  // Walk each level through the tree (never through the links) and compare
  // the links with the order found.
  IndexCursor c;
  c.path.push_back({root_, 0});
  for (;;) {
    std::vector<uint32_t> level;
    IndexCursor it = c;
    for (;;) {
      level.push_back(it.path.back().page);
      // Next page on the same level: climb to the first ancestor with a
      // further entry and come down its left edge to this depth.
      const size_t depth = it.path.size() - 1;
      size_t up = depth;
      while (up-- > 0 && it.path[up].idx + 1 >= PageAt(it.path[up].page).count()) {}
      if (up == size_t(-1)) break;
      ++it.path[up].idx;
      it.path.resize(up + 1);
      while (it.path.size() <= depth) {
        const size_t lv = it.path.size() - 1;
        const Page& ch = ChildOf(PageAt(it.path[lv].page), it.path[lv].idx, LowerBoundAt(it, lv + 1), lv + 1);
        it.path.push_back({ch.offset, 0});
      }
    }
    for (size_t i = 0; i < level.size(); ++i) {
      const Page& p = PageAt(level[i]);
      const uint32_t wantLeft = i > 0 ? level[i - 1] : cdx::kNone;
      const uint32_t wantRight = i + 1 < level.size() ? level[i + 1] : cdx::kNone;
      if (p.left != wantLeft || p.right != wantRight)
        problems.push_back("page " + std::to_string(p.offset) + " has wrong neighbour links");
    }
    const Page& first = PageAt(c.path.back().page);
    if (first.leaf()) break;
    c.path.back().idx = 0;
    c.path.push_back({ChildOf(first, 0, LowerBoundAt(c, c.path.size()), c.path.size()).offset, 0});
  }
  return problems;
}

// ---------------------------------------------------------------------------
// Writing

void Index::Announce() {
  if (file_->share() != ShareMode::kShared || announced_) return;
  // The counter moves before the first page of a change is written, so a
  // writer that dies halfway still makes every other workstation drop its
  // cache (and its idea of the file size) instead of writing stale pages.
  uint8_t b[8];
  EncodeLE32(b, cdx::kNone);  // free-page pointer: none
  EncodeBE32(b + 4, counter_ + 1);
  file_->WriteAt(cdx::kHdrFree, b, 8);
  ++counter_;
  announced_ = true;
}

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
