#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "util/platform.h"

extern char** environ;

namespace torv::platform {

namespace {
std::string& MarkerPath() {
  static std::string path = "/etc/mirt/net";
  return path;
}
std::function<std::optional<uint64_t>(const std::string&)>& FreeSpaceAnswer() {
  static std::function<std::optional<uint64_t>(const std::string&)> answer;
  return answer;
}
std::function<bool(const std::string&)>& ReadyAnswer() {
  static std::function<bool(const std::string&)> answer;
  return answer;
}
}  // namespace

std::string MarkerFile() { return MarkerPath(); }
void SetMarkerFileForTesting(const std::string& path) { MarkerPath() = path; }

bool MarkerFileExists() {
  struct stat st;
  return ::stat(MarkerPath().c_str(), &st) == 0;
}

std::optional<uint64_t> FreeDiskSpace(const std::string& folder) {
  if (FreeSpaceAnswer()) return FreeSpaceAnswer()(folder);
  struct statvfs sv;
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &sv) != 0) return std::nullopt;
  return uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
}

bool FolderReady(const std::string& folder) {
  if (ReadyAnswer()) return ReadyAnswer()(folder);
  struct stat st;
  return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SetFreeDiskSpaceForTesting(std::function<std::optional<uint64_t>(const std::string&)> answer) {
  FreeSpaceAnswer() = std::move(answer);
}
void SetFolderReadyForTesting(std::function<bool(const std::string&)> answer) {
  ReadyAnswer() = std::move(answer);
}

namespace {

// Whole-file lock of an open file description: any other open sees it.
bool LockWhole(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool NamesFile(const std::string& path, int fd) {
  struct stat mine, named;
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// Opens `temp` empty and whole-locked. Another start-up's clean-up may take
// a leftover of that name between our open and our lock: it erases only
// under its own lock, so once we hold ours the name is either still our
// file, and safe from then on, or gone, and then we start again.
int CreateLocked(const std::string& temp) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    if (LockWhole(fd)) {
      if (NamesFile(temp, fd)) return fd;
    } else if (errno != EAGAIN && errno != EACCES) {
      ::close(fd);
      return -1;
    }
    ::close(fd);
    ::usleep(10000);  // the clean-up holds it only while erasing it
  }
  return -1;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileDurably(const std::string& path, const std::string& temp, std::string_view bytes) {
  return ReplaceFileWith(path, temp, [bytes](const WriteBytes& write) { write(bytes); }) == 0;
}

namespace {

// Appends to a file in chunks; the first failure is kept and every later
// write is skipped.
class ChunkWriter {
 public:
  explicit ChunkWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk); }
  void Write(std::string_view bytes) {
    if (bytes.size() >= kChunk) {
      Flush();
      Put(bytes);
      return;
    }
    if (buffer_.size() + bytes.size() > kChunk) Flush();
    buffer_.append(bytes);
  }
  void Flush() {
    Put(buffer_);
    buffer_.clear();
  }
  int error() const { return error_; }

 private:
  static constexpr size_t kChunk = 256 * 1024;
  void Put(std::string_view bytes) {
    for (size_t done = 0; error_ == 0 && done < bytes.size();) {
      const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error_ = w < 0 ? errno : EIO;
      else done += size_t(w);
    }
  }
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace

int ReplaceFileWith(const std::string& path, const std::string& temp,
                    const std::function<void(const WriteBytes& write)>& produce) {
  const int fd = CreateLocked(temp);
  if (fd < 0) return errno ? errno : EIO;
  ChunkWriter out(fd);
  try {
    produce([&out](std::string_view bytes) { out.Write(bytes); });
  } catch (...) {
    ::unlink(temp.c_str());
    ::close(fd);
    throw;
  }
  out.Flush();
  int error = out.error();
  struct stat old;
  if (error == 0 && ::stat(path.c_str(), &old) == 0) {
    // Both only as far as the system lets this user (a file system without
    // permissions refuses them): the contents matter more. The group first,
    // since changing it may clear set-id bits the mode then puts back.
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // not a member of that group: the new file keeps the user's
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      // the default mode stays
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  ::close(fd);  // the lock goes with it, after the rename
  if (error == 0) SyncFolderOf(path);
  return error;
}

std::optional<FileFacts> FileFactsOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return FileFacts{.modified = int64_t(st.st_mtime),
                   .readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0,
                   .hidden = !name.empty() && name[0] == '.'};
}

bool SetFileModified(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool MakeReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), st.st_mode & 07555) == 0;
}

std::tm LocalTime(int64_t seconds) {
  const time_t t = time_t(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

int64_t FromLocalTime(std::tm local) {
  local.tm_isdst = -1;  // the zone's own rule for that day
  return int64_t(std::mktime(&local));
}

bool LockedByOthers(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

bool RemoveUnlessLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // Not ours to write (another user's leftover): a look is all we can do.
    return !LockedByOthers(path) && ::unlink(path.c_str()) == 0;
  }
  bool removed = false;
  if (LockWhole(fd) && NamesFile(path, fd)) removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// The same form as the storage engine's temporary names (file_posix.cpp).
std::string WriterTag() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::string(host) + "." + std::to_string(::getpid());
}

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }


bool OpenUrl(const std::string& url) {
  // Started directly with an argument list: the URL never meets a shell.
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid;
  return posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ) == 0;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace torv::platform
