// Several workstations billing on one data folder, as separate processes:
// every invoice number is handed out once, whatever runs beside the run
// and wherever a workstation dies.
#include <signal.h>
#include <sys/wait.h>

#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "billing/tests/billing_fixture.h"
#include "data/records.h"
#include "shell/app.h"
#include "shell/parametr.h"
#include "toolkit/testing/workstation.h"

namespace torv::billing {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* kFolder = "TORV_BILLING_WORKSTATION";
constexpr const char* kRole = "TORV_BILLING_ROLE";
constexpr int kRuns = 200, kParameterSaves = 40;

// The numbers a workstation logged, one per line, as its documents got them.
std::vector<int> Logged(const std::string& log) {
  std::ifstream in(log);
  std::vector<int> out;
  for (int n; in >> n;) out.push_back(n);
  return out;
}

// Bills case `code` `runs` times, each time on a line cleared or added
// first, logging every number as its document gets it. A workstation that
// is to be killed is given more runs than it can make.
void BillRepeatedly(int code, int runs, bool addLines, const std::string& log) {
  data::ScopedTable lines("PARCELLE", {"PARCELLE"});
  lines.Select();
  lines->SetScope(Code(code), Code(code));
  for (int i = 0; i < runs; ++i) {
    if (addLines) {
      data::WriteRecord(true, 0, [&](data::WorkArea& w) {
        w.Put("PRATICA", Code(code));
        w.Put("PRESTAZIO", "Prestazione " + std::to_string(i));
        w.Put("IMPORTO", Number{double(i), 9, 2});
      });
    } else {
      // A cleared flag rewrites the record in place: no key moves, so a
      // kill cannot leave an index half written.
      lines->GoTop();
      data::WriteRecord(false, lines->Recno(), [](data::WorkArea& w) { w.Put("FATTURATA", false); });
    }
    lines->GoTop();
    const auto invoice = Bill([&](const Invoice& inv) {
      std::ofstream(log, std::ios::app) << inv.number << "\n";
    });
    if (!invoice) throw std::runtime_error("a run billed nothing");
  }
}

TEST(BillingWorkstation, Works) {
  const char* folder = std::getenv(kFolder);
  if (!folder) GTEST_SKIP() << "a workstation of the billing tests with several workstations";
  fs::current_path(folder);
  ScriptedUi ui;
  ScopedUi scoped(ui);
  const std::string role = std::getenv(kRole);
  if (role == "case1" || role == "case2") {
    BillRepeatedly(role == "case1" ? 1 : 2, kRuns, true, role + ".log");
  } else if (role == "killed" || role == "beside") {
    // Until killed: one bills case 1 and dies, the other case 2 beside it.
    BillRepeatedly(role == "killed" ? 1 : 2, 1 << 30, false, role + ".log");
  } else if (role == "parameters") {
    ASSERT_EQ(shell::LoadStartSettings(), shell::kExitNormal);
    for (int i = 0; i < kParameterSaves; ++i) {
      WhenModal([i](QWidget* w) {
        toolkit::TDialog* d = AsDialog(w);
        Type(d, 102, i % 2 ? "22" : "21");
        Click(d, 201);
      });
      shell::PARAMETRI();
    }
  }
  EXPECT_EQ(ui.Messages(), Strings{}) << role;
}

class BillingWorkstationsTest : public BillingTest {};

// Two workstations bill two cases 200 times each while a third saves the
// parameters again and again: 400 distinct consecutive numbers, and the
// settings file holds the next one.
TEST_F(BillingWorkstationsTest, EveryNumberIsHandedOutOnce) {
  data::CLOSEALL();
  const std::string folder = fs::current_path().string();
  std::vector<pid_t> workstations;
  for (const char* role : {"case1", "case2", "parameters"})
    workstations.push_back(StartWorkstation("BillingWorkstation.Works", {{kFolder, folder}, {kRole, role}}));
  ExpectAllSucceed(workstations);

  std::vector<int> numbers = Logged("case1.log");
  const std::vector<int> second = Logged("case2.log");
  EXPECT_EQ(numbers.size(), size_t(kRuns));
  EXPECT_EQ(second.size(), size_t(kRuns));
  numbers.insert(numbers.end(), second.begin(), second.end());
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> expected(2 * kRuns);
  for (int i = 0; i < 2 * kRuns; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N" + std::to_string(2 * kRuns + 1) + "\r\nCFG_IVA=N22\r\n");
  for (const std::string& line : Lines()) EXPECT_EQ(line.back(), 'x') << line << " left unbilled";
}

// A workstation killed at random points of its runs, again and again while
// another bills beside it: TORV.CFG always reads, and always holds a number
// above every one handed out.
TEST_F(BillingWorkstationsTest, AWorkstationKilledMidRunNeverSetsTheNumberBack) {
  AddLine(1, {"Citazione", 100, true, true});
  AddLine(2, {"Ricorso", 80, true, true});
  data::CLOSEALL();
  const std::string folder = fs::current_path().string();
  const pid_t beside = StartWorkstation("BillingWorkstation.Works", {{kFolder, folder}, {kRole, "beside"}});
  std::mt19937 random(20261213);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const size_t before = Logged("killed.log").size();
    const pid_t killed = StartWorkstation("BillingWorkstation.Works", {{kFolder, folder}, {kRole, "killed"}});
    // Once it bills, the kill lands anywhere in a run.
    const auto start = std::chrono::steady_clock::now();
    while (Logged("killed.log").size() == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);

    const auto settings = LoadSettings(kSettingsFile);
    ASSERT_TRUE(settings) << "TORV.CFG cannot be read";
    std::vector<int> handedOut = Logged("killed.log");
    const std::vector<int> other = Logged("beside.log");
    handedOut.insert(handedOut.end(), other.begin(), other.end());
    ASSERT_FALSE(handedOut.empty());
    EXPECT_GT(settings->Number("CFG_FAT"), *std::max_element(handedOut.begin(), handedOut.end()));
  }
  ASSERT_EQ(kill(beside, SIGKILL), 0);
  ASSERT_EQ(waitpid(beside, nullptr, 0), beside);
  std::vector<int> numbers = Logged("killed.log");
  const std::vector<int> other = Logged("beside.log");
  numbers.insert(numbers.end(), other.begin(), other.end());
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number handed out twice";
}

}  // namespace
}  // namespace torv::billing
