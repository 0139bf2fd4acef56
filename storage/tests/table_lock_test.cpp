// Locks and sharing modes as another process sees them. Each check runs in
// a forked child with its own open file descriptions; its exit status is
// the verdict (0 = as expected), or it reports the locks it found.
// Lock positions and error codes are written out as numbers, not taken from
// the engine's constants: other programs lock the same bytes, so a wrong
// constant must fail here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "storage/error.h"
#include "storage/table.h"
#include "storage/tests/lock_probe.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::InChild;
using testing::LocksCaughtByOther;
using testing::LocksSeenByOther;
using testing::SeenLock;
using testing::TempDir;

bool LockedByOther(const std::string& path, uint64_t off, uint64_t len) {
  auto f = File::Open(path, ShareMode::kShared, false);
  return f->IsLockedByOther(off, len, LockKind::kExclusive);
}

std::string NewTable(const TempDir& dir, int records) {
  std::string path = dir / "T.DBF";
  auto t = Table::Create(path, {{"NOME", 'C', 10}});
  for (int i = 0; i < records; ++i) t->Append();
  t->Close();
  return path;
}

TEST(TableLocks, SitAtTheirPositions) {
  TempDir dir;
  std::string path = NewTable(dir, 5);
  auto t = Table::Open(path, ShareMode::kShared, false);
  struct Probe {
    uint64_t off, len;
    bool locked;
  };
  struct Case {
    const char* what;
    std::function<void()> take;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"record 1", [&] { ASSERT_TRUE(t->LockRecord(1)); },
       {{4000000001ULL, 1, true}, {4000000000ULL, 1, false}, {4000000002ULL, 1, false}}},
      {"record 5", [&] { ASSERT_TRUE(t->LockRecord(5)); },
       {{4000000005ULL, 1, true}, {4000000004ULL, 1, false}, {4000000006ULL, 1, false}}},
      {"file", [&] { ASSERT_TRUE(t->LockFile()); },
       {{4000000001ULL, 1, true}, {4294967295ULL, 1, true}, {4000000001ULL, 294967295ULL, true},
        {4000000000ULL, 1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.take();
    for (const Probe& p : c.probes)
      EXPECT_EQ(InChild([&] { return LockedByOther(path, p.off, p.len) == p.locked; }), 0) << p.off;
    t->UnlockAll();
    EXPECT_EQ(InChild([&] { return !LockedByOther(path, 4000000000ULL, 294967296ULL); }), 0);
  }
}

TEST(TableLocks, FileLockAndRecordLocksExcludeEachOther) {
  TempDir dir;
  std::string path = NewTable(dir, 3);
  auto t = Table::Open(path, ShareMode::kShared, false);
  ASSERT_TRUE(t->LockFile());
  EXPECT_EQ(InChild([&] {
              auto o = Table::Open(path, ShareMode::kShared, false);
              return !o->LockRecord(1) && !o->LockRecord(3) && !o->LockFile();
            }),
            0);
  t->UnlockAll();
  ASSERT_TRUE(t->LockRecord(2));
  EXPECT_EQ(InChild([&] {
              auto o = Table::Open(path, ShareMode::kShared, false);
              return !o->LockFile() && !o->LockRecord(2) && o->LockRecord(1);
            }),
            0);
}

TEST(TableLocks, AppendWaitsForTheAppendLock) {
  TempDir dir;
  std::string path = NewTable(dir, 0);
  auto holder = File::Open(path, ShareMode::kShared, false);
  holder->Lock(4000000000ULL, 1, LockKind::kExclusive);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      Table::Open(path, ShareMode::kShared, false)->Append();
      _exit(0);
    } catch (...) {
      _exit(2);
    }
  }
  // While the lock is held the child cannot finish. (Only a driver that
  // ignored the lock could make this check pass wrongly, never fail it.)
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
  holder->Unlock(4000000000ULL, 1);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Table::Open(path, ShareMode::kShared, true)->RecordCount(), 1u);
}

