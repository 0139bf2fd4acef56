// How long a lock conflict stays invisible: a conflict shorter than three
// seconds shows nothing, a longer one shows the busy box until it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"

namespace torv::data {
namespace {

using namespace std::chrono_literals;
using testing::DataFolderTest;
using testing::OtherWorkstation;

const char kBusy[] = "Il sistema è momentaneamente occupato...";

// Another workstation holding the lock of record 1 until told to let go.
OtherWorkstation HoldingRecordOne(const std::string& table) {
  return OtherWorkstation([table](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open(table, storage::ShareMode::kShared, false);
    if (!t->LockRecord(1)) throw std::runtime_error("record 1 was locked already");
    me.HoldUntilReleased();
  });
}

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
  ScriptedUi ui;
  ScopedUi scoped{ui};
};

TEST_F(LockWaitTest, AConflictShorterThanThreeSecondsShowsNothing) {
  OtherWorkstation other = HoldingRecordOne("PRESTAZ.DBF");
  ASSERT_TRUE(other.Holds());
  // The conflict has to last some time; 1.5 s leaves room both ways. The
  // clock starts first, so the wait measured cannot come out shorter.
  const auto start = std::chrono::steady_clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_until(start + 1500ms);
    other.Release();
  });
  DBLOCK(true);
  const auto waited = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_TRUE(other.Finished());
  EXPECT_GE(waited, 1500ms) << "the lock was held elsewhere meanwhile";
  EXPECT_EQ(WaitBoxesOpened(), std::vector<std::string>{});
  EXPECT_EQ(ui.waitText(), std::nullopt);
  DBUNLOCK();
}

TEST_F(LockWaitTest, ALongerConflictShowsTheBusyBoxUntilItEnds) {
  OtherWorkstation other = HoldingRecordOne("PRESTAZ.DBF");
  ASSERT_TRUE(other.Holds());
  ui.OnWaitOpen([&](const UiEvent&) { other.Release(); });
  const auto start = std::chrono::steady_clock::now();
  DBLOCK(false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(other.Finished());
  EXPECT_EQ(WaitBoxesOpened(), std::vector<std::string>{kBusy});
  EXPECT_EQ(ui.waitText(), std::nullopt) << "closed once the lock is granted";
  DBUNLOCK();
}

}  // namespace
}  // namespace torv::data
