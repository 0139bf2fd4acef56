#include "util/runtemp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "util/files.h"
#include "util/platform.h"

namespace fs = std::filesystem;

namespace torv {

namespace {

const char* const kLockName = "RUN.LCK";

struct RunState {
  std::string folder;  // with trailing "/"
  int lockFd = -1;
};

RunState& State() {
  static RunState s;
  return s;
}

// True when another live run holds the lock of this folder.
bool HeldByLiveRun(const fs::path& folder) {
  // A FIFO or a link in place of the lock file must not stall or mislead us.
  int fd = ::open((folder / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// A folder itself (not a link to one) owned by this user.
bool OwnFolder(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

const std::string& ACS_TEMP() { return State().folder; }

bool StartRunTemp(const std::string& tempRoot) {
  RunState& s = State();
  if (!s.folder.empty()) return true;
  std::random_device rd;
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000);
  // Built under a plain name and renamed once locked, so a clean-up running
  // in another program never sees an unlocked folder of ours.
  fs::path building = fs::path(tempRoot) / ("torv-start-" + tag);
  fs::path final = fs::path(tempRoot) / (std::string(1, kTempMark) + "TORV" + tag);
  std::error_code ec;
  if (!fs::create_directory(building, ec)) return false;
  int fd = ::open((building / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    fs::remove_all(building, ec);
    return false;
  }
  fs::rename(building, final, ec);
  if (ec) {
    ::close(fd);
    fs::remove_all(building, ec);
    return false;
  }
  s.folder = final.string() + "/";
  s.lockFd = fd;
  return true;
}

void EndRunTemp() {
  RunState& s = State();
  if (s.folder.empty()) return;
  std::error_code ec;
  fs::remove_all(s.folder, ec);
  ::close(s.lockFd);
  s = RunState();
}

void CleanupLeftovers(const std::string& dataFolder, const std::string& tempRoot) {
  std::error_code ec;
  for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A file another workstation is still writing is locked until renamed.
    if (!name.empty() && name[0] == kTempMark && it->is_regular_file(ec))
      platform::RemoveUnlessLocked(it->path().string());
  }
  ec.clear();
  for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Only real folders of this user: the temporary folder is shared, and a
    // link named like a run folder could point at the office's data.
    if (name.empty() || name[0] != kTempMark || !OwnFolder(it->path())) continue;
    if (it->path().string() + "/" == State().folder || HeldByLiveRun(it->path())) continue;
    DELDIR(it->path().string());
    std::error_code rmErr;
    fs::remove(it->path(), rmErr);  // stays when something could not be erased
  }
}

}  // namespace torv
