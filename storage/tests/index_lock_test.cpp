// Index locks and the update counter as another workstation sees them:
// every look at the locks and every change from elsewhere happens in a
// forked process with its own opens. The lock bytes are written out as
// numbers: every program sharing the files locks exactly these.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "storage/cdx_format.h"
#include "storage/coding.h"
#include "storage/index.h"
#include "storage/tests/lock_probe.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::InChild;
using testing::LocksCaughtByOther;
using testing::LocksSeenByOther;
using testing::ReadAll;
using testing::SeenLock;
using testing::TempDir;

// Write lock 4,294,901,759 (FFFEFFFF) for 65,537 bytes; read locks one byte
// each from the next byte through 4,294,967,295.
constexpr uint64_t kWriteLockStart = 4294901759ULL, kWriteLockLength = 65537;
constexpr uint64_t kFirstReadByte = 4294901760ULL, kLastReadByte = 4294967295ULL;

// T.DBF with 20 names "n00".."n19" and NAME.NTX over them.
struct Files {
  TempDir dir;
  std::string table = dir / "T.DBF", index = dir / "NAME.NTX";
  Files() {
    auto t = Table::Create(table, {{"NAME", 'C', 10}});
    for (int i = 0; i < 20; ++i) {
      t->Append();
      t->PutText(0, "n" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    t->Flush();
    Index::Create(index, *t, "", "NAME", "!DELETED()");
  }
};

std::vector<SeenLock> IndexLocksSeenByOther(const std::string& path) {
  return LocksSeenByOther(path, kWriteLockStart, kWriteLockLength);
}

TEST(IndexLocks, AReaderHoldsOneSharedByteOfTheReadRange) {
  Files f;
  auto t = Table::Open(f.table, ShareMode::kShared, false);
  auto ix = Index::Open(f.index, *t);
  ASSERT_TRUE(t->LockRecord(1));
  struct Case {
    const char* what;
    std::function<void(const std::function<void()>& look)> read;
  };
  const Case cases[] = {
      {"read lock", [&](auto& look) { Index::ReadLock r(*ix); look(); }},
      {"nested read locks", [&](auto& look) { Index::ReadLock a(*ix); Index::ReadLock b(*ix); look(); }},
      // The write gives up the read byte for the write lock and takes it back.
      {"read lock after a write inside it", [&](auto& look) {
         Index::ReadLock r(*ix);
         t->Go(1);
         t->PutText(0, "zz");
         t->Flush();
         look();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.read([&] {
      const auto seen = IndexLocksSeenByOther(f.index);
      ASSERT_EQ(seen.size(), 1u) << ::testing::PrintToString(seen);
      EXPECT_TRUE(seen[0].shared);
      EXPECT_EQ(seen[0].len, 1u);
      EXPECT_GE(seen[0].start, kFirstReadByte);
      EXPECT_LE(seen[0].start, kLastReadByte);
    });
    EXPECT_EQ(IndexLocksSeenByOther(f.index), std::vector<SeenLock>{});
  }
}

TEST(IndexLocks, AWriterHoldsTheWholeWriteRange) {
  Files f;
  auto t = Table::Open(f.table, ShareMode::kShared, false);
  auto ix = Index::Open(f.index, *t);
  ASSERT_TRUE(t->LockRecord(1));
  t->Go(1);
  bool flip = false;
  // Each flush moves the record's key, under the index's write lock.
  auto change = [&] {
    t->PutText(0, (flip = !flip) ? "zz" : "aa");
    t->Flush();
  };
  const SeenLock whole{.shared = false, .start = kWriteLockStart, .len = kWriteLockLength};
  EXPECT_EQ(LocksCaughtByOther(f.index, kWriteLockStart, kWriteLockLength, change), std::vector<SeenLock>{whole});
  EXPECT_EQ(IndexLocksSeenByOther(f.index), std::vector<SeenLock>{});
}

uint32_t Counter(const std::string& path) { return DecodeBE32(ReadAll(path).data() + 8); }
uint32_t Root(const std::string& path) { return DecodeLE32(ReadAll(path).data() + cdx::kTagHeaderOffset); }

std::vector<std::pair<std::string, uint32_t>> Entries(Index& ix) {
  std::vector<std::pair<std::string, uint32_t>> v;
  ix.Walk([&](const char* key, uint32_t recno) { v.emplace_back(std::string(key, ix.keyLength()), recno); });
  return v;
}

// A reader that cached every page sees a change made by another process in
// the order it walks next, exactly as a fresh open of the file does.
TEST(IndexLocks, AChangeElsewhereAdvancesTheCounterAndReachesACachedReader) {
  struct Case {
    const char* what;
    std::function<bool(Table&)> change;
    uint32_t writes;  // write locks released after a change
    bool rootMoves;
  };
  const Case cases[] = {
      {"first key moves to the end", [](Table& t) {
         if (!t.LockRecord(1)) return false;
         t.Go(1);
         t.PutText(0, "zz");
         t.UnlockAll();
         return true;
       }, 1, false},
      // Pages split and the root moves: the cached root is no longer one.
      {"200 new keys", [](Table& t) {
         for (int i = 0; i < 200; ++i) {
           t.Append();  // a blank key
           t.PutText(0, "m" + std::to_string(1000 - i));
           t.UnlockAll();  // the key moves to its place
         }
         return true;
       }, 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    auto t = Table::Open(f.table, ShareMode::kShared, false);
    auto ix = Index::Open(f.index, *t);
    const auto before = Entries(*ix);
    const uint32_t counter = Counter(f.index), root = Root(f.index);
    ASSERT_EQ(InChild([&] {
                auto ot = Table::Open(f.table, ShareMode::kShared, false);
                auto oix = Index::Open(f.index, *ot);
                return c.change(*ot);
              }),
              0);
    EXPECT_EQ(Counter(f.index), counter + c.writes);
    EXPECT_EQ(Root(f.index) != root, c.rootMoves);
    const auto after = Entries(*ix);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Entries(*Index::Open(f.index, *t)));
  }
}

}  // namespace
}  // namespace torv::storage
