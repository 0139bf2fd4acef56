#include "deadlines/feed/feed.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "deadlines/feed/ics.h"
#include "deadlines/feed/reader.h"
#include "util/platform.h"

namespace torv::deadlines::feed {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& target, const std::string& why) { throw TargetError(target + ": " + why); }

// The file is written beside the target under a name of this process, so
// that two exports at once never share one; leftovers of exports that were
// killed are erased, unless another export is still writing them.
std::string TempBeside(const fs::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += '.';
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) platform::RemoveUnlessLocked(it->path().string());
  }
  return (folder / (prefix + platform::WriterTag() + ".tmp")).string();
}

// An empty file, or one that begins as an iCalendar file does.
bool LooksLikeCalendar(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  constexpr std::string_view kStart = "BEGIN:VCALENDAR";
  std::string head(kStart.size(), '\0');
  in.read(head.data(), std::streamsize(head.size()));
  return in.gcount() == 0 || (in.gcount() == std::streamsize(kStart.size()) && head == kStart);
}

}  // namespace

ExportCount ExportAgenda(const std::string& folder, const std::string& target, std::optional<Date> from,
                         std::optional<Date> to) {
  // The tables first: a folder that is not a data folder is reported as
  // such, whatever the target.
  DeadlineReader reader(folder, from, to);
  const fs::path path(target);
  std::error_code ec;
  if (path.filename().empty()) Fail(target, "not a file name");
  if (fs::is_directory(path, ec)) Fail(target, "is a folder");
  if (fs::exists(path, ec)) {
    if (!platform::CanWrite(target)) Fail(target, std::strerror(EACCES));
    // A slip of the command line must not put a calendar in the place of
    // a table or of anything else but an earlier calendar.
    if (!LooksLikeCalendar(target)) Fail(target, "is not a calendar file; it is left as it is");
  }

  ExportCount count;
  const int error = platform::ReplaceFileWith(target, TempBeside(path), [&](const platform::WriteBytes& write) {
    IcsWriter ics(write, int64_t(std::time(nullptr)));
    UidMaker uids;
    ics.Begin();
    Deadline d;
    while (reader.Next(&d)) {
      ics.Add(d, uids.Next(d));
      ++count.events;
    }
    ics.End();
  });
  if (error != 0) Fail(target, std::strerror(error));
  count.undated = reader.undated();
  return count;
}

}  // namespace torv::deadlines::feed
