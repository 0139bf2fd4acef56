#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "util/files.h"
#include "util/platform.h"
#include "util/runtemp.h"

namespace fs = std::filesystem;

namespace torv {
namespace {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("torv-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(P(name), std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// Another program (another workstation) that does `setup` and then keeps
// running until killed; -1 when its setup failed.
pid_t StayingChild(const std::function<bool()>& setup) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    char c = setup() ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  if (read(ready[0], &c, 1) == 1 && c == '1') return child;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

void Stop(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(FileNames, ExtensionsAndNames) {
  EXPECT_EQ(CFILEEXT("TORV.CFG"), "CFG");
  EXPECT_EQ(CFILEEXT("  README  "), "");
  EXPECT_EQ(CFILEEXT("C:\\DATI.OLD\\PROG"), "OLD\\PROG");
  EXPECT_EQ(CFILENOEXT("C:\\DATI\\PROG.EXE"), "PROG");
  EXPECT_EQ(CFILENOEXT("/usr/local/bin/torv"), "torv");
  EXPECT_EQ(CFILENOEXT("ARCHIVIO.TAR.ZIP"), "ARCHIVIO.TAR");
}

TEST(FileNames, UsableAsFileName) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {{"ROSSI", true}, {"lpt1", false}, {"  CON  ", false}, {"", false},
               {"A/B", false},  {"A?", false},   {"com5", true},      {"   ", false}};
  for (const auto& c : cases) EXPECT_EQ(LFNFNAME(c.name), c.ok) << "[" << c.name << "]";
}

TEST_F(FolderTest, WildcardsListTablesAndMemos) {
  for (const char* n : {"PRATICHE.DBF", "PRATICHE.DBT", "SCHEDE.DBF", "PRACLI.NTX", "TORV.CFG", ".HIDDEN.DBF"})
    Put(n, "x");
  fs::create_directory(dir_ / "SUB.DBF");
  EXPECT_EQ(WILDEXP({P("*.DB?")}),
            (std::vector<std::string>{".HIDDEN.DBF", "PRATICHE.DBF", "PRATICHE.DBT", "SCHEDE.DBF"}));
  EXPECT_EQ(WILDEXP({P("*.cfg"), P("PRA*.NTX")}), (std::vector<std::string>{"TORV.CFG", "PRACLI.NTX"}));
}

TEST_F(FolderTest, MoveNeverOverwritesCopyDoes) {
  Put("A", "old");
  Put("B", "other");
  EXPECT_FALSE(MOVEFILE(P("A"), P("B")));
  EXPECT_EQ(Get("A"), "old");
  EXPECT_EQ(Get("B"), "other");
  EXPECT_TRUE(MOVEFILE(P("A"), P("C")));
  EXPECT_FALSE(fs::exists(P("A")));
  EXPECT_EQ(Get("C"), "old");
  int calls = 0;
  SetCopyProgress([&] { ++calls; });
  EXPECT_TRUE(COPYFILE(P("C"), P("B")));
  SetCopyProgress(nullptr);
  EXPECT_EQ(Get("B"), "old");
  EXPECT_GE(calls, 1);
  EXPECT_FALSE(COPYFILE(P("missing"), P("D")));
  EXPECT_FALSE(fs::exists(P("D")));
}

TEST_F(FolderTest, DeldirErasesFilesNotFolders) {
  Put("a", "1");
  Put(".b", "2");
  fs::create_directory(dir_ / "sub");
  std::ofstream((dir_ / "sub" / "c").string()) << "3";
  DELDIR(dir_.string());
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "c"));
  EXPECT_FALSE(fs::exists(P("a")));
  EXPECT_FALSE(fs::exists(P(".b")));
}

// A file that cannot be erased ends the erasing: the files the system lists
// after it stay, even those that could go. In a sticky folder a user may
// erase only his own files, so the run below, as another user, fails on the
// one file that user does not own. Folders are passed over wherever they are.
TEST_F(FolderTest, DeldirStopsAtTheFirstFileItCannotErase) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
  constexpr uid_t kOther = 65534;
  for (const char* n : {"A.DBF", "B.NTX", ".C", "D.TMP", "E", "F.DBT"}) Put(n, "x");
  for (const char* n : {"SUB1", "SUB2", "SUB3"}) {
    fs::create_directory(dir_ / n);
    std::ofstream((dir_ / n / "INSIDE").string()) << "x";
  }
  std::vector<fs::directory_entry> listed;
  std::vector<size_t> files;  // positions of the files in the listing
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (!e.is_directory()) files.push_back(listed.size());
    listed.push_back(e);
  }
  ASSERT_EQ(files.size(), 6u);
  // The blocker has files both before and after it in the listing.
  const size_t blocker = files[files.size() - 2];
  for (size_t i : files) ASSERT_EQ(::chown(listed[i].path().c_str(), i == blocker ? 0 : kOther, 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);

  const pid_t child = fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) _exit(2);
    DELDIR(dir_.string());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not become user " << kOther;

  for (size_t i = 0; i < listed.size(); ++i) {
    const fs::path& p = listed[i].path();
    SCOPED_TRACE(p.filename().string());
    if (listed[i].is_directory()) {
      EXPECT_TRUE(fs::exists(p / "INSIDE")) << "folders are not entered";
    } else {
      EXPECT_EQ(fs::exists(p), i >= blocker) << "listed " << (i < blocker ? "before" : "at or after") << " the blocker";
    }
  }
}

