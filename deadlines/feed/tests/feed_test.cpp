// The calendar export against a real data folder: what it writes for each
// kind of deadline is checked by an independent reader in torvdb's tests;
// here, its UIDs, and that it shares the folder with other workstations as
// a reader should: it writes no table, lets writers on, and waits out a
// maintenance run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"
#include "deadlines/feed/feed.h"
#include "deadlines/feed/ics.h"
#include "storage/index.h"
#include "storage/table.h"

namespace torv::deadlines::feed {
namespace {

namespace fs = std::filesystem;
using data::testing::OtherWorkstation;

TEST(UidMakerTest, ADeadlineIsKnownByWhatItIsNotByWhereItIsStored) {
  auto deadline = [](uint32_t record, int day, std::optional<int> minutes, const char* code, const char* activity,
                     const char* judge = "") {
    Deadline d;
    d.record = record;
    d.date = Date::FromYmd(2026, 3, day);
    d.minutes = minutes;
    d.caseCode = code;
    d.activity = activity;
    d.judge = judge;
    return d;
  };
  // Each run takes the deadlines in date and time order, as the export does.
  const std::vector<Deadline> before = {
      deadline(1, 28, std::nullopt, "1", "Deposito memoria"),
      deadline(2, 29, 570, "1", "Udienza"),
      deadline(3, 29, 570, "1", "Udienza"),  // the same again
      deadline(4, 29, 570, "2", "Udienza"),
      deadline(5, 29, 600, "1", "Udienza"),
      deadline(6, 30, std::nullopt, "1", "Udienza"),
  };
  UidMaker first;
  std::vector<std::string> uids;
  for (const Deadline& d : before) uids.push_back(first.Next(d));
  EXPECT_EQ(uids[0], "20260328-" + uids[0].substr(9, 16) + "-1@torv");
  EXPECT_EQ(uids[1].substr(0, 14), "20260329T0930-");
  for (size_t i = 0; i < uids.size(); ++i)
    for (size_t j = i + 1; j < uids.size(); ++j) EXPECT_NE(uids[i], uids[j]) << i << " and " << j;
  EXPECT_EQ(uids[2], uids[1].substr(0, uids[1].size() - 7) + "-2@torv");

  // After a pack renumbered them and another workstation changed the judge,
  // the same deadlines keep their UIDs.
  UidMaker second;
  std::vector<Deadline> after = before;
  for (Deadline& d : after) d.record -= 1, d.judge = "Dott. Verdi";
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(second.Next(after[i]), uids[i]) << i;
}

class FeedTest : public data::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    CreateIndexedTable("PRATICHE");
    CreateIndexedTable("SCADENZE");
    auto cases = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kExclusive, false);
    auto byCode = storage::Index::Open("PRACOD.NTX", *cases);
    cases->Append();
    cases->PutText(cases->FieldIndex("CODICE"), "         1");
    cases->PutText(cases->FieldIndex("CLIENTE"), "Rossi");
    cases->Commit();
    auto t = storage::Table::Open("SCADENZE.DBF", storage::ShareMode::kExclusive, false);
    auto byCase = storage::Index::Open("SCAPRA.NTX", *t);
    auto byDate = storage::Index::Open("SCADAT.NTX", *t);
    for (int i = 0; i < kDeadlines; ++i) Append(*t, i);
    t->Commit();
  }

  static constexpr int kDeadlines = 2000;

  static void Append(storage::Table& t, int i) {
    t.Append();
    t.PutText(t.FieldIndex("PRATICA"), "         1");
    t.PutDate(t.FieldIndex("DATA"), Date::FromYmd(2026, 1, 1).AddDays(i % 365).Dtos());
    t.PutText(t.FieldIndex("INCOMBENTE"), "Udienza " + std::to_string(i));
  }

  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator("."))
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    return files;
  }

  static int Events(const std::string& ics) {
    std::ifstream in(ics, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    int n = 0;
    for (size_t at = 0; (at = text.find("BEGIN:VEVENT", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  const std::string target_ = (fs::temp_directory_path() / ("torv-feed-" + std::to_string(getpid()) + ".ics")).string();
  void TearDown() override {
    fs::remove(target_);
    DataFolderTest::TearDown();
  }
};

// The whole table is read without a byte of the folder changing, and with
// another workstation holding the table lock and a record lock meanwhile:
// a reader takes neither.
TEST_F(FeedTest, ReadsWithoutWritingOrTakingTableLocks) {
  OtherWorkstation other([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("SCADENZE.DBF", storage::ShareMode::kShared, false);
    auto p = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, false);
    if (!t->LockFile() || !p->LockRecord(1)) throw std::runtime_error("could not lock");
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(other.Holds());
  const auto before = Files();
  const ExportCount n = ExportAgenda(".", target_, std::nullopt, std::nullopt);
  EXPECT_EQ(n.events, uint64_t(kDeadlines));
  EXPECT_EQ(Events(target_), kDeadlines);
  EXPECT_TRUE(Files() == before) << "the export changed the data folder";
  other.Release();
  EXPECT_TRUE(other.Finished());
}

// Another workstation appends deadlines all the while the export reads: its
// every append takes the index's write lock between the export's steps, and
// the export sees a consistent state at each step.
TEST_F(FeedTest, WritersGoOnWhileTheExportReads) {
  constexpr int kAppends = 300;
  OtherWorkstation writer([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("SCADENZE.DBF", storage::ShareMode::kShared, false);
    auto byCase = storage::Index::Open("SCAPRA.NTX", *t);
    auto byDate = storage::Index::Open("SCADAT.NTX", *t);
    me.Holding();
    for (int i = 0; i < kAppends; ++i) {
      Append(*t, kDeadlines + i);
      t->Commit();
      t->UnlockAll();
    }
  });
  ASSERT_TRUE(writer.Holds());
  const ExportCount n = ExportAgenda(".", target_, std::nullopt, std::nullopt);
  EXPECT_TRUE(writer.Finished());
  EXPECT_GE(n.events, uint64_t(kDeadlines));
  EXPECT_LE(n.events, uint64_t(kDeadlines + kAppends));
  EXPECT_EQ(Events(target_), int(n.events));
  EXPECT_EQ(ExportAgenda(".", target_, std::nullopt, std::nullopt).events, uint64_t(kDeadlines + kAppends));
}

// A maintenance run holds the tables exclusively; the export waits for it
// rather than failing a scheduled run.
TEST_F(FeedTest, WaitsWhileAnotherWorkstationHasTheTableExclusively) {
  OtherWorkstation maintenance([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("SCADENZE.DBF", storage::ShareMode::kExclusive, false);
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(maintenance.Holds());
  auto exported = std::async(std::launch::async, [&] { return ExportAgenda(".", target_, std::nullopt, std::nullopt); });
  EXPECT_EQ(exported.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(target_));
  maintenance.Release();
  EXPECT_TRUE(maintenance.Finished());
  EXPECT_EQ(exported.get().events, uint64_t(kDeadlines));
}

}  // namespace
}  // namespace torv::deadlines::feed
