// An index file holding one tag, open over its table (layout in
// cdx_format.h). The index follows every record write of the table through
// RecordHook, so it stays current on append, change, delete and recall.
//
// Pages are decoded into a cache on first use. Shared use locks like every
// other workstation: a reader holds a shared lock on one byte drawn at random
// from the read range, a writer the whole range. A writer advances the
// counter at offset 8 before it writes the first page of a change, so the
// change is announced even if it dies halfway; a reader that
// finds another counter value drops its cache. Key counts of subtrees
// are cached next to the pages, so key numbers cost one descent, and kept
// when the index closes for the next open of the unchanged file.
//
// Every page is checked when decoded and again against its parent on each
// descent (its last entry equals the parent's entry, its first lies beyond
// everything to its left), so any walk sees strictly ascending entries and
// ends. Damage gives StorageError kGenCorruption, and from then on the index
// refuses every write.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/cdx_page.h"
#include "storage/expr.h"
#include "storage/file.h"
#include "storage/record_hook.h"
#include "storage/table.h"

namespace torv::storage {

// A position in the tree: the entry chosen on each page from root to leaf.
// Valid only while generation equals the index's generation().
struct IndexCursor {
  struct Step {
    uint32_t page;
    uint32_t idx;
  };
  uint64_t generation = ~uint64_t(0);
  std::vector<Step> path;
};

class Index : public RecordHook {
 public:
  // Builds an index file with one tag over the table by sorting every key
  // (replacing an existing file). keyText and forText are stored as given;
  // tagName defaults to the file's base name. Throws StorageError: kGenArg
  // for an expression that cannot be evaluated, kGenCreate/kGenWrite.
  // `keep`, when given, is asked for every record the condition admits; a
  // temporary view leaves out the records it refuses. Later writes follow
  // the stored condition only.
  static void Create(const std::string& path, Table& table, const std::string& tagName,
                     const std::string& keyText, const std::string& forText,
                     const std::function<bool(uint32_t recno)>& keep = {});
  // Opens an index file over its table (same sharing mode and access) and
  // attaches it to the table. The index must not outlive the table.
  static std::unique_ptr<Index> Open(const std::string& path, Table& table);

  ~Index() override;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  const std::string& path() const { return file_->path(); }
  const std::string& tagName() const { return tagName_; }
  const std::string& keyText() const { return keyText_; }
  const std::string& forText() const { return forText_; }
  uint16_t keyLength() const { return keyLen_; }
  Table& table() { return table_; }

  // The key of a raw record; false when the condition leaves it out.
  bool KeyOf(const uint8_t* record, std::string* key) const;
  // The key expression's value, whatever the condition says.
  void EvaluateKey(const uint8_t* record, std::string* key) const;