TEST_F(FolderTest, CleanupSparesFilesAnotherWorkstationIsWriting) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "tmp");
  const fs::path writing = dir_ / "data" / (std::string(1, kTempMark) + "TORV.CFG.altro.42");
  std::ofstream(writing.string()) << "[Vars]";
  // Another workstation between writing its temporary file and renaming it.
  const pid_t writer = StayingChild([&] {
    int fd = ::open(writing.c_str(), O_RDONLY);
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0;
  });
  ASSERT_GT(writer, 0);
  CleanupLeftovers((dir_ / "data").string(), (dir_ / "tmp").string());
  EXPECT_TRUE(fs::exists(writing));
  Stop(writer);
  CleanupLeftovers((dir_ / "data").string(), (dir_ / "tmp").string());
  EXPECT_FALSE(fs::exists(writing)) << "a writer that died leaves a leftover";
}

// Another start-up's clean-up takes the settings file's temporary file
// just as it is created: it erases it under its own lock, and the writer,
// refused that lock, waits and writes a new one instead of failing.
TEST_F(FolderTest, SettingsWriteSurvivesACleanupTakingItsTemporaryFile) {
  Put("TORV.CFG", "old");
  const std::string temp = P(std::string(1, kTempMark) + "TORV.CFG.here.1");
  Put(temp.substr(dir_.string().size() + 1), "leftover");
  const int cleanup = ::open(temp.c_str(), O_RDWR);
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(cleanup, F_OFD_SETLK, &l), 0);
  bool written = false;
  std::thread writer([&] { written = platform::ReplaceFileDurably(P("TORV.CFG"), temp, "new"); });
  // The writer has opened the file once it is emptied; the clean-up then
  // erases it and lets go.
  for (int i = 0; i < 10000 && fs::file_size(temp) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(fs::file_size(temp), 0u) << "the writer never opened its temporary file";
  ::unlink(temp.c_str());
  ::close(cleanup);
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(Get("TORV.CFG"), "new");
  EXPECT_FALSE(fs::exists(temp));
}

