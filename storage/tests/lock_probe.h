// Locks as another workstation sees them. A forked child opens the file on
// its own and asks the system which locks lie on a range (F_OFD_GETLK), so
// it sees every lock this process holds, with its kind and whole extent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace torv::storage::testing {

// Runs fn in a child process; returns its exit status (2 for an exception).
inline int InChild(const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = fn() ? 0 : 1;
    } catch (...) {
      rc = 2;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

struct SeenLock {
  bool shared;
  uint64_t start, len;
  bool operator==(const SeenLock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SeenLock& l) {
  return os << (l.shared ? "shared " : "exclusive ") << l.start << "+" << l.len;
}

// Every lock of other opens found on [off, end) of fd's file, in order. The
// system names one conflicting lock per query, not necessarily the lowest,
// so the ranges on both sides of it are asked again.
inline void CollectLocks(int fd, uint64_t off, uint64_t end, std::vector<SeenLock>* out) {
  if (off >= end) return;
  struct flock fl {};
  fl.l_type = F_WRLCK;  // conflicts with every lock
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(off);
  fl.l_len = off_t(end - off);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return;
  const uint64_t start = uint64_t(fl.l_start);
  const uint64_t stop = fl.l_len == 0 ? UINT64_MAX : start + uint64_t(fl.l_len);
  CollectLocks(fd, off, std::max(off, start), out);
  out->push_back({fl.l_type == F_RDLCK, start, uint64_t(fl.l_len)});
  CollectLocks(fd, std::min(end, stop), end, out);
}

inline std::vector<SeenLock> LocksOn(int fd, uint64_t off, uint64_t len) {
  std::vector<SeenLock> v;
  CollectLocks(fd, off, off + len, &v);
  return v;
}

namespace detail {

constexpr uint32_t kMaxSent = 16;

inline void Send(int fd, const std::vector<SeenLock>& v) {
  uint32_t n = std::min<uint32_t>(uint32_t(v.size()), kMaxSent);
  SeenLock buf[kMaxSent];
  std::copy_n(v.begin(), n, buf);
  // One write below PIPE_BUF: it arrives whole.
  char msg[sizeof n + sizeof buf];
  std::copy_n(reinterpret_cast<const char*>(&n), sizeof n, msg);
  std::copy_n(reinterpret_cast<const char*>(buf), n * sizeof(SeenLock), msg + sizeof n);
  (void)!write(fd, msg, sizeof n + n * sizeof(SeenLock));
}

inline std::vector<SeenLock> Receive(int fd) {
  char msg[sizeof(uint32_t) + kMaxSent * sizeof(SeenLock)];
  ssize_t got = read(fd, msg, sizeof msg);
  if (got < ssize_t(sizeof(uint32_t))) return {};
  uint32_t n;
  std::copy_n(msg, sizeof n, reinterpret_cast<char*>(&n));
  std::vector<SeenLock> v(n);
  std::copy_n(msg + sizeof n, n * sizeof(SeenLock), reinterpret_cast<char*>(v.data()));
  return v;
}

// Forks a child that runs look() on its own open of path and sends the
// result back; while waiting for it the parent runs `meanwhile` (if given)
// over and over.
inline std::vector<SeenLock> FromChild(const std::string& path,
                                       const std::function<std::vector<SeenLock>(int fd)>& look,
                                       const std::function<void()>& meanwhile) {
  int p[2];
  if (pipe(p) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    int fd = open(path.c_str(), O_RDONLY);
    Send(p[1], fd < 0 ? std::vector<SeenLock>{} : look(fd));
    _exit(0);
  }
  close(p[1]);
  pollfd pfd{p[0], POLLIN, 0};
  try {
    if (meanwhile)
      while (poll(&pfd, 1, 0) == 0) meanwhile();
  } catch (...) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(p[0]);
    throw;
  }
  std::vector<SeenLock> v = Receive(p[0]);
  close(p[0]);
  waitpid(pid, nullptr, 0);
  return v;
}

}  // namespace detail

// The locks another process finds on [off, off + len) of the file now.
inline std::vector<SeenLock> LocksSeenByOther(const std::string& path, uint64_t off, uint64_t len) {
  return detail::FromChild(path, [&](int fd) { return LocksOn(fd, off, len); }, {});
}

// Runs `work` over and over while another process watches [off, off + len);
// returns the locks it found the first time it found any, or nothing when no
// lock showed within ten seconds. For locks held only inside one short call.
inline std::vector<SeenLock> LocksCaughtByOther(const std::string& path, uint64_t off, uint64_t len,
                                                const std::function<void()>& work) {
  return detail::FromChild(
      path,
      [&](int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<SeenLock> v;
        while (v.empty() && std::chrono::steady_clock::now() < deadline) v = LocksOn(fd, off, len);
        return v;
      },
      work);
}

}  // namespace torv::storage::testing
