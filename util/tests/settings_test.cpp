/*
 * Tests, against real files, how settings files are created, loaded and saved with MKCFG,
 * LoadSettings and SAVEINI, and how raw INI sections and keys are read. Each fixture test gets its
 * own empty folder and a TORV.CFG path inside it. Read and Write move raw bytes, so line endings,
 * case and the order of lines are checked exactly. The cases cover default files, saves that
 * change the file in place, the type letters used on load, failed writes, kept permissions and
 * group, and a very large file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/ini.h"
#include "util/platform.h"
#include "util/settings.h"

namespace fs = std::filesystem;

namespace torv {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so parallel runs and different
    // tests never share a file.
    dir_ = fs::temp_directory_path() / ("torv-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run left behind, so every test starts from an empty
    // folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cfg_ = (dir_ / "TORV.CFG").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps "\r\n" untranslated, so expectations compare the exact bytes on disk.
  std::string Read() const {
    std::ifstream in(cfg_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& s) const { std::ofstream(cfg_, std::ios::binary) << s; }
  // Makes every write of the file fail, also for root: the temporary file
  // the writer needs is taken by a folder.
  // A folder where the temporary file of this writer would go.
  void BlockWrites() const { fs::create_directory(dir_ / ("\x7fTORV.CFG." + platform::WriterTag())); }

  fs::path dir_;
  std::string cfg_;
};

TEST_F(SettingsTest, NewFileHasExactlyTheDefaults) {
  ASSERT_TRUE(MKCFG(cfg_));
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N0\r\n");
  auto before = fs::last_write_time(cfg_);
  // A second MKCFG on an existing file must leave it untouched: the same bytes and the same
  // modification time.
  ASSERT_TRUE(MKCFG(cfg_));
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N0\r\n");
  EXPECT_EQ(fs::last_write_time(cfg_), before);
}

TEST_F(SettingsTest, SaveReplacesInPlaceAndKeepsEverythingElse) {
  // The section is "[vars]" and the key "cfg_iva" in lower case, with LF endings; the expected
  // output shows case-insensitive matching, the key rewritten in place as CFG_IVA=N22, and CRLF
  // applied to every line kept.
  Write("; office settings\n[Altro]\nX=1\n\n[vars]\nCFG_FAT=N7\nMIO=Cabc\ncfg_iva=N0\n\n[Fine]\nY=2\n");
  auto loaded = LoadSettings(cfg_);
  ASSERT_TRUE(loaded);
  loaded->Set("CFG_IVA", Number{22});
  ASSERT_TRUE(SAVEINI(*loaded, "CFG_*", cfg_));
  EXPECT_EQ(Read(),
            "; office settings\r\n[Altro]\r\nX=1\r\n\r\n[vars]\r\nCFG_FAT=N7\r\nMIO=Cabc\r\n"
            "CFG_IVA=N22\r\n\r\n[Fine]\r\nY=2\r\n");
}

TEST_F(SettingsTest, NewKeyGoesAtTheEndOfItsSection) {
  Write("[Vars]\r\nCFG_FAT=N1\r\n\r\n[Other]\r\nZ=1\r\n");
  SavedValues v;
  v.Set("CFG_NEW", std::string("x"));
  ASSERT_TRUE(SAVEINI(v, "CFG_*", cfg_));
  // CFG_NEW lands after the last key of [Vars] and before the blank line that separates [Other].
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N1\r\nCFG_NEW=Cx\r\n\r\n[Other]\r\nZ=1\r\n");
}

TEST_F(SettingsTest, ValuesLoadByTheirTypeLetter) {
  // Worked cases: "N  7" gives 7; only "L.T." is true; two-digit years map 99 to 1999 and 20 to
  // 2020; the unknown letter X loads as NIL; "D99/99/99" gives an empty date; OTHER loads although
  // it does not match CFG_*.
  Write(
      "[Vars]\nCFG_FAT=N  7\nCFG_A=L.T.\nCFG_B=Lyes\nCFG_C=L.TRUE\nCFG_D=D31/12/99\n"
      "CFG_E=D01/01/20\nCFG_F=Cabc\nCFG_G=X42\nCFG_H=D99/99/99\nOTHER=N3\n");
  auto v = LoadSettings(cfg_);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Number("CFG_FAT"), 7);
  EXPECT_EQ(std::get<bool>(v->Get("CFG_A")), true);
  EXPECT_EQ(std::get<bool>(v->Get("CFG_B")), false);
  EXPECT_EQ(std::get<bool>(v->Get("CFG_C")), false);
  EXPECT_EQ(std::get<Date>(v->Get("CFG_D")), Date::FromYmd(1999, 12, 31));
  EXPECT_EQ(std::get<Date>(v->Get("CFG_E")), Date::FromYmd(2020, 1, 1));
  EXPECT_EQ(std::get<std::string>(v->Get("CFG_F")), "abc");
  EXPECT_TRUE(v->Has("CFG_G"));
  EXPECT_TRUE(IsNil(v->Get("CFG_G")));
  EXPECT_TRUE(std::get<Date>(v->Get("CFG_H")).empty());
  EXPECT_EQ(v->Number("OTHER"), 3);
}

TEST_F(SettingsTest, WriteBackOfTextsDatesAndNothing) {
  Write("[Vars]\r\nCFG_G=X42\r\nKEEP=Q1\r\n");
  auto v = LoadSettings(cfg_);
  ASSERT_TRUE(v);
  v->Set("CFG_S", std::string("abc   "));
  v->Set("CFG_D", Date());
  ASSERT_TRUE(SAVEINI(*v, "CFG_*", cfg_));
  // NIL is written as "UNIL", an empty date as "D  /  /", and text without its trailing blanks.
  // KEEP is outside CFG_* and stays as it is; the new keys come out as CFG_D then CFG_S, though
  // they were set in the other order.
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_G=UNIL\r\nKEEP=Q1\r\nCFG_D=D  /  /\r\nCFG_S=Cabc\r\n");
  auto again = LoadSettings(cfg_);
  EXPECT_EQ(std::get<std::string>(again->Get("CFG_S")), "abc");
}

TEST_F(SettingsTest, MissingFileLaterKeepsTheOuterValues) {
  SavedValues outer;
  outer.Set("CFG_FAT", Number{5});
  // A missing file is not a failure: the result starts from the outer values.
  auto v = LoadSettings(cfg_, &outer);  // no file
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Number("CFG_FAT"), 5);
  Write("[Vars]\nCFG_FAT=N9\n");
  // Once the file exists, its value overrides the outer one.
  EXPECT_EQ(LoadSettings(cfg_, &outer)->Number("CFG_FAT"), 9);
}

TEST_F(SettingsTest, FailedWritesLeaveNoFileOrTheOldOne) {
  BlockWrites();
  // MKCFG fails and leaves no partial file behind.
  EXPECT_FALSE(MKCFG(cfg_));
  EXPECT_FALSE(fs::exists(cfg_));
  Write("[Vars]\nCFG_FAT=N1\n");
  SavedValues v;
  v.Set("CFG_FAT", Number{2});
  EXPECT_FALSE(SAVEINI(v, "CFG_*", cfg_));
  // The failed save leaves the old bytes, LF endings included.
  EXPECT_EQ(Read(), "[Vars]\nCFG_FAT=N1\n");
}

// A save replaces the file with a new one: the new one keeps the permissions
// the office gave the shared file, whatever the writer's umask; a file made
// from nothing gets the writer's defaults.
TEST_F(SettingsTest, SaveKeepsThePermissionsOfTheFile) {
  // With umask 022, a freshly created file could not get 0664 or 0666, so a match proves the old
  // mode was copied. A new file gets 0666 & ~022 = 0644.
  const mode_t oldMask = ::umask(022);
  for (const auto mode : {fs::perms(0600), fs::perms(0664), fs::perms(0666)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Write("[Vars]\r\nCFG_FAT=N1\r\n");
    fs::permissions(cfg_, mode);
    SavedValues v;
    v.Set("CFG_FAT", Number{2});
    ASSERT_TRUE(SAVEINI(v, "CFG_*", cfg_));
    EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N2\r\n");
    EXPECT_EQ(fs::status(cfg_).permissions(), mode);
  }
  fs::remove(cfg_);
  ASSERT_TRUE(MKCFG(cfg_));
  EXPECT_EQ(fs::status(cfg_).permissions(), fs::perms(0644));
  ::umask(oldMask);
}

// The group too, where the writer may set it (root may set any).
TEST_F(SettingsTest, SaveKeepsTheGroupOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the file a group of its choice";
  Write("[Vars]\r\nCFG_FAT=N1\r\n");
  const gid_t office = 4242;
  // A uid of -1 leaves the owner unchanged and sets only the group.
  ASSERT_EQ(::chown(cfg_.c_str(), static_cast<uid_t>(-1), office), 0);
  SavedValues v;
  v.Set("CFG_FAT", Number{2});
  ASSERT_TRUE(SAVEINI(v, "CFG_*", cfg_));
  struct stat st;
  ASSERT_EQ(::stat(cfg_.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, office);
}

TEST_F(SettingsTest, UnreadableFileIsReported) {
  // A directory at the file's path makes the load return an empty optional rather than defaults.
  fs::create_directory(cfg_);  // a folder where the file should be
  EXPECT_FALSE(LoadSettings(cfg_).has_value());
}

// A settings file grown to 10 MB (another program's junk, keys added by hand
// for years): every value of [Vars] is found, also those after thousands of
// other keys, and one load reads each key's value from the same pass.
TEST_F(SettingsTest, AHugeFileLoadsWithEveryValue) {
  // About 4 MB of another section comes first, then [Vars] with 150000 junk keys, the real keys
  // and a lower-case duplicate, padding up to 10 MB, and a later [Dopo] whose CFG_IVA must not
  // count.
  std::string text = "[Altro]\r\n";
  while (text.size() < 4'000'000) text += "riga di un altro programma senza chiave\r\nX=1\r\n";
  text += "[Vars]\r\n";
  constexpr int kJunkKeys = 150'000;
  for (int i = 0; i < kJunkKeys; ++i) text += "JUNK" + std::to_string(i) + "=N" + std::to_string(i) + "\r\n";
  text += "CFG_FAT=N41\r\n; commento\r\nCFG_IVA=N22\r\ncfg_fat=N99\r\n";
  while (text.size() < 10'000'000) text += "; riempitivo senza chiave\r\n";
  text += "[Dopo]\r\nCFG_IVA=N5\r\n";
  Write(text);
  auto v = LoadSettings(cfg_);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Number("CFG_FAT"), 41) << "the first of two equal keys counts";
  EXPECT_EQ(v->Number("CFG_IVA"), 22);
  EXPECT_EQ(v->Number("JUNK0"), 0);
  EXPECT_EQ(v->Number("JUNK" + std::to_string(kJunkKeys - 1)), kJunkKeys - 1);
  // 150000 junk keys plus CFG_FAT and CFG_IVA give 150002; the duplicate cfg_fat adds nothing.
  EXPECT_EQ(v->all().size(), size_t(kJunkKeys) + 2);
}

TEST(Ini, KeyListAndDefaults) {
  // This test sits outside the fixture, so it makes its own temporary path from the process id.
  auto path = (fs::temp_directory_path() / ("torv-ini-" + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary) << "[A]\r\nk1 = \"quoted\"  \r\nK2=v\r\n;c=1\r\n[a]\r\nk3=x\r\n";
  // The section lookup ignores case and uses the first section, "[A]". Keys keep their written
  // case, the ";c=1" comment is skipped, and k3 from the later "[a]" is not listed.
  EXPECT_EQ(GETPVPROFSECTION("a", path), (std::vector<std::string>{"k1", "K2"}));
  // The key lookup ignores case, and the value loses its blanks and quotes.
  EXPECT_EQ(GETPVPROFSTRING("A", "K1", "d", path), "quoted");
  EXPECT_EQ(GETPVPROFSTRING("A", "missing", "d", path), "d");
  EXPECT_EQ(GETPVPROFSTRING("B", "k1", "d", path), "d");
  EXPECT_TRUE(GETPVPROFSECTION("A", path + ".none").empty());
  fs::remove(path);
}

}  // namespace
}  // namespace torv
