// TORV.CFG changed in turns: fresh reads, whole writes, and several
// workstations moving the invoice number on at once.
#include "data/settings_turn.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"

namespace fs = std::filesystem;

namespace torv::data {
namespace {

using testing::OtherWorkstation;

// Write and Read use binary mode, so the "\r\n" line ends compare byte for byte.
class SettingsTurnTest : public testing::DataFolderTest {
 protected:
  static void Write(const std::string& text) { std::ofstream(kSettingsFile, std::ios::binary) << text; }
  static std::string Read() {
    std::ifstream in(kSettingsFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // One turn that reads CFG_FAT as stored, adds one and writes it back with width 5 and no
  // decimals.
  static SettingsChange Increment() {
    return ChangeSettings([](SavedValues& v) {
      v.Set("CFG_FAT", Number{v.Number("CFG_FAT") + 1, 5, 0});
      return true;
    });
  }
};

TEST_F(SettingsTurnTest, OutcomesAndWhatIsLeftOnDisk) {
  Write("[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N22\r\nALTRO=Cx\r\n");
  SavedValues outer;
  outer.Set("CFG_NEW", std::string("y"));
  // The callback sees the value on disk, 7. CFG_FAT becomes 8, ALTRO keeps "x", and outer's
  // CFG_NEW is added after the existing lines.
  EXPECT_EQ(ChangeSettings([](SavedValues& v) {
              EXPECT_EQ(v.Number("CFG_FAT"), 7) << "read fresh";
              v.Set("CFG_FAT", Number{8, 5, 0});
              v.Set("ALTRO", std::string("changed"));  // not a CFG_ key: not written
              return true;
            }, &outer),
            SettingsChange::kWritten);
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N8\r\nCFG_IVA=N22\r\nALTRO=Cx\r\nCFG_NEW=Cy\r\n");

  // Returning false declines the change, so the file stays exactly as the first turn left it.
  EXPECT_EQ(ChangeSettings([](SavedValues& v) {
              v.Set("CFG_FAT", Number{9, 5, 0});
              return false;
            }),
            SettingsChange::kDeclined);
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N8\r\nCFG_IVA=N22\r\nALTRO=Cx\r\nCFG_NEW=Cy\r\n");

  // A directory under the settings name cannot be read: the callback must not run, and the
  // directory stays.
  fs::remove(kSettingsFile);
  fs::create_directory(kSettingsFile);
  bool asked = false;
  EXPECT_EQ(ChangeSettings([&](SavedValues&) { return asked = true; }), SettingsChange::kUnreadable);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(fs::is_directory(kSettingsFile));

  // After three turns only the settings name remains in the folder.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{kSettingsFile}) << "the turn's lock file goes with the turn";
}

// Four workstations move the number on 150 times each: every increment
// lands, none is lost to a write that read before another's.
TEST_F(SettingsTurnTest, WorkstationsChangingAtOnceLoseNoChange) {
  // Starting at 1, 4 workstations times 150 increments must leave CFG_FAT at 601.
  Write("[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N22\r\n");
  constexpr int kWorkstations = 4, kEach = 150;
  std::vector<std::unique_ptr<OtherWorkstation>> others;
  for (int i = 0; i < kWorkstations; ++i)
    others.push_back(std::make_unique<OtherWorkstation>(
        [](OtherWorkstation::Self&) {
          // Any result other than kWritten throws, ending that workstation's loop early.
          for (int n = 0; n < kEach; ++n)
            if (Increment() != SettingsChange::kWritten) throw std::runtime_error("not written");
        },
        std::chrono::seconds(60)));
  for (auto& o : others) EXPECT_TRUE(o->Finished());
  // A lost increment shows as a number below 601, and CFG_IVA must be untouched.
  EXPECT_EQ(Read(), "[Vars]\r\nCFG_FAT=N" + std::to_string(1 + kWorkstations * kEach) + "\r\nCFG_IVA=N22\r\n");
  EXPECT_FALSE(fs::exists(kSettingsLock));
}

}  // namespace
}  // namespace torv::data
