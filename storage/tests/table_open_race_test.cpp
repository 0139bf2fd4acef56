// Table::Open against another process finishing a replacement journal
// while it opens the table. The kernel's open-permission events hold our
// open of the old table file until the replacement is done, so the race
// happens every time; without the right to watch opens the test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <thread>

#include "storage/replace.h"
#include "storage/table.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

// One record "vecchio" with its memo; the replacement: "nuovo" with a memo
// at another block, so an old table file beside the new memo file shows.
void MakeTables(const TempDir& dir) {
  auto old = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  old->Append();
  old->PutText(0, "vecchio");
  old->PutMemo(1, "vecchia nota");
  old->Close();
  auto fresh = Table::Create(dir / "N.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  fresh->Append();
  fresh->PutMemo(1, "x");
  fresh->PutText(0, "nuovo");
  fresh->PutMemo(1, std::string(100, 'n'));
  fresh->Close();
  RenameFile(dir / "N.DBF", dir / "T.PKF");
  RenameFile(dir / "N.DBT", dir / "T.PKT");
  WriteJournal(dir / "T.JNL", {{ReplaceStep::kMove, dir / "T.PKT", dir / "T.DBT"},
                               {ReplaceStep::kMove, dir / "T.PKF", dir / "T.DBF"}});
}

TEST(TableOpenRace, AReplacementFinishedDuringTheOpenIsSeen) {
  TempDir dir;
  MakeTables(dir);
  const int watch = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (watch < 0) GTEST_SKIP() << "no open-permission events here";
  if (fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, (dir / "T.DBF").c_str()) != 0) {
    ::close(watch);
    GTEST_SKIP() << "no open-permission events here";
  }
  // The other process: as soon as our open of the old table file has found
  // it, the journal is finished (the journal goes last) and the open may go on.
  bool held = false;
  std::thread other([&] {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    fanotify_event_metadata ev;
    if (::read(watch, &ev, sizeof ev) < ssize_t(sizeof ev)) return;
    held = true;
    try {
      FinishReplace(dir / "T.JNL");
    } catch (...) {
      // The checks below tell; the open must go on in any case.
    }
    fanotify_response allow{ev.fd, FAN_ALLOW};
    (void)!::write(watch, &allow, sizeof allow);
    ::close(ev.fd);
  });
  std::unique_ptr<Table> t;
  try {
    t = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
  } catch (...) {
    other.join();
    ::close(watch);
    throw;
  }
  other.join();
  ::close(watch);
  ASSERT_TRUE(held) << "the open was not held";
  EXPECT_FALSE(FileExists(dir / "T.JNL"));
  EXPECT_TRUE(t->file().SameFileAs(dir / "T.DBF"));
  EXPECT_EQ(t->GetText(0), "nuovo     ");
  EXPECT_EQ(t->GetMemo(1), std::string(100, 'n'));
}

}  // namespace
}  // namespace torv::storage
