// How long a lock conflict stays invisible: a conflict shorter than three
// seconds shows nothing, a longer one shows the busy box until it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "data/tests/data_fixture.h"

namespace torv::data {
namespace {

using namespace std::chrono_literals;
using testing::DataFolderTest;

const char kBusy[] = "Il sistema è momentaneamente occupato...";

// Lets the test act the moment a wait box opens.
class WatchingUi : public ScriptedUi {
 public:
  std::function<void()> onWaitOpen;
  void WaitOpen(const WaitBoxRequest& request) override {
    ScriptedUi::WaitOpen(request);
    if (onWaitOpen) onWaitOpen();
  }
};

// Another workstation holding the lock of record 1 until told to let go.
// It gives up by itself after 20 seconds, so a wait that never ends fails
// the test instead of hanging it.
class OtherWorkstation {
 public:
  explicit OtherWorkstation(const std::string& table) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      alarm(20);
      auto t = storage::Table::Open(table, storage::ShareMode::kShared, false);
      if (!t->LockRecord(1)) _exit(2);
      (void)!write(ready_[1], "x", 1);
      char c;
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    char c;
    if (read(ready_[0], &c, 1) != 1) throw std::runtime_error("holder did not start");
  }
  ~OtherWorkstation() {
    Release();
    waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }
  void Release() { (void)!write(release_[1], "x", 1); }

 private:
  pid_t pid_;
  int ready_[2], release_[2];
};

class LockWaitTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    CreateTable("PRESTAZ");
    DBOPEN(false, "PRESTAZ");
    DBAPP();
    DBCOMMIT();
    DBUNLOCK();
  }
  std::vector<std::string> WaitBoxesOpened() const {
    std::vector<std::string> v;
    for (const UiEvent& e : ui.events())
      if (e.kind == UiEvent::kWaitOpen) v.push_back(e.text);
    return v;
  }
  WatchingUi ui;
  ScopedUi scoped{ui};
};

TEST_F(LockWaitTest, AConflictShorterThanThreeSecondsShowsNothing) {
  OtherWorkstation other("PRESTAZ.DBF");
  // The conflict has to last some time; 1.5 s leaves room both ways.
  std::thread releaser([&] {
    std::this_thread::sleep_for(1500ms);
    other.Release();
  });
  const auto start = std::chrono::steady_clock::now();
  DBLOCK(true);
  const auto waited = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_GE(waited, 1400ms) << "the lock was held elsewhere meanwhile";
  EXPECT_EQ(WaitBoxesOpened(), std::vector<std::string>{});
  EXPECT_EQ(ui.waitText(), std::nullopt);
  DBUNLOCK();
}

TEST_F(LockWaitTest, ALongerConflictShowsTheBusyBoxUntilItEnds) {
  OtherWorkstation other("PRESTAZ.DBF");
  ui.onWaitOpen = [&] { other.Release(); };
  const auto start = std::chrono::steady_clock::now();
  DBLOCK(false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(WaitBoxesOpened(), std::vector<std::string>{kBusy});
  EXPECT_EQ(ui.waitText(), std::nullopt) << "closed once the lock is granted";
  DBUNLOCK();
}

}  // namespace
}  // namespace torv::data
