// Workstations starting together in one data folder: each may find a table
// missing that another is creating, has just created, or is already packing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/createdb.h"
#include "data/tests/data_fixture.h"
#include "storage/error.h"
#include "storage/keep.h"
#include "storage/memo_file.h"
#include "storage/replace.h"
#include "storage/table.h"

namespace fs = std::filesystem;

namespace torv::data {
namespace {

using storage::ShareMode;
using testing::DataFolderTest;

class CreateRaceTest : public DataFolderTest {
 protected:
  static const std::vector<storage::FieldDef>& Pratiche() { return FindTable("PRATICHE")->fields; }
  static bool AnyKept() {
    for (auto& e : fs::directory_iterator("."))
      if (storage::IsKeptName(e.path().string())) return true;
    return false;
  }
};

// The interleaving that stopped a start on "Impossibile aprire il file
// PRATICHE.DBT.": B found PRATICHE missing, A then created it and began its
// pack (the table held exclusively, its journal written, its new files
// beside). B's late creation must leave A's files alone; had it put new ones
// in their place, C could open them, take A's journal for a dead writer's
// and make A's moves, and A's own rename of PRATICHE.PKT would find nothing.
TEST_F(CreateRaceTest, ALateCreatorLeavesATableAnotherIsPacking) {
  DBGEN("PRATICHE", Pratiche());
  auto packing = storage::Table::Open("PRATICHE.DBF", ShareMode::kExclusive, false);
  storage::Table::Create("NUOVA.DBF", Pratiche())->Close();
  storage::RenameFile("NUOVA.DBF", "PRATICHE.PKF");
  storage::RenameFile("NUOVA.DBT", "PRATICHE.PKT");
  storage::WriteJournal("PRATICHE.JNL", {{storage::ReplaceStep::kMove, "PRATICHE.PKT", "PRATICHE.DBT"},
                                         {storage::ReplaceStep::kMove, "PRATICHE.PKF", "PRATICHE.DBF"}});

  DBGEN("PRATICHE", Pratiche());

  EXPECT_TRUE(packing->file().SameFileAs("PRATICHE.DBF"));
  EXPECT_TRUE(packing->memo()->file().SameFileAs("PRATICHE.DBT"));
  try {
    storage::Table::Open("PRATICHE.DBF", ShareMode::kShared, false);
    ADD_FAILURE() << "a third workstation opened the table under the pack";
  } catch (const storage::StorageError& e) {
    EXPECT_EQ(e.info().osCode, storage::kOsSharingViolation) << "it waits for the pack";
  }
  EXPECT_TRUE(fs::exists("PRATICHE.JNL"));
  EXPECT_TRUE(fs::exists("PRATICHE.PKT"));
  EXPECT_TRUE(ui_.Messages().empty());
}

// What a creator finds under the table's names when its turn comes.
TEST_F(CreateRaceTest, ACreatorKeepsWhatAnotherMadeAndFinishesWhatADeadOneLeft) {
  struct Case {
    const char* what;
    bool table, memo;  // left there before the creation
  };
  const Case kCases[] = {
      {"table and memo file of another workstation", true, true},
      {"table without memo fields of another program", true, false},
      {"the new memo file of a creator that died before its table", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"PRATICHE.DBF", "PRATICHE.DBT", "X.DBF", "X.DBT"}) fs::remove(f);
    ui_.Clear();
    storage::Table::Create("X.DBF", c.table && !c.memo ? std::vector<storage::FieldDef>{{"CODICE", 'C', 10}}
                                                       : Pratiche())
        ->Close();
    if (c.table) storage::RenameFile("X.DBF", "PRATICHE.DBF");
    if (c.memo) storage::RenameFile("X.DBT", "PRATICHE.DBT");
    struct stat before {};
    const bool hadTable = ::stat("PRATICHE.DBF", &before) == 0;

    DBGEN("PRATICHE", Pratiche());

    struct stat after {};
    ASSERT_EQ(::stat("PRATICHE.DBF", &after), 0);
    if (hadTable) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the table file was replaced";
    }
    EXPECT_EQ(fs::exists("PRATICHE.DBT"), c.memo || !c.table);
    if (!c.table) {
      auto t = storage::Table::Open("PRATICHE.DBF", ShareMode::kExclusive, false);
      EXPECT_TRUE(t->hasMemo());
    }
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_FALSE(AnyKept());
  }
}

// Three workstations running the start-up check at once in an empty folder,
// a few times over: every one succeeds without a message.
TEST_F(CreateRaceTest, WorkstationsCheckingANewFolderAtOnceAllSucceedSilently) {
  for (int round = 0; round < 8; ++round) {
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> stations;
    for (int i = 0; i < 3; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1);
        const bool ok = AGGIORNADATABASE();
        _exit(ok && ui_.Messages().empty() ? 0 : 1);
      }
      stations.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : stations) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    for (const TableDef& t : Catalogue()) {
      EXPECT_TRUE(fs::exists(t.name + ".DBF")) << t.name;
      for (const TagDef& tag : t.tags) EXPECT_TRUE(fs::exists(tag.name + ".NTX")) << tag.name;
    }
    EXPECT_FALSE(AnyKept());
  }
}

}  // namespace
}  // namespace torv::data