// The append, header and memo locks are held while the bytes they guard are
// written, not only waited for: another process, watching while the writes
// repeat, catches each one exclusive on its byte, and finds it gone after.
TEST(TableLocks, WritersHoldTheirLocksWhileWriting) {
  TempDir dir;
  const std::string path = dir / "T.DBF";
  Table::Create(path, {{"NOTE", 'M', 10}})->Close();
  auto t = Table::Open(path, ShareMode::kShared, false);
  // Record 2 stays locked for the memo writes. No record lock sits next to
  // the append lock: the system would show the two as one lock.
  t->Append();
  t->Append();
  t->UnlockRecord(1);
  const std::string text(100, 'n');
  struct Case {
    const char* what;
    std::string file;
    uint64_t offset;
    std::function<void()> write;
  };
  const Case cases[] = {
      // Emptied first, so every store takes new blocks.
      {"memo", MemoPathFor(path), 0, [&] { t->PutMemo(0, ""); t->PutMemo(0, text); }},
      {"header", path, 4000000000ULL, [&] { t->WriteHeader(); }},
      {"append", path, 4000000000ULL, [&] { t->Append(); t->UnlockAll(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SeenLock exclusive{.shared = false, .start = c.offset, .len = 1};
    EXPECT_EQ(LocksCaughtByOther(c.file, c.offset, 1, c.write), std::vector<SeenLock>{exclusive});
    EXPECT_EQ(LocksSeenByOther(c.file, c.offset, 1), std::vector<SeenLock>{});
  }
}

TEST(TableLocks, AppendFailsWhenTheNewRecordIsLocked) {
  TempDir dir;
  std::string path = NewTable(dir, 2);
  auto holder = File::Open(path, ShareMode::kShared, false);
  ASSERT_TRUE(holder->TryLock(4000000003ULL, 1, LockKind::kExclusive));
  EXPECT_EQ(InChild([&] {
              try {
                Table::Open(path, ShareMode::kShared, false)->Append();
              } catch (const StorageError& e) {
                return e.info().genCode == 40 && e.info().canDefault;
              }
              return false;
            }),
            0);
  EXPECT_EQ(Table::Open(path, ShareMode::kShared, true)->RecordCount(), 2u);
}

TEST(TableSharing, ExclusiveOpensRefuseOthers) {
  TempDir dir;
  std::string path = NewTable(dir, 1);
  struct Case {
    ShareMode held, asked;
    bool readOnly, granted;
  };
  const Case cases[] = {
      {ShareMode::kExclusive, ShareMode::kShared, false, false},
      {ShareMode::kExclusive, ShareMode::kShared, true, false},
      {ShareMode::kExclusive, ShareMode::kExclusive, false, false},
      {ShareMode::kShared, ShareMode::kExclusive, false, false},
      {ShareMode::kShared, ShareMode::kShared, false, true},
      {ShareMode::kShared, ShareMode::kShared, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    auto t = Table::Open(path, c.held, false);
    EXPECT_EQ(InChild([&] {
                try {
                  Table::Open(path, c.asked, c.readOnly);
                  return c.granted;
                } catch (const StorageError& e) {
                  return !c.granted && e.info().genCode == 21 && e.info().osCode == 32 &&
                         e.info().canDefault;
                }
              }),
              0);
  }
}

// Several processes append at once: nothing lost, nothing twice, every
// record and memo intact, the header count right.
TEST(TableSharing, ConcurrentAppendsLoseNothing) {
  TempDir dir;
  std::string path = dir / "T.DBF";
  Table::Create(path, {{"CHI", 'N', 3}, {"SEQ", 'N', 5}, {"TESTO", 'C', 20}, {"NOTE", 'M', 10}})->Close();
  const int kProcs = 4, kEach = 150;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        auto t = Table::Open(path, ShareMode::kShared, false);
        for (int s = 0; s < kEach; ++s) {
          // The new record's byte may still be locked by its writer for an
          // instant; the program retries such appends, and so do we.
          for (int attempt = 0;; ++attempt) {
            try {
              t->Append();
              break;
            } catch (const StorageError& e) {
              if (e.info().genCode != 40 || attempt > 1000) throw;
              SleepBriefly();
            }
          }
          t->PutNumber(0, p);
          t->PutNumber(1, s);
          t->PutText(2, "p" + std::to_string(p) + "s" + std::to_string(s));
          t->PutMemo(3, std::string(10 + (s * 37 + p) % 200, char('a' + p)) + std::to_string(s));
          t->Commit();
          t->UnlockAll();
        }
        t->Close();
      } catch (...) {
        rc = 2;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = Table::Open(path, ShareMode::kExclusive, false);
  ASSERT_EQ(t->RecordCount(), uint32_t(kProcs * kEach));
  EXPECT_EQ(t->header().count, uint32_t(kProcs * kEach));
  std::set<std::pair<int, int>> seen;
  for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
    t->Go(r);
    int p = int(t->GetNumber(0)), s = int(t->GetNumber(1));
    EXPECT_TRUE(seen.insert({p, s}).second) << "twice: " << p << " " << s;
    std::string name = "p" + std::to_string(p) + "s" + std::to_string(s);
    EXPECT_EQ(t->GetText(2), name + std::string(20 - name.size(), ' '));
    EXPECT_EQ(t->GetMemo(3), std::string(10 + (s * 37 + p) % 200, char('a' + p)) + std::to_string(s));
  }
  EXPECT_EQ(seen.size(), size_t(kProcs * kEach));
}

}  // namespace
}  // namespace torv::storage
