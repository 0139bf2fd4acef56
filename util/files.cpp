/*
 * File-name helpers (extension, base name, wildcard listing, name check, absolute path), a folder
 * emptier, and copy and move operations. Copies go through CopyData, which works in 64 KiB chunks
 * and, after each chunk, calls the callback that SetCopyProgress stores in a function-local
 * static. MOVEFILE falls back to CopyData when a hard link cannot be made. A failed copy deletes
 * its partial target.
 */
#include "util/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "util/text.h"

namespace fs = std::filesystem;

namespace torv {

namespace {

Progress& CopyProgress() {
  // The static is built on first use, so SetCopyProgress works whenever it is called.
  static Progress p;
  return p;
}

// "*" and "?" matching, without regard to case.
bool WildMatch(std::string_view pat, std::string_view name) {
  // star remembers the last "*" seen, and mark is the name position that star covers up to. On a
  // mismatch, the star takes one more character and matching restarts after it. For example,
  // "*.DBF" against "a.dbf": the star first covers nothing, then "a", and the rest matches.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || Upper(pat.substr(p, 1)) == Upper(name.substr(n, 1)))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// Copies with a progress call after every chunk; `exclusive` refuses an
// existing target.
bool CopyData(const std::string& source, const std::string& target, bool exclusive) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // In exclusive mode the open fails on an existing target instead of truncating it.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int out = ::open(target.c_str(), flags, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    // Reads and writes interrupted by a signal are retried.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::write(out, buf + done, size_t(r - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as failure, so the inner loop cannot spin without making
      // progress.
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    if (CopyProgress()) CopyProgress()();
  }
  // fsync and close run even after a failure, so out is always closed, and any failure deletes the
  // target.
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) ::unlink(target.c_str());
  return ok;
}

}  // namespace

std::string CFILEEXT(const std::string& name) {
  std::string t = Trim(name);
  size_t dot = t.rfind('.');
  // The text after the last dot is the extension; for example, "A.B.DBF" gives "DBF", and a name
  // with no dot gives "".
  return dot == std::string::npos ? std::string() : t.substr(dot + 1);
}

std::string CFILENOEXT(const std::string& name) {
  std::string t = Trim(name);
  size_t slash = t.find_last_of("\\/");
  // The folder is split off at either kind of slash; for example, "C:\DATI\CLI.DBF" gives "CLI".
  if (slash != std::string::npos) t = Trim(t.substr(slash + 1));
  size_t dot = t.rfind('.');
  return dot == std::string::npos ? t : t.substr(0, dot);
}

std::vector<std::string> WILDEXP(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const std::string& pattern : patterns) {
    fs::path p(pattern);
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::string mask = p.filename().string();
    std::vector<std::string> found;
    std::error_code ec;
    // A folder that cannot be read gives no names rather than an error. Each pattern's matches are
    // sorted by name and appended after the previous pattern's matches, so a file matched by two
    // patterns appears twice.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string name = it->path().filename().string();
      if (WildMatch(mask, name)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

bool LFNFNAME(const std::string& name) {
  std::string t = Upper(Trim(name));
  if (t.empty()) return false;
  // The name is trimmed and upper-cased first, so reserved characters are refused and device names
  // are refused in any case, for example "con".
  if (t.find_first_of("\"*/:<>?\\|") != std::string::npos) return false;
  static const char* const kDevices[] = {"NUL",  "CON",  "PRN",  "AUX",  "LPT1", "LPT2",
                                         "LPT3", "COM1", "COM2", "COM3", "COM4"};
  for (const char* d : kDevices)
    if (t == d) return false;
  return true;
}

std::string FULLNAME(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(name), ec);
  // If the absolute path cannot be formed, the name is returned unchanged.
  if (ec) return name;
  return p.lexically_normal().string();
}

void DELDIR(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are removed as links; a folder (never entered) stays.
    if (it->symlink_status(ec).type() == fs::file_type::directory) continue;
    // fs::remove returns false when nothing was removed; either that or an error ends the loop.
    if (!fs::remove(it->path(), ec) || ec) return;
  }
}

void SetCopyProgress(Progress p) { CopyProgress() = std::move(p); }

bool COPYFILE(const std::string& source, const std::string& target) {
  return CopyData(source, target, false);
}

bool MOVEFILE(const std::string& source, const std::string& target) {
  // link + unlink renames without ever replacing an existing target.
  if (::link(source.c_str(), target.c_str()) == 0) {
    // If the source cannot be unlinked, the new link is removed again, so the file keeps only its
    // old name.
    if (::unlink(source.c_str()) == 0) return true;
    ::unlink(target.c_str());
    return false;
  }
  // Only a cross-device or not-permitted link falls back to copying; any other error, such as an
  // existing target, fails here.
  if (errno != EXDEV && errno != EPERM) return false;
  if (!CopyData(source, target, true)) return false;
  if (::unlink(source.c_str()) != 0) {
    ::unlink(target.c_str());
    return false;
  }
  return true;
}

std::string SystemTempFolder() {
  for (const char* var : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "/tmp";
}

}  // namespace torv
