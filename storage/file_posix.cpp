#include "storage/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "storage/error.h"

namespace torv::storage {

namespace {

bool SetLock(int fd, int cmd, short type, uint64_t off, uint64_t len) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(off);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

// The same form as platform::WriterTag of the utility library, which the
// settings file uses: "<machine>.<process>".
std::string WriterTag() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::string(host) + "." + std::to_string(::getpid());
}

}  // namespace

File::File(int fd, std::string path, ShareMode share, bool readOnly)
    : fd_(fd), path_(std::move(path)), share_(share), readOnly_(readOnly) {}

File::~File() { ::close(fd_); }

std::unique_ptr<File> File::OpenWith(const std::string& path, int flags, ShareMode share, bool readOnly,
                               int genCode, const char* op) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw StorageError::FromErrno(errno, genCode, path, op);
  // The sharing lock: read lock for a shared open, write lock for an
  // exclusive one. A read-only descriptor cannot hold a write lock, so an
  // exclusive read-only open is refused as a programming error.
  short type = share == ShareMode::kShared ? F_RDLCK : F_WRLCK;
  if (!SetLock(fd, F_OFD_SETLK, type, kShareByte, 1)) {
    int err = errno;
    ::close(fd);
    throw StorageError::Sharing(path, genCode, op,
                                (err == EAGAIN || err == EACCES) ? kOsSharingViolation : OsCodeFromErrno(err));
  }
  return std::unique_ptr<File>(new File(fd, path, share, readOnly));
}

std::unique_ptr<File> File::Open(const std::string& path, ShareMode share, bool readOnly) {
  if (readOnly && share == ShareMode::kExclusive)
    throw StorageError::Argument(path, "open", "exclusive open needs write access");
  return OpenWith(path, readOnly ? O_RDONLY : O_RDWR, share, readOnly, kGenOpen, "open");
}

std::unique_ptr<File> File::Create(const std::string& path, ShareMode share) {
  auto f = OpenWith(path, O_RDWR | O_CREAT, share, false, kGenCreate, "create");
  f->Truncate(0);
  return f;
}

std::unique_ptr<File> File::CreateWhole(const std::string& path, ShareMode share, const void* data, size_t n,
                                       IfExists ifExists) {
  const size_t slash = path.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Named for this writer (machine and process): two workstations may
  // create the same file at once. Its sharing lock, held from creation to
  // rename, tells another start-up's clean-up that it is still being written.
  const std::string temp = path.substr(0, base) + '\x7f' + path.substr(base) + "." + WriterTag();
  // The clean-up erases a leftover only under a lock of its own: while it
  // holds one our sharing lock is refused, and once ours is held the name
  // is either still our file or gone (taken between our open and our lock).
  std::unique_ptr<File> f;
  for (int attempt = 1;; ++attempt) {
    try {
      f = Create(temp, share);
      if (f->SameFileAs(temp)) break;
      f.reset();
    } catch (const StorageError& e) {
      if (e.info().osCode != kOsSharingViolation || attempt >= 100) throw;
    }
    if (attempt >= 100) throw StorageError::Sharing(temp, kGenCreate, "create");
    SleepBriefly();
  }
  try {
    f->WriteAt(0, data, n);
    f->Sync();
    if (ifExists == IfExists::kKeep) f->RenameToNew(path);
    else f->RenameTo(path);
  } catch (...) {
    RemoveFile(temp);
    throw;
  }
  return f;
}

size_t File::ReadAt(uint64_t off, void* buf, size_t n) const {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw StorageError::FromErrno(errno, kGenRead, path_, "read");
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::WriteAt(uint64_t off, const void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw StorageError::FromErrno(errno, kGenWrite, path_, "write");
    }
    done += static_cast<size_t>(r);
  }
}

uint64_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw StorageError::FromErrno(errno, kGenRead, path_, "stat");
  return static_cast<uint64_t>(st.st_size);
}

void File::Truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw StorageError::FromErrno(errno, kGenWrite, path_, "truncate");
}

void File::Sync() {
  if (::fdatasync(fd_) != 0) throw StorageError::FromErrno(errno, kGenWrite, path_, "commit");
}

void File::RenameTo(const std::string& to) {
  RenameFile(path_, to);
  path_ = to;
}

void File::RenameToNew(const std::string& to) {
  // One step where the file system has it; else a second name, which link
  // refuses to give when taken, and the first one dropped. A share with
  // neither gets a look before the rename: not one step, but the program's
  // own creators of a table take turns anyway.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    path_ = to;
    return;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw StorageError::FromErrno(errno, kGenCreate, to, "rename");
  if (::link(path_.c_str(), to.c_str()) == 0) {
    ::unlink(path_.c_str());
    path_ = to;
    return;
  }
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
    throw StorageError::FromErrno(errno, kGenCreate, to, "link");
  if (FileExists(to)) throw StorageError::FromErrno(EEXIST, kGenCreate, to, "rename");
  RenameTo(to);
}

File::Stamp File::GetStamp() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw StorageError::FromErrno(errno, kGenRead, path_, "stat");
  return Stamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
               int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool File::SameFileAs(const std::string& path) const {
  struct stat mine, named;
  if (::fstat(fd_, &mine) != 0) throw StorageError::FromErrno(errno, kGenRead, path_, "stat");
  if (::stat(path.c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool File::TryLock(uint64_t off, uint64_t len, LockKind kind) {
  short type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  if (SetLock(fd_, F_OFD_SETLK, type, off, len)) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  throw StorageError::FromErrno(errno, kGenLock, path_, "lock");
}

void File::Lock(uint64_t off, uint64_t len, LockKind kind) {
  while (!TryLock(off, len, kind)) SleepBriefly();
}

void File::Unlock(uint64_t off, uint64_t len) { SetLock(fd_, F_OFD_SETLK, F_UNLCK, off, len); }

bool File::IsLockedByOther(uint64_t off, uint64_t len, LockKind kind) const {
  struct flock fl = {};
  fl.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(off);
  fl.l_len = static_cast<off_t>(len);
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) throw StorageError::FromErrno(errno, kGenLock, path_, "lock");
  return fl.l_type != F_UNLCK;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void CheckReplaceable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw StorageError::FromErrno(EISDIR, kGenWrite, path, "replace");
    // Gone since the look (another workstation's pack erases index files):
    // a missing file needs only the folder.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
      throw StorageError::FromErrno(errno, kGenWrite, path, "replace");
  } else if (errno != ENOENT) {
    throw StorageError::FromErrno(errno, kGenOpen, path, "replace");
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) throw StorageError::FromErrno(errno, kGenWrite, path, "replace");
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw StorageError::FromErrno(errno, kGenWrite, to, "rename");
}

void LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return;
  // Shares and file systems without hard links refuse with one of these.
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
    throw StorageError::FromErrno(errno, kGenCreate, to, "link");
  CopyToNewFile(from, to);
}

void CopyToNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw StorageError::FromErrno(errno, kGenOpen, from, "open");
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    throw StorageError::FromErrno(err, kGenCreate, to, "create");
  }
  char buf[1 << 16];
  int err = 0;
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r < 0) err = errno;
      break;
    }
    for (ssize_t done = 0; done < r && !err;) {
      const ssize_t w = ::write(out, buf + done, size_t(r - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      else done += w;
    }
    if (err) break;
  }
  if (!err && ::fsync(out) != 0) err = errno;
  ::close(in);
  ::close(out);
  if (err) {
    ::unlink(to.c_str());
    throw StorageError::FromErrno(err, kGenWrite, to, "copy");
  }
}

void SleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace torv::storage
