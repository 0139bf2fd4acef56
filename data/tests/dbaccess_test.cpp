/*
 * Exercises the data layer (opening, appending, locking, deleting, indexes, views, incremental
 * search and error breaks) against the fresh data folder that DataFolderTest makes current for
 * each test. Concurrency is real: forked children open the same files on their own, either through
 * Child and Wait or through OtherWorkstation, which holds a table or a lock until released. The
 * scripted Ui records every wait box, message and beep. Its OnWaitOpen and OnMessage hooks release
 * the other workstation at the moment a box appears, so timing follows events and not sleeps.
 * Expectations then compare the recorded boxes and messages, the records left and the bytes of the
 * files.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <optional>
#include <set>
#include <source_location>
#include <stdexcept>

#include "data/records.h"
#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"
#include "storage/file.h"
#include "util/popmsg.h"
#include "util/text.h"

namespace torv::data {
namespace {

using testing::DataFolderTest;
using testing::OtherWorkstation;
using namespace std::chrono_literals;

class DbAccessTest : public DataFolderTest {};

// Adds one case the way the case editor does.
std::string AddCase(const std::string& client) {
  // DBAPP leaves the whole table locked until DBUNLOCK, so NEXTCODE is asked while no other
  // workstation can append. This is what the two-workstation test relies on when it expects record
  // n to carry code n.
  DBAPP();
  std::string code = NEXTCODE();
  WorkArea& w = WorkAreas::Get().Current();
  w.Put("CODICE", code);
  w.Put("CLIENTE", client);
  // Commit before unlock: another workstation waiting on the lock must find this code already
  // written when it asks for the next one.
  DBCOMMIT();
  DBUNLOCK();
  return code;
}

// Switches the current area to entry order (order 0) and leaves it so. A caller that wants an
// index order afterwards has to set it again.
std::vector<std::string> CodesInEntryOrder() {
  std::vector<std::string> codes;
  WorkArea& w = WorkAreas::Get().Current();
  w.SetControlling(0);
  for (w.GoTop(); !w.Eof(); w.Skip()) codes.push_back(w.GetText("CODICE"));
  return codes;
}

// Runs `body` in a child process that has its own opens of the files.
pid_t Child(const std::function<void()>& body) {
  // The child starts as a copy of this process but opens the files itself inside `body`. Only an
  // escaping exception reports failure, as status 1. A failed EXPECT inside the child is not seen
  // by the parent. _exit skips static destructors and atexit handlers, so the child does not run
  // cleanup that belongs to the parent process.
  pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      body();
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  return pid;
}

// Returns the child's exit status, or 99 when it did not end with an exit of its own (for example,
// killed by a signal).
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(DbAccessTest, CodesStartAtOneAndOnlyTheLastIsGivenAgain) {
  CreateIndexedTable("PRATICHE");
  DBOPEN(false, "PRATICHE");
  ORDADD("PRACLI");
  ORDADD("PRACOD");
  EXPECT_EQ(AddCase("ROSSI"), "         1");
  EXPECT_EQ(AddCase("BIANCHI"), "         2");
  EXPECT_EQ(AddCase("VERDI"), "         3");

  WorkArea& w = WorkAreas::Get().Current();
  // Order numbers follow the ORDADD calls: 1 is PRACLI, 2 is PRACOD.
  w.SetControlling(2);  // PRACOD
  ASSERT_TRUE(w.Seek("         3"));
  DBDEL();
  // The expectations fit a next code one above the highest code still live. With 3 deleted the
  // highest is 2, so 3 is given again. With 2 deleted as well, 3 (NERI) is still the highest, so
  // the next code is 4.
  EXPECT_EQ(AddCase("NERI"), "         3") << "the last code is given again";

  ASSERT_TRUE(w.Seek("         2"));
  DBDEL();
  EXPECT_EQ(AddCase("GIALLI"), "         4") << "a code in the middle never";
}

TEST_F(DbAccessTest, TwoWorkstationsAddingAtOnceGetConsecutiveCodes) {
  CreateIndexedTable("PRATICHE");
  constexpr int kEach = 100;
  // Each child installs a Ui of its own, so any box or message it raises is recorded apart from
  // the test's ui_.
  auto worker = [](const char* who) {
    return [who] {
      ScriptedUi ui;
      ScopedUi scoped(ui);
      DBOPEN(false, "PRATICHE");
      ORDADD("PRACLI");
      ORDADD("PRACOD");
      for (int i = 0; i < kEach; ++i) AddCase(who);
      CLOSEALL();
    };
  };
  // Both children are started before either is waited on, so their 2 × 100 appends overlap.
  pid_t a = Child(worker("ALFA")), b = Child(worker("BETA"));
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);

  DBOPEN(false, "PRATICHE");
  std::vector<std::string> codes = CodesInEntryOrder();
  ASSERT_EQ(codes.size(), size_t(2 * kEach));
  // Codes are right-aligned in ten characters, as in "         1".
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], PadLeft(std::to_string(i + 1), 10));
  ORDADD("PRACOD");
  EXPECT_EQ(WorkAreas::Get().Current().KeyCount(), uint64_t(2 * kEach)) << "the index saw every add";
}

TEST_F(DbAccessTest, OpenWaitsForAnotherWorkstationAndRestoresTheWaitBox) {
  CreateTable("SCHEDE");
  OtherWorkstation holder([](OtherWorkstation::Self& me) {
    // `t` keeps the exclusive open for the whole body. It ends only after HoldUntilReleased
    // returns.
    auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kExclusive, false);
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(holder.Holds());
  // The open can only get through once the child lets go. Releasing it when the system-operation
  // box appears proves the box is shown while the open waits.
  ui_.OnWaitOpen([&](const UiEvent& e) {
    if (e.text == "E' in corso un'operazione di sistema...") holder.Release();
  });

  // A box opened beforehand, so that the test can see it come back once the open has ended.
  POPWAIT("Verifica archivi in corso...");
  DBOPEN(false, "SCHEDE");
  EXPECT_TRUE(holder.Finished());
  EXPECT_TRUE(WorkAreas::Get().Current().Used());
  EXPECT_FALSE(errors::NETERR());
  std::vector<std::string> opened;
  for (const UiEvent& e : ui_.events())
    if (e.kind == UiEvent::kWaitOpen) opened.push_back(e.text);
  EXPECT_EQ(opened, (std::vector<std::string>{"Verifica archivi in corso...",
                                              "E' in corso un'operazione di sistema...",
                                              "Verifica archivi in corso..."}));
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(DbAccessTest, ExclusiveOpenAsksToSwitchOffTheOtherTerminals) {
  CreateTable("SCHEDE");
  OtherWorkstation holder([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, false);
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(holder.Holds());
  ui_.OnWaitOpen([&](const UiEvent& e) {
    if (e.text == "Spegnere tutti i terminali...") holder.Release();
  });
  // The lower-case name still finds SCHEDE.DBF. The call answers true here because the child has
  // the file open.
  EXPECT_TRUE(NETUSED("schede"));
  // This open meets the child's shared open. It must show the "switch off the terminals" box and
  // go through only once the child is released on that box.
  DBOPEN(false, "SCHEDE", "", false);
  EXPECT_TRUE(holder.Finished());
  auto it = std::find_if(ui_.events().begin(), ui_.events().end(),
                         [](const UiEvent& e) { return e.kind == UiEvent::kWaitOpen; });
  ASSERT_NE(it, ui_.events().end());
  EXPECT_EQ(it->text, "Spegnere tutti i terminali...");
  EXPECT_EQ(it->title, "Attenzione");
  // No box was open before the call, so none may be left open after it.
  EXPECT_FALSE(WaitBoxOpen());
  DBCLOSE();
  EXPECT_FALSE(NETUSED("SCHEDE"));
  EXPECT_FALSE(NETUSED("MISSING"));
}

TEST_F(DbAccessTest, LockWaitsSilentlyThenShowsTheBusyBox) {
  CreateIndexedTable("PRESTAZ");
  DBOPEN(false, "PRESTAZ");
  ORDADD("PRESTAZ");
  DBAPP();
  WorkAreas::Get().Current().Put("DESCRIZIO", std::string("Udienza"));
  DBCOMMIT();
  DBUNLOCK();
  // Held until the busy box shows, which takes more than three seconds.
  OtherWorkstation holder([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("PRESTAZ.DBF", storage::ShareMode::kShared, false);
    if (!t->LockRecord(1)) throw std::runtime_error("record 1 was locked already");
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(holder.Holds());
  // Drops the events of the setup, so the list below starts with this test's own POPWAIT.
  ui_.Clear();
  ui_.OnWaitOpen([&](const UiEvent& e) {
    if (e.text == "Il sistema è momentaneamente occupato...") holder.Release();
  });
  POPWAIT("Elaborazione in corso...");
  const auto start = std::chrono::steady_clock::now();
  // Locks the current record, record 1, which the child holds. The child lets go only when the
  // busy box opens, so the time measured includes the silent wait before that box.
  DBLOCK(true);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(holder.Finished());
  std::vector<std::string> opened;
  for (const UiEvent& e : ui_.events())
    if (e.kind == UiEvent::kWaitOpen) opened.push_back(e.text);
  EXPECT_EQ(opened, (std::vector<std::string>{"Elaborazione in corso...", "Il sistema è momentaneamente occupato...",
                                              "Elaborazione in corso..."}))
      << "silent for three seconds, then the busy box, then the earlier box again";
  // The busy box is gone and the earlier box is current again. POPMSG then closes that box.
  EXPECT_EQ(CurrentWaitText(), std::optional<std::string>("Elaborazione in corso..."));
  POPMSG();
  DBUNLOCK();
}

TEST_F(DbAccessTest, DeletingMovesToTheFollowingRecordOrToTheEnd) {
  CreateIndexedTable("SCHEDE");
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  WorkArea& w = WorkAreas::Get().Current();
  for (const char* n : {"CARLI", "ALBERTI", "BRUNI"}) {
    DBAPP();
    w.Put("RAGSOC", std::string(n));
    DBCOMMIT();
    DBUNLOCK();
  }
  // In SCHEDE order the names run ALBERTI, BRUNI, CARLI, whatever order they were appended in.
  w.GoTop();  // ALBERTI
  // The answer is queued before DELREC asks "Confermi la cancellazione?".
  ui_.Answer(kAnswerOk);
  EXPECT_TRUE(DELREC());
  EXPECT_EQ(Trim(w.GetText("RAGSOC")), "BRUNI");
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Confermi la cancellazione?"});
  w.GoBottom();  // CARLI
  // After deleting the last record in order, there is no following record, so the area is left at
  // end of file.
  DBDEL();
  EXPECT_TRUE(w.Eof());
  ui_.Clear();
  // At end of file there is nothing to delete. DELREC beeps, asks nothing and answers false.
  EXPECT_FALSE(DELREC());
  EXPECT_TRUE(ui_.Messages().empty());
  ASSERT_EQ(ui_.events().size(), 1u);
  EXPECT_EQ(ui_.events()[0].kind, UiEvent::kBeep);
  // Of the three records only BRUNI is still live.
  EXPECT_EQ(w.KeyCount(), 1u);
  ui_.Answer(kAnswerCancel);
  w.GoTop();
  // The question is answered with Cancel: nothing is deleted and DELREC answers false.
  EXPECT_FALSE(DELREC());
  EXPECT_EQ(w.KeyCount(), 1u);
}

TEST_F(DbAccessTest, DeletingARecordAnotherWorkstationDeletedFirstTouchesNoOther) {
  for (const char* target : {"BETA", "GAMMA"}) {
    SCOPED_TRACE(target);
    // Each round starts from the same three live records. The area is closed and the table and
    // memo files are removed before the table is created again.
    CLOSEALL();
    std::filesystem::remove("SCHEDE.DBF");
    std::filesystem::remove("SCHEDE.DBT");
    CreateIndexedTable("SCHEDE");
    DBOPEN(false, "SCHEDE");
    ORDADD("SCHEDE");
    WorkArea& w = WorkAreas::Get().Current();
    for (const char* n : {"ALFA", "BETA", "GAMMA"}) {
      DBAPP();
      w.Put("RAGSOC", std::string(n));
      DBCOMMIT();
      DBUNLOCK();
    }
    // The one target is tried once as the middle record (BETA) and once as the last (GAMMA). These
    // are the two places where a second delete could land on a neighbour.
    ASSERT_TRUE(w.Seek(target));
    ASSERT_EQ(Wait(Child([target] {
                ScriptedUi ui;
                ScopedUi s(ui);
                DBOPEN(true, "SCHEDE");
                ORDADD("SCHEDE");
                // Exit status 2 reaches Wait as a failure, distinct from an exception (1).
                if (!WorkAreas::Get().Current().Seek(target)) _exit(2);
                DBDEL();
                DBCLOSE();
              })),
              0);
    DBDEL();  // the screen still shows the record and deletes it too
    std::vector<std::string> live;
    for (w.GoTop(); !w.Eof(); w.Skip()) live.push_back(Trim(w.GetText("RAGSOC")));
    std::vector<std::string> want = {"ALFA", "BETA", "GAMMA"};
    // The record not targeted must be the only ones left.
    want.erase(std::find(want.begin(), want.end(), std::string(target)));
    EXPECT_EQ(live, want);
  }
}

TEST_F(DbAccessTest, AConfirmedEditBringsBackARecordDeletedElsewhere) {
  CreateIndexedTable("SCHEDE");
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  WorkArea& w = WorkAreas::Get().Current();
  DBAPP();
  w.Put("RAGSOC", std::string("ROSSI"));
  DBCOMMIT();
  DBUNLOCK();
  // The child deletes the only record while this process still stands on it.
  ASSERT_EQ(Wait(Child([] {
              ScriptedUi ui;
              ScopedUi s(ui);
              DBOPEN(false, "SCHEDE");
              ORDADD("SCHEDE");
              WorkAreas::Get().Current().GoTop();
              DBDEL();
              CLOSEALL();
            })),
            0);
  // The editor confirms its copy: lock, recall, assign, write, unlock.
  WriteRecord(false, 1, [](WorkArea& a) { a.Put("RAGSOC", std::string("ROSSI MARIO")); });
  // WriteRecord leaves the area positioned on record 1, and its text is the new one.
  EXPECT_EQ(Trim(w.GetText("RAGSOC")), "ROSSI MARIO") << "the area stays on the record written";
  w.GoTop();
  ASSERT_FALSE(w.Eof());
  EXPECT_EQ(Trim(w.GetText("RAGSOC")), "ROSSI MARIO");
  // The recalled record has exactly one key in the index again.
  EXPECT_EQ(w.KeyCount(), 1u);
}

// A move answers how far it went, in entry order as in index order: fewer
// records than asked at either end, the step onto end of file not counted.
TEST_F(DbAccessTest, SkipAnswersHowFarItMovedInEitherOrder) {
  CreateIndexedTable("SCHEDE");
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  WorkArea& w = WorkAreas::Get().Current();
  for (const char* n : {"ALBERTI", "BRUNI", "CARLI", "DONATI"}) {
    DBAPP();
    w.Put("RAGSOC", std::string(n));
    DBCOMMIT();
    DBUNLOCK();
  }
  // Entry record 2 is BRUNI. Once deleted, both orders pass over it.
  w.GoTo(2);
  DBDEL();  // BRUNI: passed over
  struct Step {
    int64_t skip;
    int64_t moved;
    const char* lands;  // "" at end of file
  };
  // Trace from ALBERTI. +1 skips the deleted BRUNI to CARLI. +5 finds only DONATI before end of
  // file, so 1. −1 from end of file is DONATI. −5 finds CARLI and ALBERTI, so −2, and stops at
  // top. 0 stays. +2 reaches DONATI. Both orders give the same trace because the names were
  // appended in alphabetical order.
  const Step steps[] = {{1, 1, "CARLI"}, {5, 1, ""},      {-1, -1, "DONATI"},
                        {-5, -2, "ALBERTI"}, {0, 0, "ALBERTI"}, {2, 2, "DONATI"}};
  // Order 0 is entry order; order 1 is the SCHEDE index.
  for (bool indexed : {false, true}) {
    w.SetControlling(indexed ? 1 : 0);
    w.GoTop();
    for (const Step& s : steps) {
      SCOPED_TRACE((indexed ? "index order, skip " : "entry order, skip ") + std::to_string(s.skip));
      EXPECT_EQ(w.Skip(s.skip), s.moved);
      EXPECT_EQ(w.Eof() ? "" : Trim(w.GetText("RAGSOC")), s.lands);
    }
  }
}

TEST_F(DbAccessTest, IncrementalSearch) {
  CreateIndexedTable("PRATICHE");
  DBOPEN(false, "PRATICHE");
  ORDADD("PRACLI");
  ORDADD("PRACOD");
  for (const char* n : {"Rossi", "Romano", "Rosati", "Bianchi"}) AddCase(n);
  WorkArea& w = WorkAreas::Get().Current();
  w.GoTop();
  // KEYSEARCH with no arguments empties the buffer, so the first letter starts a new search.
  KEYSEARCH();
  int redraws = 0;
  auto redraw = [&] { ++redraws; };
  auto client = [&] { return Trim(w.GetText("CLIENTE")); };
  // Letters are kept in upper case. In PRACLI order the clients run Bianchi, Romano, Rosati,
  // Rossi, so "RO" stops on Romano and "ROS" stops on Rosati.
  KEYSEARCH(redraw, 'r');
  KEYSEARCH(redraw, 'o');
  EXPECT_EQ(client(), "Romano");
  KEYSEARCH(redraw, 's');
  EXPECT_EQ(KeySearchBuffer(), "ROS");
  EXPECT_EQ(client(), "Rosati");
  KEYSEARCH(redraw, 'z');
  EXPECT_EQ(KeySearchBuffer(), "ROS") << "a character that matches nothing is dropped";
  EXPECT_EQ(client(), "Rosati");
  // Key 8, Backspace, drops the last letter of the buffer.
  KEYSEARCH(redraw, 8);
  EXPECT_EQ(KeySearchBuffer(), "RO");
  EXPECT_GE(redraws, 2);
  w.Skip(1);  // a move starts a new search
  KEYSEARCH(redraw, 'b');
  EXPECT_EQ(KeySearchBuffer(), "B");
  EXPECT_EQ(client(), "Bianchi");
  // A key code above the character range leaves the buffer and the position as they were.
  KEYSEARCH(redraw, 300);  // not a character: nothing
  EXPECT_EQ(KeySearchBuffer(), "B");
}

TEST_F(DbAccessTest, IncrementalSearchFollowsTheBufferBothWays) {
  CreateIndexedTable("PRATICHE");
  DBOPEN(false, "PRATICHE");
  ORDADD("PRACLI");
  ORDADD("PRACOD");
  for (const char* n : {"Rossi", "Sala", "Bianchi", "Russo", "Romano"}) AddCase(n);
  WorkArea& w = WorkAreas::Get().Current();
  w.GoTop();
  KEYSEARCH();
  auto client = [&] { return Trim(w.GetText("CLIENTE")); };
  struct Step {
    int key;
    const char* buffer;
    const char* client;
    bool redrawn;
  } steps[] = {
      {'r', "R", "Romano", true},
      {'o', "RO", "Romano", false},
      {'s', "ROS", "Rossi", true},
      {'q', "ROS", "Rossi", false},  // nothing begins with ROSQ
      {8, "RO", "Romano", true},     // Backspace widens the search: back to the first RO
      {8, "R", "Romano", false},
      {'u', "RU", "Russo", true},
      {8, "R", "Romano", true},
      {9, "R", "Romano", false},  // not a character
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    int redraws = 0;
    KEYSEARCH([&] { ++redraws; }, s.key);
    EXPECT_EQ(KeySearchBuffer(), s.buffer);
    EXPECT_EQ(client(), s.client);
    // A step that keeps the same record (adding 'o', the dropped 'q', the first Backspace to "R",
    // key 9) must not redraw at all.
    EXPECT_EQ(redraws, s.redrawn ? 1 : 0);
  }
  // Up and Down bring the browse back to the same case; the browse empties
  // the buffer at each navigation key, so the next letter starts afresh.
  KEYSEARCH();
  w.Skip(-1);
  KEYSEARCH();
  w.Skip(1);
  ASSERT_EQ(client(), "Romano");
  // A null redraw callback is accepted, and the search still moves the area.
  KEYSEARCH(nullptr, 's');
  EXPECT_EQ(KeySearchBuffer(), "S");
  EXPECT_EQ(client(), "Sala");
}

TEST_F(DbAccessTest, OrderListsNameTheIndexFilesByFullPath) {
  CreateIndexedTable("PRATICHE");
  DBOPEN(false, "PRATICHE");
  ORDADD("pracli");
  // ORDADD takes a name in any case, with or without the .NTX extension. ORDLIST and ORDBAGNAME
  // answer full paths in the order the files were added.
  ORDADD("PRACOD.NTX");
  const std::string cli = (std::filesystem::current_path() / "PRACLI.NTX").string();
  const std::string cod = (std::filesystem::current_path() / "PRACOD.NTX").string();
  const std::vector<std::string> both = {cli, cod};
  EXPECT_EQ(ORDLIST(), both);
  EXPECT_EQ(ORDBAGNAME(1), cli);
  EXPECT_EQ(ORDBAGNAME(2), cod);
  // Order 0 and orders past the last one have no file and answer an empty string.
  EXPECT_EQ(ORDBAGNAME(0), "");
  EXPECT_EQ(ORDBAGNAME(3), "");
  struct {
    std::string except;
    std::vector<std::string> left;
  } cases[] = {
      {"pracli", {cod}},
      {"PRACOD.NTX", {cli}},
      {Upper(std::filesystem::current_path().string()) + "/pracli", {cod}},  // compared in upper case
      {"PRACLI.IDX", both},
      {"SCADAT", both},
  };
  for (const auto& c : cases) EXPECT_EQ(ORDLIST(c.except), c.left) << c.except;

  // A list opens its files again in its order; the first controls.
  DBCLOSE();
  DBOPEN(false, "PRATICHE");
  // A fresh open has no orders until ORDADD or ORDLIST adds them.
  ASSERT_TRUE(ORDLIST().empty());
  ORDLIST(std::vector<std::string>{cod, cli});
  EXPECT_EQ(ORDLIST(), (std::vector<std::string>{cod, cli}));
  // The list given first cod, then cli, so order 1 is PRACOD and it controls.
  EXPECT_EQ(WorkAreas::Get().Current().controlling(), 1);
  EXPECT_EQ(ORDBAGNAME(WorkAreas::Get().Current().controlling()), cod);
}

TEST_F(DbAccessTest, CloseAllErasesTheViewFilesOfEveryArea) {
  CreateIndexedTable("SCADENZE");
  CreateIndexedTable("SCHEDE");
  WorkAreas& areas = WorkAreas::Get();
  auto all = [] { return true; };
  // Views in areas 1 and 3 but none in area 2, so CLOSEALL meets both kinds of area.
  areas.Select(1);
  DBOPEN(false, "SCADENZE");
  ORDADD("SCADAT");
  DBSETVIEW(all, ".T.");
  areas.Select(3);
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  DBSETVIEW(all, ".T.");
  areas.Select(2);
  DBOPEN(false, "SCHEDE", "ALTRE");  // no view here
  ASSERT_TRUE(std::filesystem::exists(ViewFile(1)));
  ASSERT_TRUE(std::filesystem::exists(ViewFile(3)));
  // Another run's view number and a temporary file that is not a view.
  std::ofstream(ViewFile(7)) << "x";
  // Starts with kTempMark like a view file, but does not follow the view-file naming.
  const std::string page = std::string(1, kTempMark) + "PAGE1.EMF";
  std::ofstream(page) << "x";

  CLOSEALL();
  EXPECT_TRUE(areas.UsedAreas().empty());
  // After closing everything, area 1 is selected again.
  EXPECT_EQ(areas.selected(), 1);
  for (int n : {1, 3, 7}) EXPECT_FALSE(std::filesystem::exists(ViewFile(n))) << n;
  EXPECT_TRUE(std::filesystem::exists(page)) << "only view files go";
  // Index files stay; only view files are erased.
  EXPECT_TRUE(std::filesystem::exists("SCHEDE.NTX"));
}

TEST_F(DbAccessTest, ViewsComeAndGoWithTheirFile) {
  CreateIndexedTable("SCADENZE");
  DBOPEN(false, "SCADENZE");
  ORDADD("SCADAT");
  WorkArea& w = WorkAreas::Get().Current();
  for (int d : {5, 1, 9, 3}) {
    DBAPP();
    w.Put("PRATICA", std::string("         1"));
    w.Put("DATA", Date::FromYmd(2026, 1, d));
    DBCOMMIT();
    DBUNLOCK();
  }
  auto after2 = [&] { return std::get<Date>(w.Get("DATA")) > Date::FromYmd(2026, 1, 2); };
  // Set twice with the same condition: the second view replaces the first, so one view file exists
  // afterwards, not two.
  DBSETVIEW(after2, "DATA > CTOD( \"02/01/26\" )");
  DBSETVIEW(after2, "DATA > CTOD( \"02/01/26\" )");
  int files = 0;
  // View files lie in ACS_TEMP, or in the data folder when it is empty. They are told apart by
  // their first character, kTempMark.
  for (auto& e : std::filesystem::directory_iterator(ACS_TEMP().empty() ? "." : ACS_TEMP()))
    files += e.path().filename().string()[0] == kTempMark;
  EXPECT_EQ(files, 1);
  EXPECT_EQ(ViewCondition(), "DATA > CTOD( \"02/01/26\" )") << "the caller's text stays with the view";
  std::vector<int> days;
  for (w.GoTop(); !w.Eof(); w.Skip()) days.push_back(std::get<Date>(w.Get("DATA")).day());
  // Days 5, 1, 9 and 3 were appended. The view keeps those after the 2nd, and SCADAT gives them in
  // date order.
  EXPECT_EQ(days, (std::vector<int>{3, 5, 9}));
  DBCLEARVIEW();
  EXPECT_EQ(ViewCondition(), "");
  EXPECT_FALSE(std::filesystem::exists(ViewFile(w.number())));
  days.clear();
  for (w.GoTop(); !w.Eof(); w.Skip()) days.push_back(std::get<Date>(w.Get("DATA")).day());
  EXPECT_EQ(days, (std::vector<int>{1, 3, 5, 9}));
  // Scopes of the controlling order stay on the view.
  w.SetScope(std::string("20260103"), std::string("20260105"));
  DBSETVIEW(after2, "");
  // A view built over a scoped order keeps that order's key expression and its scope, so only days
  // 3 and 5 pass both.
  EXPECT_EQ(w.IndexAt(w.controlling())->keyText(), "DTOS( data ) + ora");
  days.clear();
  for (w.GoTop(); !w.Eof(); w.Skip()) days.push_back(std::get<Date>(w.Get("DATA")).day());
  EXPECT_EQ(days, (std::vector<int>{3, 5}));
  DBSETVIEW(after2, "DATA > DATE()");
  DBCLOSE();
  EXPECT_EQ(ViewCondition(), "") << "a closed area has no view";
  // DBCLOSE erases the view file even though a view had just been set.
  EXPECT_FALSE(std::filesystem::exists(ViewFile(1)));
}

// Without a run folder the views lie in the shared data folder: closing
// everything erases this run's and leaves another workstation's alone.
TEST_F(DbAccessTest, ClosingEverythingLeavesAnotherWorkstationsViewAlone) {
  ASSERT_TRUE(ACS_TEMP().empty()) << "this test needs views in the data folder";
  // A file named like a view but not this run's own. CLOSEALL must leave it in place.
  const std::string foreign = std::string(1, kTempMark) + "VIEWother-host.4242.1.NTX";
  std::ofstream(foreign) << "in use elsewhere";
  CreateIndexedTable("SCADENZE");
  DBOPEN(false, "SCADENZE");
  DBSETVIEW([] { return true; }, "");
  // The view file of this run for the current area. It must differ from the foreign name, or the
  // last check would prove nothing.
  const std::string own = ViewFile(WorkAreas::Get().Current().number());
  ASSERT_TRUE(std::filesystem::exists(own));
  EXPECT_NE(own, foreign);
  CLOSEALL();
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

TEST_F(DbAccessTest, ADamagedIndexClosesTheScreensTablesAndStaysUntouched) {
  CreateIndexedTable("SCHEDE");
  {
    std::fstream f("SCHEDE.NTX", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1536 + 12);  // the tag's key length
    f.put(char(99));
  }
  auto bytes = [] {
    std::ifstream in("SCHEDE.NTX", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Snapshot of the damaged bytes. The failed open must not write to the index, not even to repair
  // it.
  const std::string before = bytes();
  EXPECT_THROW(ScopedTable t("SCHEDE", {"SCHEDE"}), errors::ErrorBreak);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file " + Upper(std::filesystem::absolute("SCHEDE.NTX").string()) +
                                                     " risulta corrotto."});
  // The error break closes every area, not only the one that met the damage.
  EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
  EXPECT_EQ(bytes(), before);
}

TEST_F(DbAccessTest, DamageMetAfterTheOpenClosesTheScreensTablesAndStaysUntouched) {
  auto bytes = [] {
    std::ifstream in("SCHEDE.NTX", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* what;
    std::function<void(ScopedTable&)> work;
  } cases[] = {
      {"a move", [](ScopedTable& t) { Protected([&] { t->Skip(1); }); }},
      {"an incremental search", [](ScopedTable& t) { t.Select(); KEYSEARCH(nullptr, 'b'); }},
      {"a key update",
       [](ScopedTable& t) {
         t.Select();
         DBLOCK(true);
         t->Put("RAGSOC", std::string("ZETA"));
         DBCOMMIT();
       }},
      {"an append", [](ScopedTable& t) { t.Select(); DBAPP(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"SCHEDE.DBF", "SCHEDE.DBT", "SCHEDE.NTX"}) std::filesystem::remove(f);
    CreateIndexedTable("SCHEDE");
    CreateIndexedTable("PRESTAZ");
    {
      // A first, sound scope fills the table with three records and closes again before the damage
      // is made.
      ScopedTable t("SCHEDE", {"SCHEDE"});
      t.Select();
      for (const char* n : {"ALFA", "BETA", "GAMMA"}) {
        DBAPP();
        t->Put("RAGSOC", std::string(n));
        DBCOMMIT();
        DBUNLOCK();
      }
    }
    ui_.Clear();
    std::string damaged;
    bool recovered = false;
    // A screen with two tables, whose index goes bad under it: the damage
    // comes with a write of another workstation, whose counter tells this
    // one to read the pages again.
    try {
      ScopedTable prestaz("PRESTAZ", {"PRESTAZ"});
      ScopedTable schede("SCHEDE", {"SCHEDE"});
      {
        std::fstream f("SCHEDE.NTX", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2560 + 12);  // the free space of the only leaf
        f.put(char(0x55));
        f.seekp(11);  // the update counter's low byte
        // A changed update counter makes the open table notice a write from elsewhere and read its
        // pages again. That is how the damage reaches a table that is already open.
        f.put(char(0x2A));
      }
      damaged = bytes();
      c.work(schede);
      // Reached only when the work ended without an error break.
      ADD_FAILURE() << "no error break";
    } catch (const errors::ErrorBreak&) {
      recovered = true;
    }
    EXPECT_TRUE(recovered);
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file " +
                                                       Upper(std::filesystem::absolute("SCHEDE.NTX").string()) +
                                                       " risulta corrotto."});
    EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
    // Compared with the damaged bytes, not with the sound ones: nothing may be written on the way
    // out, not even the key update or the append.
    EXPECT_EQ(bytes(), damaged);
  }
}

TEST_F(DbAccessTest, TheTechnicalTextNamesTheCallerOfTheDataLayer) {
  CreateTable("SCHEDE");
  CreateIndexedTable("PRESTAZ");
  // Each call notes where it stands, on its own line, for the comparison.
  std::source_location here;
  struct Case {
    const char* what;
    std::function<void(std::source_location&)> call;
  } cases[] = {
      {"a key naming no field",
       [](std::source_location& at) {
         DBOPEN(false, "SCHEDE");
         // The location is taken inside the lambda, so the error must name the lambda's function
         // and this line as the caller of the data layer.
         at = std::source_location::current(); ORDBUILD("SCHEDE", "", "FIELD -> nessuno");
       }},
      // PRESTAZ.NTX is keyed on a field SCHEDE does not have.
      {"an index of another table",
       [](std::source_location& at) {
         // Opening SCHEDE with PRESTAZ's index fails while the key is evaluated against SCHEDE's
         // fields.
         at = std::source_location::current(); ScopedTable t("SCHEDE", {"PRESTAZ"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.Clear();
    std::optional<errors::RuntimeError> met;
    try {
      c.call(here);
    } catch (const errors::ErrorBreak& b) {
      met = b.error();
    }
    // Closes before the asserts, so every case starts with no area open, even when an assert ends
    // the round early.
    CLOSEALL();
    ASSERT_TRUE(met);
    EXPECT_EQ(met->function, here.function_name());
    EXPECT_EQ(met->line, int(here.line()));
    ASSERT_EQ(ui_.Messages().size(), 1u);
    const std::string text = ui_.Messages()[0];
    // The text begins with the error's code. The check below requires it to end with the function
    // and line of the call.
    EXPECT_EQ(text.rfind("Error TORVDB/1025  ", 0), 0u) << text;
    const std::string tail =
        std::string("\nFunction: ") + here.function_name() + "  Line: " + std::to_string(here.line());
    EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        << text;
  }
}

TEST_F(DbAccessTest, AClosingThatFailsStillFreesTheAreaAndItsLocks) {
  CreateIndexedTable("SCHEDE");
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  WorkArea& w = WorkAreas::Get().Current();
  DBAPP();
  w.Put("RAGSOC", std::string("ALFA"));
  DBCOMMIT();
  DBUNLOCK();
  DBLOCK(true);
  // The record stays locked, and this change is still pending when DBCLOSE runs.
  w.Put("RAGSOC", std::string("BETA"));  // waits to be written at the close
  {
    // The index goes bad under it (and says so through its counter), so the
    // key update of the close fails.
    std::fstream f("SCHEDE.NTX", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1536 + 12);
    f.put(char(99));
    f.seekp(11);
    f.put(char(0x55));
  }
  // The close fails on the key update, yet the area must be free afterwards.
  EXPECT_THROW(DBCLOSE(), errors::ErrorBreak);
  EXPECT_FALSE(w.Used());
  // Another workstation can have the table to itself at once.
  EXPECT_EQ(Wait(Child([] {
              auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kExclusive, false);
            })),
            0);
}

TEST_F(DbAccessTest, AnErrorBoxHoldsNoLockOfThisWorkstation) {
  CreateIndexedTable("SCHEDE");
  DBOPEN(false, "SCHEDE");
  ORDADD("SCHEDE");
  DBAPP();  // the whole table stays locked until the caller unlocks
  WorkAreas::Get().Current().Put("RAGSOC", std::string("ALFA"));
  // Stays −1 if the message hook never ran, which fails the check below.
  int otherLocked = -1;
  // Runs while the error box is shown. The child exits with 0 only if it can lock the whole file
  // at that moment.
  ui_.OnMessage([&](const UiEvent&) {
    otherLocked = Wait(Child([] {
      auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, false);
      if (!t->LockFile()) _exit(1);
    }));
  });
  errors::RuntimeError e;
  e.osCode = 21;
  e.fileName = "SCHEDE.DBF";
  // The error names SCHEDE.DBF, whose table DBAPP left locked. DEFERROR shows its box and then
  // breaks.
  EXPECT_THROW(errors::DEFERROR(e), errors::ErrorBreak);
  EXPECT_EQ(otherLocked, 0) << "another workstation could lock the table while the box was open";
  // What was pending got written first.
  WorkArea& w = WorkAreas::Get().Current();
  w.GoTop();
  // The pending ALFA was written before the lock was let go, so it is found on disk.
  EXPECT_EQ(Trim(w.GetText("RAGSOC")), "ALFA");
}

TEST_F(DbAccessTest, WorkAreasAndScopedTables) {
  CreateIndexedTable("SCHEDE");
  CreateIndexedTable("PRESTAZ");
  WorkAreas& areas = WorkAreas::Get();
  areas.Select(1);
  DBOPEN(false, "SCHEDE");
  {
    // The scoped table opens in the next free area, 2, and leaves area 1 selected.
    ScopedTable p("PRESTAZ", {"PRESTAZ"});
    EXPECT_EQ(areas.selected(), 1);
    EXPECT_EQ(p->number(), 2);
    EXPECT_EQ(p->alias(), "PRESTAZ");
    // With areas 1 and 2 in use, Select(0) answers 3.
    EXPECT_EQ(areas.Select(0), 3);
    areas.Select(1);
  }
  EXPECT_EQ(areas.selected(), 1);
  // Only area 1 is still in use once the scope closes PRESTAZ.
  EXPECT_EQ(areas.UsedAreas(), std::vector<int>{1});
  // An error break on the way closes the scoped table too.
  EXPECT_THROW(
      {
        ScopedTable p("PRESTAZ", {"PRESTAZ"});
        DBOPEN(false, "NONESISTE");
      },
      errors::ErrorBreak);
  // The failed open of NONESISTE names its .DBF file in the message. The scoped PRESTAZ is closed
  // on the way out, so area 1 is again the only one in use.
  EXPECT_EQ(ui_.Messages().back(), "Impossibile aprire il file NONESISTE.DBF.");
  EXPECT_EQ(areas.UsedAreas(), std::vector<int>{1});
}

}  // namespace
}  // namespace torv::data
