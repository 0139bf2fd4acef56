#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <climits>

#include "util/platform.h"

extern char** environ;

namespace torv::platform {

namespace {
std::string& MarkerPath() {
  static std::string path = "/etc/mirt/net";
  return path;
}
}  // namespace

std::string MarkerFile() { return MarkerPath(); }
void SetMarkerFileForTesting(const std::string& path) { MarkerPath() = path; }

bool MarkerFileExists() {
  struct stat st;
  return ::stat(MarkerPath().c_str(), &st) == 0;
}

std::optional<uint64_t> FreeDiskSpace(const std::string& folder) {
  struct statvfs sv;
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &sv) != 0) return std::nullopt;
  return uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
}

bool FolderReady(const std::string& folder) {
  struct stat st;
  return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