  // Holds the read lock (shared use) across several calls, so they see one
  // state of the index. Nests; every call below takes one itself.
  class ReadLock {
   public:
    explicit ReadLock(Index& ix) : ix_(ix) { ix_.BeginRead(); }
    ~ReadLock() { ix_.EndRead(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    Index& ix_;
  };

  // A read run: the read lock held over a run of calls (a repaint, a scan
  // in key order) instead of taken and revalidated for each. A long run
  // gives the lock up now and then (after a tenth of a second, looked at
  // every kRunSteps calls) so writers get in, and then sees their changes
  // as any new lock would. Never hold one across a wait for the user, nor
  // while writing the table: a write takes the write locks of the table's
  // other indexes, which another workstation's run may be waiting behind.
  class ReadRun {
   public:
    explicit ReadRun(Index& ix) : ix_(ix) { ix_.BeginRun(); }
    ~ReadRun() { ix_.EndRun(); }
    ReadRun(const ReadRun&) = delete;
    ReadRun& operator=(const ReadRun&) = delete;

   private:
    Index& ix_;
  };
  static constexpr int kRunSteps = 1024;

  // Changes whenever cached positions may have moved: after any write here
  // and whenever the cache is dropped.
  uint64_t generation() const { return generation_; }

  // Positioning. A target is a key prefix of at most keyLength() bytes and a
  // record number 0..2^32; an entry is below the target when its first
  // len bytes are, or when they are equal and its record number is lower.
  // So recno 0 finds the first key starting with the prefix and 2^32 the
  // first key past all of them. False (and an empty path) past the end.
  bool SeekGE(const char* key, size_t len, uint64_t recno, IndexCursor* c);
  bool First(IndexCursor* c) { return SeekGE("", 0, 0, c); }
  bool Last(IndexCursor* c);
  // Steps a valid cursor; false at either end (the cursor is then empty).
  bool Next(IndexCursor* c);
  bool Prev(IndexCursor* c);
  // The entry under a valid cursor.
  void Entry(const IndexCursor& c, std::string* key, uint32_t* recno);
  // Number of entries below the target.
  uint64_t Rank(const char* key, size_t len, uint64_t recno);
  // The entry with n entries below it; false when n >= KeyCount().
  bool SeekRank(uint64_t n, IndexCursor* c);
  uint64_t KeyCount();

  // Every entry in order.
  void Walk(const std::function<void(const char* key, uint32_t recno)>& visit);
  // Structure checks beyond what reading does: neighbour links of every
  // level, root bit, header. Returns the problems found.
  std::vector<std::string> CheckLinks();

  // Direct maintenance, under the write lock. Insert of an entry already
  // present and Remove of an absent one change nothing.
  void Insert(const std::string& key, uint32_t recno);
  void Remove(const std::string& key, uint32_t recno);

  void OnRecordWrite(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord) override;

  static constexpr uint64_t kPastAllRecnos = uint64_t(1) << 32;

  // Decoded pages are kept between locks while the file does not change,
  // up to this many bytes; past it the cache is dropped at the next lock.
  // A single pass in key order over a large file needs only the pages on
  // its path, and sets a small budget so its memory does not grow with
  // the file.
  static constexpr size_t kDefaultCacheBudget = size_t(256) << 20;
  void SetCacheBudget(size_t bytes) { cacheBudget_ = bytes; }

 private:
  Index(std::unique_ptr<File> file, Table& table);
  void Load();
  [[noreturn]] void Damaged(const std::string& what);

  // Locks.
  void BeginRead();
  void EndRead();
  void BeginRun();
  void EndRun();
  void CycleRun();
  void BeginWrite();
  // `changed` matters in exclusive use only, where the counter advances at
  // close; in shared use it advanced before the first page was written.
  void EndWrite(bool changed);
  void Revalidate();
  void DropCache();
  // Subtree counts outlive the Index in a memo of the process, kept for the
  // file in the state it was in (counter, root, stamp): opening the index
  // again while nobody changed it costs no recount.
  void KeepCounts(uint32_t counter) noexcept;
  void AdoptCounts();

  // Pages.
  const cdx::Page& PageAt(uint32_t offset);
  void CheckPagePointer(uint32_t offset);
  cdx::Page& Mutable(uint32_t offset);
  struct Bound {
    const char* key = nullptr;  // nullptr: no bound
    uint32_t recno = 0;
  };
  const cdx::Page& ChildOf(const cdx::Page& parent, size_t idx, Bound lower, size_t depth);
  Bound LowerBoundAt(const IndexCursor& c, size_t level);
  // Keys below `page`, which lies at `depth` below the root.
  uint64_t Count(const cdx::Page& page, size_t depth);
  class RawPages;
  uint64_t CountBelow(const uint32_t* children, size_t n, size_t depth, RawPages& raw);
  void DescendEdge(IndexCursor* c, bool last);
  void Announce();  // shared use: advances the counter once per change
  void WritePage(const cdx::Page& page);
  uint32_t AllocatePage();
  void Rewrite(IndexCursor& path, size_t level, bool lastChanged);
  std::vector<cdx::Page> Split(const cdx::Page& page);
  void SetRoot(uint32_t offset);
  void CheckPathLinks(const IndexCursor& path);
  bool PathTo(const std::string& key, uint32_t recno, bool forInsert, IndexCursor* c);
  template <typename F>
  void Change(F&& change);

  std::unique_ptr<File> file_;
  Table& table_;
  std::unique_ptr<KeyExpr> key_;
  std::unique_ptr<ForCondition> for_;
  std::string tagName_, keyText_, forText_;
  uint16_t keyLen_ = 0;
  uint32_t tagHeader_ = 0;
  uint32_t dirRoot_ = 0;
  uint32_t root_ = 0;
  uint32_t counter_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t generation_ = 0;
  bool damaged_ = false;
  bool changedUnannounced_ = false;  // exclusive use: counter advanced at close
  bool announced_ = false;           // shared use: counter advanced in this write

  std::unordered_map<uint32_t, std::unique_ptr<cdx::Page>> pages_;
  size_t cachedBytes_ = 0;
  size_t cacheBudget_ = kDefaultCacheBudget;
  std::unordered_map<uint32_t, uint64_t> counts_;  // interior pages only

  int readDepth_ = 0;
  int runs_ = 0;
  int runLevel_ = 0;  // readDepth_ while only the runs hold the read lock
  int runSteps_ = 0;
  std::chrono::steady_clock::time_point runHeldSince_;
  int writeDepth_ = 0;
  uint64_t readByte_ = 0;
  std::mt19937 rng_;
};

}  // namespace torv::storage