// A file written piece by piece: the pieces arrive whole and in order
// across the chunk boundaries, the old file's permissions stay, and a
// producer that fails half-way leaves the old file and no temporary file.
TEST_F(FolderTest, StreamedReplaceIsWholeOrNothing) {
  Put("agenda.ics", "old");
  ::chmod(P("agenda.ics").c_str(), 0644);
  const std::string temp = P(".agenda.ics.tmp");
  std::string expected;
  const int error = platform::ReplaceFileWith(P("agenda.ics"), temp, [&](const platform::WriteBytes& write) {
    for (int i = 0; i < 20000; ++i) {
      const std::string piece(size_t(i % 97) + (i % 1000 == 0 ? 300000 : 1), char('a' + i % 26));
      expected += piece;
      write(piece);
    }
  });
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(Get("agenda.ics") == expected);
  struct stat st;
  ASSERT_EQ(::stat(P("agenda.ics").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_THROW(platform::ReplaceFileWith(P("agenda.ics"), temp,
                                         [](const platform::WriteBytes& write) {
                                           write(std::string(1 << 20, 'x'));
                                           throw std::runtime_error("damaged table");
                                         }),
               std::runtime_error);
  EXPECT_TRUE(Get("agenda.ics") == expected);
  EXPECT_FALSE(fs::exists(temp));

  fs::create_directory(P("sub"));
  EXPECT_EQ(platform::ReplaceFileWith(P("agenda.ics"), P("sub"), [](const platform::WriteBytes&) {}), EISDIR);
  EXPECT_TRUE(Get("agenda.ics") == expected);
}

TEST_F(FolderTest, CleanupNeverFollowsLinks) {
  // Links named like leftovers, in the temporary folder and inside a dead
  // run's folder, point at a folder of real data: only the links may go.
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "office");
  std::ofstream((dir_ / "office" / "PRATICHE.DBF").string()) << "x";
  const std::string mark(1, kTempMark);
  fs::create_directory_symlink(dir_ / "office", dir_ / "tmp" / (mark + "TORVlink"));
  fs::create_directory(dir_ / "tmp" / (mark + "TORVdead"));
  fs::create_directory_symlink(dir_ / "office", dir_ / "tmp" / (mark + "TORVdead") / "inner");
  fs::create_symlink(dir_ / "office" / "PRATICHE.DBF", dir_ / "data" / (mark + "VIEW.NTX"));

  CleanupLeftovers((dir_ / "data").string(), (dir_ / "tmp").string());

  EXPECT_TRUE(fs::exists(dir_ / "office" / "PRATICHE.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / (mark + "TORVdead")));
  EXPECT_FALSE(fs::is_symlink(dir_ / "data" / (mark + "VIEW.NTX")));
}

TEST_F(FolderTest, CleanupSparesLiveRunsAndOrdinaryFiles) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "tmp");
  const std::string mark(1, kTempMark);
  std::ofstream((dir_ / "data" / (mark + "VIEW1.NTX")).string()) << "x";
  std::ofstream((dir_ / "data" / "PRATICHE.DBF").string()) << "x";
  fs::create_directory(dir_ / "tmp" / (mark + "TORVdead"));
  std::ofstream((dir_ / "tmp" / (mark + "TORVdead") / "RUN.LCK").string()) << "";
  std::ofstream((dir_ / "tmp" / (mark + "TORVdead") / (mark + "VIEW2.NTX")).string()) << "x";
  fs::create_directory(dir_ / "tmp" / "unrelated");

  // A live run in another process: it creates its folder and keeps running.
  const pid_t child = StayingChild([&] { return StartRunTemp((dir_ / "tmp").string()); });
  ASSERT_GT(child, 0);
  CleanupLeftovers((dir_ / "data").string(), (dir_ / "tmp").string());
  Stop(child);

  EXPECT_FALSE(fs::exists(dir_ / "data" / (mark + "VIEW1.NTX")));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "PRATICHE.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / (mark + "TORVdead")));
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "unrelated"));
  int live = 0;
  for (auto& e : fs::directory_iterator(dir_ / "tmp"))
    live += e.path().filename().string()[0] == kTempMark;
  EXPECT_EQ(live, 1) << "the live run's folder must survive";

  // Once that run is gone its folder is a leftover like any other.
  CleanupLeftovers((dir_ / "data").string(), (dir_ / "tmp").string());
  live = 0;
  for (auto& e : fs::directory_iterator(dir_ / "tmp"))
    live += e.path().filename().string()[0] == kTempMark;
  EXPECT_EQ(live, 0);
}

TEST_F(FolderTest, OwnRunFolderComesAndGoes) {
  ASSERT_TRUE(StartRunTemp(dir_.string()));
  std::string mine = ACS_TEMP();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.back(), '/');
  EXPECT_EQ(fs::path(mine).parent_path().filename().string()[0], kTempMark);
  CleanupLeftovers(dir_.string(), dir_.string());
  EXPECT_TRUE(fs::exists(mine));
  EndRunTemp();
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(ACS_TEMP().empty());
}

}  // namespace
}  // namespace torv
