/*
 * Tests the naming and keeping of copies of table files. A kept name is the original path plus one
 * date-time stamp shared by every file of a set; when any of those names is taken, the whole set
 * moves to the next numbered suffix. The tests check that such names are recognised, that copies
 * beside the originals survive their replacement, and that a link or copy never overwrites a file.
 */
#include "storage/keep.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "storage/error.h"
#include "storage/file.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Keep, NamesShareOneStampAndAvoidTakenOnes) {
  TempDir dir;
  const std::string dbf = dir.path() + "/PRATICHE.DBF", dbt = dir.path() + "/PRATICHE.DBT";
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 13 December 2026 at 15:30:05; tm_isdst
  // -1 lets mktime decide on daylight saving, so the stamp shows this local time.
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 13, tm.tm_hour = 15, tm.tm_min = 30, tm.tm_sec = 5;
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  auto names = KeptNames({dbf, dbt}, when);
  EXPECT_EQ(names, (std::vector<std::string>{dbf + ".20261213-153005", dbt + ".20261213-153005"}));
  // Only the second name is taken, yet both move to "-2", so the pair keeps one suffix.
  Spit(names[1], "x");
  names = KeptNames({dbf, dbt}, when);
  EXPECT_EQ(names[0], dbf + ".20261213-153005-2");
  EXPECT_EQ(names[1], dbt + ".20261213-153005-2");
}

TEST(Keep, KeptNamesAreRecognisedAndEscapeTheBackupPattern) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"PRATICHE.DBT.20261213-153005", true}, {"/x/y/SCHEDE.DBF.20261213-153005-12", true},
      {"PRATICHE.DBT", false},                {"PRATICHE.DBT.20261213", false},
      {"PRATICHE.20261213-153005", false},    {"PRATICHE.DBT.20261213-153005-", false},
  };
  // A kept name needs the whole stamp after the original extension; a trailing "-" with no number
  // is rejected.
  for (const Case& c : cases) EXPECT_EQ(IsKeptName(c.name), c.kept) << c.name;
}

TEST(Keep, CopiesStayBesideAndAsideMovesAway) {
  TempDir dir;
  const std::string dbf = dir.path() + "/SCHEDE.DBF", dbt = dir.path() + "/SCHEDE.DBT";
  Spit(dbf, "table bytes");
  Spit(dbt, "memo bytes");
  // The missing file is skipped, so two names come back, in input order.
  auto kept = KeepCopies({dbf, dbt, dir.path() + "/MISSING.DBT"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(Slurp(kept[0]), "table bytes");
  EXPECT_EQ(Slurp(kept[1]), "memo bytes");
  EXPECT_EQ(Slurp(dbf), "table bytes");
  // The copy is its own name: replacing the original leaves it as it was.
  Spit(dbf + ".new", "new table");
  RenameFile(dbf + ".new", dbf);
  EXPECT_EQ(Slurp(kept[0]), "table bytes");

  auto aside = KeepAside({dbt});
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_FALSE(FileExists(dbt));
  EXPECT_EQ(Slurp(aside[0]), "memo bytes");
  // The second keep in the same directory gets a name different from the earlier copy.
  EXPECT_NE(aside[0], kept[1]);
}

TEST(Keep, LinkOrCopyNeverReplacesATarget) {
  TempDir dir;
  const std::string a = dir.path() + "/A", b = dir.path() + "/B";
  Spit(a, "a");
  Spit(b, "b");
  EXPECT_THROW(LinkOrCopyFile(a, b), StorageError);
  EXPECT_EQ(Slurp(b), "b");
}

}  // namespace
}  // namespace torv::storage
