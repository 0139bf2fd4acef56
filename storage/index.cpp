// Opening an index file over its table, the tag header it is read from,
// and the page cache every other part reads through. A page comes out of
// PageAt only after it decoded cleanly and lies inside the file, away from
// the headers; ChildOf adds the checks against its parent, so a descent
// through it sees strictly ascending entries and ends. Any damage found
// marks the index damaged for good (Damaged).
#include "storage/index.h"

#include "storage/cdx_header.h"
#include "storage/coding.h"
#include "storage/error.h"
#include "storage/index_internal.h"
#include "storage/locks.h"

namespace torv::storage {

using cdx::Page;
using index_internal::BaseTagName;
using index_internal::kMaxDepth;

namespace {

std::string Trimmed(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s, n);
}

}  // namespace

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
  if (damaged_) return;
  uint32_t counter = counter_;
  if (changedUnannounced_) {
    try {
      uint8_t b[4];
      EncodeBE32(b, counter_ + 1);
      file_->WriteAt(cdx::kHdrCounter, b, 4);
      counter = counter_ + 1;
    } catch (const StorageError&) {
      // Closing never throws; the counter only matters to shared users.
      // Without it the counts would be kept for a state the file is not in.
      return;
    }
  }
  if (writeDepth_ == 0) KeepCounts(counter);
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
  AdoptCounts();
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

const Page& Index::PageAt(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it != pages_.end()) return *it->second;
  CheckPagePointer(offset);
  uint8_t raw[cdx::kPageSize];
  if (file_->ReadAt(offset, raw, cdx::kPageSize) != cdx::kPageSize) Damaged("file too short");
  auto page = std::make_unique<Page>();
  std::string err = cdx::DecodePage(raw, offset, keyLen_, page.get());
  if (!err.empty()) Damaged("page " + std::to_string(offset) + ": " + err);
  cachedBytes_ += page->keys.size() + 8 * page->count() + sizeof(Page);
  return *pages_.emplace(offset, std::move(page)).first->second;
}

void Index::CheckPagePointer(uint32_t offset) {
  if (offset % cdx::kPageSize != 0 || offset < cdx::kHeaderSize ||
      offset + uint64_t(cdx::kPageSize) > fileSize_ || offset == dirRoot_ ||
      (offset >= tagHeader_ && offset < tagHeader_ + cdx::kHeaderSize))
    Damaged("page pointer " + std::to_string(offset) + " is not a page of the file");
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

}  // namespace torv::storage
