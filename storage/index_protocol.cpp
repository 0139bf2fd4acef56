// The lock and counter protocol. In shared use a reader holds a shared lock
// on one random byte of the read range and a writer the whole range; the
// locks nest, so a caller can span several calls with one. The counter at
// offset 8 advances before the first page of a change is written
// (Announce), and every lock taken rereads it: when it moved, the cache goes
// (Revalidate). In exclusive use no locks are taken and the counter
// advances at close instead.
#include "storage/index.h"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "storage/cdx_header.h"
#include "storage/coding.h"
#include "storage/error.h"
#include "storage/locks.h"

namespace torv::storage {

namespace {

// How long a read run holds the lock before it lets writers in.
constexpr auto kRunHold = std::chrono::milliseconds(100);

// The subtree counts of index files closed in this process. An entry is
// good for its file only while the file is in the state it was kept for:
// the same counter and root (every shared writer advances the counter
// before it writes) and the same stamp (a file rebuilt under the same name,
// or an exclusive writer that died before advancing the counter, changes
// its stamp). A program has a handful of index files; the memo keeps the
// latest few.
struct CountMemo {
  File::Stamp stamp;
  uint32_t counter = 0;
  uint32_t root = 0;
  std::unordered_map<uint32_t, uint64_t> counts;
};
constexpr size_t kMemoFiles = 32;

// Never destroyed: an index closed while the program ends (one held by a
// static, as the work areas are) still files its counts here.
std::vector<CountMemo>& Memos() {
  static auto* memos = new std::vector<CountMemo>;
  return *memos;
}

bool SameFile(const File::Stamp& a, const File::Stamp& b) { return a.device == b.device && a.inode == b.inode; }

}  // namespace

void Index::KeepCounts(uint32_t counter) noexcept {
  if (counts_.empty()) return;
  try {
    const File::Stamp stamp = file_->GetStamp();
    std::vector<CountMemo>& memos = Memos();
    std::erase_if(memos, [&](const CountMemo& m) { return SameFile(m.stamp, stamp); });
    if (memos.size() >= kMemoFiles) memos.erase(memos.begin());
    memos.push_back({stamp, counter, root_, std::move(counts_)});
  } catch (...) {
    // Only a later open's speed depends on it.
  }
}

void Index::AdoptCounts() {
  const File::Stamp stamp = file_->GetStamp();
  std::vector<CountMemo>& memos = Memos();
  for (auto it = memos.begin(); it != memos.end(); ++it) {
    if (!SameFile(it->stamp, stamp)) continue;
    if (it->stamp == stamp && it->counter == counter_ && it->root == root_) counts_ = std::move(it->counts);
    memos.erase(it);
    return;
  }
}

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
  // A call that only a run holds the lock for is a step of the run.
  if (runs_ > 0 && readDepth_ == runLevel_ && writeDepth_ == 0 && ++runSteps_ >= kRunSteps) CycleRun();
  if (readDepth_++ > 0 || writeDepth_ > 0) return;
  try {
    if (damaged_) throw StorageError::Corrupt(path(), "damaged index");
    if (cachedBytes_ > cacheBudget_) DropCache();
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

void Index::BeginRun() {
  BeginRead();
  if (runs_++ == 0) {
    runLevel_ = readDepth_;
    runSteps_ = 0;
    runHeldSince_ = std::chrono::steady_clock::now();
  }
}

void Index::EndRun() {
  --runs_;
  EndRead();
}

// Between two steps of a run nothing holds a page or a cursor of this
// generation except through the cursor checks, so the cache may go here.
// A run that has held the lock for kRunHold gives it up. Writers try for
// their lock at intervals, not in a queue, so while another open of the
// file exists the lock stays free for one such interval; then it is taken
// again and whatever changed meanwhile is seen as by any new lock.
void Index::CycleRun() {
  runSteps_ = 0;
  if (cachedBytes_ > cacheBudget_) DropCache();
  if (file_->share() != ShareMode::kShared) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - runHeldSince_ < kRunHold) return;
  file_->Unlock(readByte_, 1);
  if (file_->IsLockedByOther(kShareByte, 1, LockKind::kExclusive)) SleepBriefly();
  readByte_ = kIndexLockBase + 1 + rng_() % kIndexReadLockSlots;
  file_->Lock(readByte_, 1, LockKind::kShared);
  runHeldSince_ = std::chrono::steady_clock::now();
  Revalidate();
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

}  // namespace torv::storage
