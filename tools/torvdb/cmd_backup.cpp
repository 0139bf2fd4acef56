/*
 * Provides the backup and restore commands over a data folder. Both resolve the archive path
 * before moving into the folder, because entering it changes the whole process's current
 * directory. Both close all tables after the archive call. Backup prunes older archives with
 * --keep, and only once the save has succeeded.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "backup/backup.h"
#include "data/dbaccess.h"
#include "tools/torvdb/commands.h"
#include "util/date.h"

namespace torv::torvdb {

namespace fs = std::filesystem;

namespace {

// The archives of earlier runs: the zip files of the archive's folder whose
// names begin as its own does up to its first digit (for the default name,
// "Salvataggio archivi torv del "). All but the newest `keep` go.
void KeepNewest(const fs::path& archive, long keep) {
  // When the name has no digit, the stem is the name minus its last four characters.
  const std::string name = archive.filename().string();
  const std::string stem = name.substr(0, std::min(name.find_first_of("0123456789"), name.size() - 4));
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code ec;
  // A directory error stops the scan, and a failed removal is passed over silently.
  for (fs::directory_iterator it(archive.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (it->is_regular_file(ec) && other.compare(0, stem.size(), stem) == 0 && other.size() > 4 &&
        other.compare(other.size() - 4, 4, ".zip") == 0)
      found.emplace_back(it->last_write_time(ec), it->path());
  }
  // Sorted newest first: with keep = 2 and five matches, the three oldest are removed, but never
  // the archive just written.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = size_t(keep); i < found.size(); ++i) {
    if (found[i].second == archive) continue;
    if (fs::remove(found[i].second, ec)) std::fprintf(stderr, "torvdb: backup: removed %s\n", found[i].second.c_str());
  }
}

// Changes the process's current directory and reports any error itself, so callers only return the
// error status.
bool EnterFolder(const std::string& folder) {
  std::error_code ec;
  fs::current_path(folder, ec);
  if (ec) std::fprintf(stderr, "torvdb: %s: %s\n", folder.c_str(), ec.message().c_str());
  return !ec;
}

}  // namespace

int CmdBackup(const Args& args) {
  std::vector<std::string> plain;
  long keep = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--keep") {
      plain.push_back(args[i]);
      continue;
    }
    char* end = nullptr;
    // A --keep given as the last argument yields 0, which fails the range test before end, still
    // null, is read.
    keep = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : 0;
    if (keep < 1 || *end != '\0') return UsageError("backup", "--keep needs a number of archives, 1 or more");
    ++i;
  }
  if (plain.empty() || plain.size() > 2) return UsageError("backup", "a data folder and at most one archive expected");
  // The archive is named from where the command was started.
  const fs::path archive = fs::absolute(plain.size() == 2 ? backup::WithZipExtension(plain[1])
                                                          : backup::DefaultArchiveName("torv", Date::Today()));
  if (!EnterFolder(plain[0])) return kExitError;
  const bool ok = backup::SaveArchive(archive.string(), backup::FilesToSave());
  data::CLOSEALL();
  if (ok && keep > 0) KeepNewest(archive, keep);
  return ok ? kExitOk : kExitError;
}

int CmdRestore(const Args& args) {
  if (args.size() != 2) return UsageError("restore", "an archive and a data folder expected");
  const fs::path archive = fs::absolute(backup::WithZipExtension(args[0]));
  if (!EnterFolder(args[1])) return kExitError;
  const bool ok = backup::RestoreArchive(archive.string());
  data::CLOSEALL();
  return ok ? kExitOk : kExitError;
}

}  // namespace torv::torvdb
