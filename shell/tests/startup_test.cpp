// Start-up and shut-down of the real program, run as a process in a data
// folder of its own with TEMP pointing at a folder of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "errors/errorsys.h"
#include "shell/app.h"
#include "util/runtemp.h"

namespace torv::shell {
namespace {

namespace fs = std::filesystem;

const std::string kMark(1, '\x7f');

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// What a first start leaves in an empty data folder: the settings file and
// every table, memo file and index file of the catalogue.
std::set<std::string> FirstStartFiles() {
  return {"TORV.CFG",     "PRATICHE.DBF", "PRATICHE.DBT", "SCADENZE.DBF", "PARCELLE.DBF", "SCHEDE.DBF",
          "SCHEDE.DBT",   "PRESTAZ.DBF",  "PRODES.DBF",   "PROPRE.DBF",   "PRACLI.NTX",   "PRACOD.NTX",
          "SCAPRA.NTX",   "SCADAT.NTX",   "PARCELLE.NTX", "SCHEDE.NTX",   "PRESTAZ.NTX",  "PRODES.NTX",
          "PROPRE.NTX"};
}

// Entries of a folder whose names begin with the temporary mark.
std::set<std::string> Marked(const fs::path& folder) {
  std::set<std::string> names;
  for (const std::string& n : Names(folder)) {
    if (n.starts_with(kMark)) names.insert(n);
  }
  return names;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binDir = std::getenv("TORV_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "TORV_TEST_BIN_DIR names the build folder";
    binary_ = fs::path(binDir) / "shell" / "torv";
    ASSERT_TRUE(fs::exists(binary_)) << binary_;
    std::string tmpl = (fs::temp_directory_path() / "torv-startup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    data_ = root_ / "data";
    temp_ = root_ / "temp";
    fs::create_directory(data_);
    fs::create_directory(temp_);
  }
  void TearDown() override {
    if (live_.state() != QProcess::NotRunning) {
      live_.kill();
      live_.waitForFinished();
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Prepare(QProcess& p, bool quitAfterStart) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TEMP", QString::fromStdString(tempVariable_.empty() ? temp_.string() : tempVariable_));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (quitAfterStart) {
      env.insert(kQuitAfterStartVariable, "1");
    } else {
      env.remove(kQuitAfterStartVariable);
    }
    p.setProcessEnvironment(env);
    // A program stuck on a message box nobody answers dies with the test.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.setWorkingDirectory(QString::fromStdString(data_.string()));
    p.setProgram(QString::fromStdString(binary_.string()));
  }

  // Runs the program to its end; the exit status, or -1 when it crashed.
  int Run(bool fileWritesFail = false) {
    QProcess p;
    Prepare(p, true);
    if (fileWritesFail) {
      // No file can grow past zero bytes: every write fails, even as root.
      p.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
      });
    }
    p.start();
    if (!p.waitForStarted() || !p.waitForFinished(120000)) return -1;
    stderr_ = p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // Starts a program that keeps running and returns its run folder.
  fs::path StartLive() {
    const std::set<std::string> before = Marked(temp_);
    Prepare(live_, false);
    live_.start();
    EXPECT_TRUE(live_.waitForStarted());
    for (int i = 0; i < 1200 && live_.state() == QProcess::Running; ++i) {
      for (const std::string& n : Marked(temp_)) {
        if (!before.contains(n)) return temp_ / n;
      }
      QThread::msleep(50);
    }
    ADD_FAILURE() << "the live program made no run folder";
    return {};
  }

  fs::path binary_, root_, data_, temp_;
  std::string tempVariable_;  // TEMP for the program when not temp_
  QProcess live_;
  std::string stderr_;
};

TEST_F(StartupTest, FirstStartWritesDefaultSettingsAndLaterStartsKeepThem) {
  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_EQ(ReadFile(data_ / "TORV.CFG"), "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N0\r\n");
  EXPECT_EQ(Names(data_), FirstStartFiles());
  EXPECT_TRUE(Marked(temp_).empty()) << "the exit step removes the run folder";

  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_EQ(ReadFile(data_ / "TORV.CFG"), "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N0\r\n");

  const std::string edited = "[Vars]\nCFG_FAT=N42\nCFG_IVA=N22\n[Altro]\nX=1\n";
  WriteFile(data_ / "TORV.CFG", edited);
  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_EQ(ReadFile(data_ / "TORV.CFG"), edited);
}

TEST_F(StartupTest, LeftoversOfEarlierRunsAreRemoved) {
  struct Entry {
    std::string name;
    bool folder;
    bool survives;
  };
  const Entry kData[] = {
      {kMark + "VIEW0001.NTX", false, false},  // view index of a crashed run
      {kMark + "PAGE0001.EMF", false, false},  // preview page
      {kMark + "TORV.CFG", false, false},      // settings write cut short
      {"NOTE.TXT", false, true},
      {"NOTE" + kMark + ".TXT", false, true},
      {kMark + "CARTELLA", true, true},  // only files are erased here
  };
  for (const Entry& e : kData) {
    if (e.folder) {
      fs::create_directory(data_ / e.name);
    } else {
      WriteFile(data_ / e.name, "x");
    }
  }
  // Run folders of crashed runs in the temporary folder: their files go,
  // hidden ones too, and then the folder; one with a sub-folder is not
  // entered and stays; folders of other programs are left alone.
  fs::create_directory(temp_ / (kMark + "TORVdead"));
  WriteFile(temp_ / (kMark + "TORVdead") / "RUN.LCK", "");
  WriteFile(temp_ / (kMark + "TORVdead") / (kMark + "VIEW0001.NTX"), "x");
  WriteFile(temp_ / (kMark + "TORVdead") / ".hidden", "x");
  fs::create_directories(temp_ / (kMark + "TORVnested") / "sub");
  fs::create_directory(temp_ / "other-program");
  WriteFile(temp_ / "other-program" / "file", "x");

  ASSERT_EQ(Run(), kExitNormal) << stderr_;

  for (const Entry& e : kData) {
    EXPECT_EQ(fs::exists(data_ / e.name), e.survives) << e.name.substr(1);
  }
  EXPECT_EQ(Names(temp_), (std::set<std::string>{kMark + "TORVnested", "other-program"}));
  EXPECT_TRUE(fs::exists(temp_ / "other-program" / "file"));
}

TEST_F(StartupTest, RunFolderOfALiveProgramSurvivesAndIsClearedAfterItDies) {
  const fs::path live = StartLive();
  ASSERT_FALSE(live.empty());
  WriteFile(live / (kMark + "VIEW0001.NTX"), "in use");

  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_TRUE(fs::exists(live / (kMark + "VIEW0001.NTX")));
  EXPECT_EQ(Marked(temp_), std::set<std::string>{live.filename().string()});

  live_.kill();  // dies without its exit step: the folder is now a leftover
  live_.waitForFinished();
  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_TRUE(Marked(temp_).empty());
}

// Three workstations starting at the same moment in a new data folder: all
// of them start, and the folder ends up with one settings file and every
// table and index.
TEST_F(StartupTest, WorkstationsStartingAtOnceInANewFolderAllStart) {
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(data_);
    fs::create_directory(data_);
    QProcess runs[3];
    for (QProcess& p : runs) {
      Prepare(p, true);
      p.start();
    }
    for (QProcess& p : runs) {
      ASSERT_TRUE(p.waitForFinished(120000));
      EXPECT_EQ(p.exitCode(), kExitNormal) << p.readAllStandardError().toStdString();
    }
    EXPECT_EQ(Names(data_), FirstStartFiles());
    EXPECT_EQ(ReadFile(data_ / "TORV.CFG"), "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N0\r\n");
  }
}

// TEMP naming something that is not a folder: the run keeps its temporary
// files in the data folder and still starts and ends cleanly.
TEST_F(StartupTest, UnusableTempFolderFallsBackToTheDataFolder) {
  WriteFile(root_ / "not-a-folder", "x");
  tempVariable_ = (root_ / "not-a-folder").string();
  ASSERT_EQ(Run(), kExitNormal) << stderr_;
  EXPECT_EQ(Names(data_), FirstStartFiles());
  EXPECT_EQ(ReadFile(root_ / "not-a-folder"), "x");
}

// A settings file that cannot be made or read stops the program before the
// window; nothing is left behind, neither in the data folder nor in TEMP.
TEST_F(StartupTest, BadSettingsFileEndsTheProgramCleanly) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& data);
    bool fileWritesFail;
    int status;
  };
  const Case kCases[] = {
      {"missing and cannot be written", [](const fs::path&) {}, true, kExitSettingsNotWritten},
      {"a folder in its place", [](const fs::path& d) { fs::create_directory(d / "TORV.CFG"); },
       false, kExitSettingsUnreadable},
      {"binary junk: starts, file untouched",
       [](const fs::path& d) { WriteFile(d / "TORV.CFG", std::string("\0\xff[\x01=\n\r\n==", 10)); },
       false, kExitNormal},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::create_directory(data_);
    c.prepare(data_);
    const std::set<std::string> before = Names(data_);
    const std::string cfgBefore = fs::is_regular_file(data_ / "TORV.CFG") ? ReadFile(data_ / "TORV.CFG") : "";

    EXPECT_EQ(Run(c.fileWritesFail), c.status) << stderr_;
    // A start that gets past the settings goes on to create the tables.
    std::set<std::string> after = before;
    if (c.status == kExitNormal) after.merge(FirstStartFiles());
    EXPECT_EQ(Names(data_), after);
    if (fs::is_regular_file(data_ / "TORV.CFG")) {
      EXPECT_EQ(ReadFile(data_ / "TORV.CFG"), cfgBefore);
    }
    EXPECT_TRUE(Marked(temp_).empty());
  }
}

// A fatal runtime error ends the program through the exit step, which removes
// this run's folder.
TEST_F(StartupTest, FatalErrorEndRunsTheExitStep) {
  // Forked, not re-run: the child must use this fixture's folders.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        Init(data_.string(), temp_.string());
        std::fprintf(stderr, "run folder made: %d\n", int(fs::is_directory(ACS_TEMP())));
        errors::EndProgram();
      },
      ::testing::ExitedWithCode(1), "run folder made: 1");
  EXPECT_TRUE(Marked(temp_).empty());
}

}  // namespace
}  // namespace torv::shell
