// What a workstation sees of another's changes while it reads from what it
// already holds: the records it knows to exist, the windows of a read run,
// and the read lock a run of index steps keeps. In each test a second
// process changes the files between two reads, and the reader must see the
// change exactly when it must: at once outside a run, at its next lock, or
// when its run ends or lets writers in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "storage/index.h"
#include "storage/order.h"
#include "storage/table.h"
#include "storage/tests/lock_probe.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::InChild;
using testing::TempDir;

std::string Name(int i) { return "R" + std::to_string(i); }
std::string Note(int i) { return "nota " + std::to_string(i) + std::string(size_t(i % 3) * 40, '.'); }

// `n` records named R1..Rn, each with a note.
std::string NewTable(const TempDir& dir, int n) {
  const std::string path = dir / "T.DBF";
  auto t = Table::Create(path, {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  for (int i = 1; i <= n; ++i) {
    t->Append();
    t->PutText(0, Name(i));
    t->PutMemo(1, Note(i));
  }
  t->Close();
  return path;
}

std::string NameOf(const Table& t) {
  std::string s = t.GetText(0);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Another workstation writes record `recno`: its name, or its note.
void ChangeElsewhere(const std::string& path, uint32_t recno, const std::string& name, const char* note = nullptr) {
  ASSERT_EQ(InChild([&] {
              auto t = Table::Open(path, ShareMode::kShared, false);
              t->Go(recno);
              if (!t->LockRecord(recno)) return false;
              if (note) t->PutMemo(1, note);
              else t->PutText(0, name);
              t->Commit();
              return true;
            }),
            0);
}

TEST(ReadCache, ARecordPastTheKnownOnesIsLookedForAgain) {
  TempDir dir;
  const std::string path = NewTable(dir, 3);
  auto t = Table::Open(path, ShareMode::kShared, false);
  t->Go(3);
  t->Go(4);
  ASSERT_TRUE(t->Eof());
  ASSERT_EQ(InChild([&] {
              auto o = Table::Open(path, ShareMode::kShared, false);
              o->Append();
              o->PutText(0, "NUOVO");
              o->Commit();
              return true;
            }),
            0);
  EXPECT_TRUE(t->HasRecord(4));
  t->Go(4);
  ASSERT_FALSE(t->Eof());
  EXPECT_EQ(NameOf(*t), "NUOVO");
  EXPECT_EQ(t->RecordCount(), 4u);
}

TEST(ReadCache, ARunShowsRecordsAsOfItsWindowUntilALockOrItsEnd) {
  TempDir dir;
  const std::string path = NewTable(dir, 300);
  auto t = Table::Open(path, ShareMode::kShared, false);

  // Outside a run every move reads the disk.
  t->Go(5);
  ChangeElsewhere(path, 5, "ALTRO1");
  t->Go(5);
  EXPECT_EQ(NameOf(*t), "ALTRO1");

  {
    Table::ReadRun run(*t);
    t->Go(1);
    t->Go(2);  // a pass in ascending order: the records ahead are read with it
    ChangeElsewhere(path, 5, "ALTRO2");
    for (uint32_t r = 3; r <= 5; ++r) t->Go(r);
    EXPECT_EQ(NameOf(*t), "ALTRO1") << "the run's window, read before the change";
    // A lock shows what is on disk now, and the next window is read after it.
    ASSERT_TRUE(t->LockRecord(5));
    EXPECT_EQ(NameOf(*t), "ALTRO2");
    t->UnlockAll();
    ChangeElsewhere(path, 7, "ALTRO3");
    t->Go(6);
    t->Go(7);
    EXPECT_EQ(NameOf(*t), "ALTRO3");
    ChangeElsewhere(path, 9, "ALTRO4");
    t->Go(8);
    t->Go(9);
    EXPECT_EQ(NameOf(*t), "R9") << "still the window read at record 7";
  }
  t->Go(9);
  EXPECT_EQ(NameOf(*t), "ALTRO4") << "the run is over";

  // Its own writes show in the window at once.
  {
    Table::ReadRun run(*t);
    ASSERT_TRUE(t->LockRecord(25));
    t->Go(20);
    t->Go(21);
    t->Go(25);
    t->PutText(0, "MIO");
    t->Go(24);
    t->Go(25);
    EXPECT_EQ(NameOf(*t), "MIO");
    t->UnlockAll();
  }
}

TEST(ReadCache, ARunShowsMemosAsOfItsWindowUntilALockOrItsEnd) {
  TempDir dir;
  const std::string path = NewTable(dir, 50);
  auto t = Table::Open(path, ShareMode::kShared, false);
  const std::string longNote(3000, 'L');
  {
    Table::ReadRun run(*t);
    t->Go(1);
    ASSERT_EQ(t->GetMemo(1), Note(1));  // the notes that follow are read with it
    // Rewritten in place: the same blocks.
    ChangeElsewhere(path, 4, "", "NOTA 4");
    t->Go(4);
    EXPECT_EQ(t->GetMemo(1), Note(4));
    // Stored past the end of the file as it was: read from the disk.
    ChangeElsewhere(path, 6, "", longNote.c_str());
    t->Go(6);
    EXPECT_EQ(t->GetMemo(1), longNote);
    ASSERT_TRUE(t->LockRecord(4));
    ChangeElsewhere(path, 5, "", "NOTA 5X");
    t->Go(4);
    EXPECT_EQ(t->GetMemo(1), "NOTA 4");
    t->UnlockAll();
    t->Go(5);
    EXPECT_EQ(t->GetMemo(1), "NOTA 5X") << "the window was read after the lock";
  }
  ChangeElsewhere(path, 8, "", "NOTA 8");
  t->Go(8);
  EXPECT_EQ(t->GetMemo(1), "NOTA 8");
  t->Go(6);
  EXPECT_EQ(t->GetMemo(1), longNote);
}

// A run over many index steps lets a writer in before it ends, and sees the
// writer's key from then on.
TEST(ReadCache, ALongRunLetsAWriterInAndThenSeesItsKey) {
  TempDir dir;
  const std::string path = NewTable(dir, 3000);
  const std::string ntx = dir / "T.NTX";
  {
    auto t = Table::Open(path, ShareMode::kExclusive, false);
    Index::Create(ntx, *t, "", "NOME", "!DELETED()");
  }
  auto t = Table::Open(path, ShareMode::kShared, true);
  auto ix = Index::Open(ntx, *t);
  Order o(*ix);
  Index::ReadRun run(*ix);
  o.GoTop();
  const uint64_t before = o.KeyCount();
  ASSERT_EQ(before, 3000u);

  const pid_t writer = fork();
  if (writer == 0) {
    int rc = 1;
    try {
      auto w = Table::Open(path, ShareMode::kShared, false);
      auto wix = Index::Open(ntx, *w);
      w->Append();  // the index write lock waits for the reader's run
      w->PutText(0, "ZNUOVO");
      w->Commit();
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto step = [&] {
    o.Skip(1);
    if (o.Eof()) o.GoTop();
  };
  int status = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (waitpid(writer, &status, WNOHANG) == writer) break;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer never got in";
  uint64_t now = before;
  while (now == before && std::chrono::steady_clock::now() < deadline) {
    step();
    now = o.KeyCount();
  }
  EXPECT_EQ(now, before + 1);
  ASSERT_TRUE(o.Seek("ZNUOVO", false));
  EXPECT_EQ(o.Recno(), 3001u);
}

}  // namespace
}  // namespace torv::storage
