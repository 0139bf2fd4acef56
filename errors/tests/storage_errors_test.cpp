// Real failures of the storage engine, passed to the handler the way the data
// layer passes them: each must end in the message or quiet default the
// handler's table gives it, never in the report that ends the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "errors/errorsys.h"
#include "storage/file.h"
#include "storage/table.h"
#include "util/scripted_ui.h"

namespace torv::errors {
namespace {

namespace fs = std::filesystem;

struct ProgramEnded {};

std::string Up(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

class StorageErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "torv-err-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    SetNetErr(false);
    SetProgramEnd([] { throw ProgramEnded{}; });
  }
  void TearDown() override {
    SetProgramEnd(nullptr);
    SetNetErr(false);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  enum class Outcome { kDone, kAbandoned, kDefaulted, kEnded };
  // Runs `work` under the handler; the outcome and the messages shown.
  Outcome Run(const std::function<void()>& work) {
    ui_.Clear();
    try {
      return Guard(work) ? Outcome::kDone : Outcome::kDefaulted;
    } catch (const ErrorBreak&) {
      return Outcome::kAbandoned;
    } catch (const ProgramEnded&) {
      return Outcome::kEnded;
    }
  }

  std::string dir_;
  ScriptedUi ui_;
  ScopedUi scoped_{ui_};
};

using storage::File;
using storage::ShareMode;
using storage::Table;

TEST_F(StorageErrorsTest, EachFailureGetsItsMessageOrItsQuietDefault) {
  const std::string table = dir_ + "/T.DBF", damaged = dir_ + "/ROTTO.DBF";
  Table::Create(table, {{"NOME", 'C', 10}})->Close();
  std::ofstream(damaged) << std::string(40, 'z');
  std::unique_ptr<Table> held;  // what this test holds against the attempt
  std::unique_ptr<File> holder;
  struct Case {
    const char* what;
    std::function<void()> before, attempt;
    Outcome outcome;
    std::string message;  // "" for none
  };
  const Case cases[] = {
      {"missing file", {}, [&] { File::Open(dir_ + "/NO.DBF", ShareMode::kShared, false); },
       Outcome::kAbandoned, "Impossibile aprire il file " + Up(dir_) + "/NO.DBF."},
      {"a file where a folder should be", {}, [&] { File::Open(table + "/X.DBF", ShareMode::kShared, false); },
       Outcome::kAbandoned, "Percorso " + Up(table) + "/X.DBF non trovato."},
      // The system's own full device: every write fails with ENOSPC.
      {"full disk", {}, [&] {
         auto f = File::Open("/dev/full", ShareMode::kShared, false);
         f->WriteAt(0, "x", 1);
       }, Outcome::kAbandoned, "Spazio sul disco /DEV/FULL insufficiente."},
      {"damaged table", {}, [&] { Table::Open(damaged, ShareMode::kShared, false); },
       Outcome::kAbandoned, "Il file " + Up(damaged) + " risulta corrotto."},
      {"table held exclusively elsewhere",
       [&] { held = Table::Open(table, ShareMode::kExclusive, false); },
       [&] { Table::Open(table, ShareMode::kShared, false); }, Outcome::kDefaulted, ""},
      // Another open holds the lock of the record the append would add.
      {"new record locked elsewhere", [&] {
         holder = File::Open(table, ShareMode::kShared, false);
         ASSERT_TRUE(holder->TryLock(4000000001ULL, 1, storage::LockKind::kExclusive));
       }, [&] { Table::Open(table, ShareMode::kShared, false)->Append(); }, Outcome::kDefaulted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetNetErr(false);
    if (c.before) c.before();
    EXPECT_EQ(Run(c.attempt), c.outcome);
    EXPECT_EQ(ui_.Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    for (const UiEvent& e : ui_.events()) {
      if (e.kind == UiEvent::kMessage) {
        EXPECT_EQ(e.mode, 1);
      }
    }
    EXPECT_EQ(NETERR(), c.outcome == Outcome::kDefaulted) << "the opener's network-error flag";
    held.reset();
    holder.reset();
  }
}

// A disk of its own for one test: a small tmpfs. Mounting needs privileges a
// build machine may not grant; the tests that need it skip then.
class SmallDisk {
 public:
  SmallDisk(const std::string& where, int kib) : path_(where), size_("size=" + std::to_string(kib) + "k") {
    fs::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size_.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   size_.c_str()) == 0;
  }

 private:
  std::string path_, size_;
  bool mounted_ = false;
};

// A table that grows until the disk is full: the write that fails shows the
// disk-full message and abandons the work; the program goes on.
TEST_F(StorageErrorsTest, AppendingOnAFullDiskShowsTheDiskFullMessage) {
  SmallDisk disk(dir_ + "/disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small disk";
  const std::string path = dir_ + "/disk/PRATICHE.DBF";
  Table::Create(path, {{"NOTE", 'C', 250}})->Close();
  auto t = Table::Open(path, ShareMode::kShared, false);
  int appended = 0;
  const Outcome outcome = Run([&] {
    for (; appended < 1000; ++appended) {
      t->Append();
      t->PutText(0, std::string(250, 'n'));
      t->Commit();
      t->UnlockAll();
    }
  });
  EXPECT_EQ(outcome, Outcome::kAbandoned);
  EXPECT_GT(appended, 10);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Spazio sul disco " + Up(path) + " insufficiente."});
  EXPECT_FALSE(NETERR());
}

TEST_F(StorageErrorsTest, OpeningForWritingOnAReadOnlyDiskSaysItIsWriteProtected) {
  SmallDisk disk(dir_ + "/disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small disk";
  const std::string path = dir_ + "/disk/SCHEDE.DBF";
  Table::Create(path, {{"NOME", 'C', 10}})->Close();
  ASSERT_TRUE(disk.MakeReadOnly());
  EXPECT_EQ(Run([&] { Table::Open(path, ShareMode::kShared, false); }), Outcome::kAbandoned);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Disco " + Up(path) + " protetto da scrittura."});
  // Reading stays possible.
  EXPECT_EQ(Run([&] { Table::Open(path, ShareMode::kShared, true); }), Outcome::kDone);
}

}  // namespace
}  // namespace torv::errors
