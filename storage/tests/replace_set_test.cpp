// Replacing a folder's files by staged ones through a journal: a
// replacement cut short is finished by whoever finds the journal, one cut
// short before its journal is dropped, and a journal that names anything
// but the staged files and index files is refused before any step.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "storage/error.h"
#include "storage/replace.h"
#include "storage/table.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;

constexpr char kStaging[] = "STAGE.TMP";

std::map<std::string, std::vector<uint8_t>> Files(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? ReadAll(e.path()) : std::vector<uint8_t>{};
  return out;
}

void Text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ReplaceSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Table::Create(dir_ / "A.DBF", {{"NOME", 'C', 10, 0}})->Close();  // the old table
    Text(dir_ / "A.NTX", "old index");
    Text(dir_ / "B.DBX", "old B");
    fs::create_directory(dir_ / kStaging);
    auto t = Table::Create(dir_ / kStaging + "/A.DBF", {{"NOME", 'C', 10, 0}});
    t->Append();
    t->PutText(0, "NUOVO");
    t->Close();
    Text(dir_ / kStaging + "/B.DBX", "new B");
    newTable_ = ReadAll(dir_ / kStaging + "/A.DBF");
  }
  void Journal(const std::string& text) { Text(dir_ / "SET.JNL", text); }

  TempDir dir_;
  std::vector<uint8_t> newTable_;
};

TEST_F(ReplaceSetTest, AReplacementCutShortIsFinishedByWhoeverFindsItsJournal) {
  // The index went and A moved in before the crash; B is still staged.
  Journal("D\tA.NTX\nM\tSTAGE.TMP/A.DBF\tA.DBF\nM\tSTAGE.TMP/B.DBX\tB.DBX\n");
  fs::remove(dir_ / "A.NTX");
  fs::rename(dir_ / kStaging + "/A.DBF", dir_ / "A.DBF");
  EXPECT_TRUE(FinishReplaceSet(dir_ / "SET.JNL", kStaging));
  const auto files = Files(dir_.path());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("A.DBF"), newTable_);
  EXPECT_EQ(files.at("B.DBX"), std::vector<uint8_t>({'n', 'e', 'w', ' ', 'B'}));
  EXPECT_FALSE(FinishReplaceSet(dir_ / "SET.JNL", kStaging));
}

TEST_F(ReplaceSetTest, ReplaceSetMovesEveryStagedFileAndErasesTheStaleIndexes) {
  ReplaceSet(dir_ / "SET.JNL", kStaging, {"A.DBF", "B.DBX"}, {"A.NTX"});
  const auto files = Files(dir_.path());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("A.DBF"), newTable_);
}

TEST_F(ReplaceSetTest, AReplacementCutShortBeforeItsJournalLeavesTheOldFiles) {
  Journal("half a journal");
  fs::rename(dir_ / "SET.JNL", dir_ / "SET.JNL.NEW");
  const auto before = Files(dir_.path());
  EXPECT_FALSE(FinishReplaceSet(dir_ / "SET.JNL", kStaging));
  auto expected = before;
  std::erase_if(expected, [](const auto& f) { return f.first.starts_with("STAGE.TMP") || f.first == "SET.JNL.NEW"; });
  EXPECT_EQ(Files(dir_.path()), expected);
}

TEST_F(ReplaceSetTest, AJournalThatNamesOtherFilesIsRefusedBeforeAnyStep) {
  Text(dir_ / kStaging + "/C.DBF", "not a table");
  const char* const journals[] = {
      "D\tA.DBF\n",                                    // erases a table
      "M\tSTAGE.TMP/B.DBX\t../B.DBX\n",                // outside the folder
      "M\tOTHER/B.DBX\tB.DBX\n",                       // not from the staging folder
      "M\tSTAGE.TMP/../B.DBX\tB.DBX\n",                // out of it
      "M\tSTAGE.TMP/B.DBX\tX.DBX\n",                   // under another name
      "M\tSTAGE.TMP/SET.JNL\tSET.JNL\n",               // over the journal
      "M\tSTAGE.TMP/B.DBX\tB.DBX\nM\tSTAGE.TMP/B.DBX\tB.DBX\n",  // twice
      "M\tSTAGE.TMP/C.DBF\tC.DBF\n",                   // an incomplete table
      "C\tSTAGE.TMP/B.DBX\tB.DBX\n",                   // a copy
      "M\tSTAGE.TMP/GONE.DBX\tGONE.DBX\n",             // gone without replacing
      "nonsense\n",
  };
  for (const char* j : journals) {
    Journal(j);
    const auto before = Files(dir_.path());
    EXPECT_THROW(FinishReplaceSet(dir_ / "SET.JNL", kStaging), StorageError) << j;
    EXPECT_EQ(Files(dir_.path()), before) << j;
  }
}

}  // namespace
}  // namespace torv::storage
