#include <sys/stat.h>
#include <sys/statvfs.h>

#include "util/platform.h"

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

}  // namespace torv::platform
