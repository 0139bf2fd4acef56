/*
 * Keeps files under a dated name beside them. Existing keeps only the regular files, and KeptNames
 * picks one suffix that is free for all of them. KeepCopies links or copies each file and then
 * syncs the folder. KeepAside links each file and then erases the original. Both undo their work
 * on any failure and rethrow. IsKeptName recognises the suffix.
 */
#include "storage/keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "storage/error.h"
#include "storage/file.h"

namespace torv::storage {

namespace {

std::string Stamp(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  // 13 Dec 2026, 15:30:00 local time gives "20261213-153000".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// A range that runs past the end of s is false.
bool AllDigits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Files only: whatever else stands under such a name holds no data of ours.
std::vector<std::string> Existing(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link standing under the name is skipped.
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(p);
  }
  return out;
}

// The kept names must be on disk before whatever relies on them (a journal
// that replaces the originals).
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::vector<std::string> KeptNames(const std::vector<std::string>& paths, std::time_t when) {
  const std::string stamp = Stamp(when);
  for (int n = 1;; ++n) {
    // The same suffix serves every file of the call. If any one name is taken, the whole set moves
    // on to "-2", "-3" and so on.
    const std::string suffix = "." + stamp + (n == 1 ? std::string() : "-" + std::to_string(n));
    std::vector<std::string> names;
    bool taken = false;
    for (const std::string& p : paths) {
      names.push_back(p + suffix);
      taken = taken || FileExists(names.back());
    }
    if (!taken) return names;
  }
}

std::vector<std::string> KeepCopies(const std::vector<std::string>& paths, bool mayLink) {
  // Missing paths are dropped here, so to[i] pairs with from[i], and the result can be shorter
  // than paths.
  const std::vector<std::string> from = Existing(paths);
  const std::vector<std::string> to = KeptNames(from, std::time(nullptr));
  for (size_t i = 0; i < from.size(); ++i) {
    try {
      if (mayLink) LinkOrCopyFile(from[i], to[i]);
      else CopyToNewFile(from[i], to[i]);
    } catch (...) {
      // Only the kept names finished before the failing file are removed.
      for (size_t j = 0; j < i; ++j) RemoveFile(to[j]);
      throw;
    }
  }
  // Only the folder of the first kept name is synced.
  if (!to.empty()) SyncFolderOf(to.front());
  return to;
}

std::vector<std::string> KeepAside(const std::vector<std::string>& paths) {
  const std::vector<std::string> from = Existing(paths);
  const std::vector<std::string> to = KeptNames(from, std::time(nullptr));
  for (size_t i = 0; i < from.size(); ++i) {
    try {
      LinkOrCopyFile(from[i], to[i]);
      // Linking and then erasing the original leaves the data reachable under at least one name at
      // every step.
      if (!RemoveFile(from[i])) throw StorageError::FromErrno(errno, kGenWrite, from[i], "erase");
    } catch (...) {
      // Put back what went: a kept name whose original is gone is the only copy.
      for (size_t j = 0; j <= i; ++j) {
        // j runs through i so the failing file is restored as well.
        if (FileExists(from[j])) RemoveFile(to[j]);
        else if (FileExists(to[j])) RenameFile(to[j], from[j]);
      }
      throw;
    }
  }
  return to;
}

bool IsKeptName(const std::string& path) {
  // ....yyyymmdd-hhmmss[-n]
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  // The stamp follows the second dot: in PRATICHE.DBT.20261213-153000, s points at the first digit
  // of the date.
  dot = name.find('.', dot + 1);
  if (dot == std::string::npos) return false;
  const size_t s = dot + 1;
  if (!AllDigits(name, s, 8) || name.size() < s + 15 || name[s + 8] != '-' || !AllDigits(name, s + 9, 6))
    return false;
  if (name.size() == s + 15) return true;
  // A counter must have at least one digit, so a trailing "-" alone is rejected.
  return name[s + 15] == '-' && name.size() > s + 16 && AllDigits(name, s + 16, name.size() - s - 16);
}

}  // namespace torv::storage
