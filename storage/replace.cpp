#include "storage/replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "storage/error.h"
#include "storage/file.h"

namespace torv::storage {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string InFolder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes renames and new names in the folder durable.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void CopyOver(const std::string& from, const std::string& to) {
  auto in = File::Open(from, ShareMode::kShared, true);
  auto out = File::Open(to, ShareMode::kExclusive, false);
  std::vector<char> buf(1 << 16);
  uint64_t off = 0;
  for (size_t n; (n = in->ReadAt(off, buf.data(), buf.size())) > 0; off += n) out->WriteAt(off, buf.data(), n);
  out->Truncate(off);
  out->Sync();
}

// One step; a move or copy whose source is gone was done before.
void Apply(const std::string& folder, const ReplaceStep& s) {
  const std::string target = InFolder(folder, s.target);
  if (s.kind == ReplaceStep::kErase) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
      throw StorageError::FromErrno(errno, kGenWrite, target, "erase");
    return;
  }
  const std::string source = InFolder(folder, s.source);
  if (!FileExists(source)) return;
  if (s.kind == ReplaceStep::kMove) {
    try {
      RenameFile(source, target);
    } catch (const StorageError&) {
      if (FileExists(source)) throw;  // another process finished this step
    }
  } else {
    if (!FileExists(target)) File::Create(target, ShareMode::kExclusive);
    CopyOver(source, target);
  }
}

// Whoever opens a table replays its journal, so a journal naming anything
// but a file of its own folder would move, copy or erase files elsewhere.
bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Every step is read and checked before the first is made.
std::vector<ReplaceStep> ReadJournal(const std::string& journal) {
  std::ifstream in(journal, std::ios::binary);
  std::vector<ReplaceStep> steps;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    for (std::string p; std::getline(ss, p, '\t');) parts.push_back(p);
    if (parts.size() == 3 && (parts[0] == "M" || parts[0] == "C"))
      steps.push_back({parts[0] == "M" ? ReplaceStep::kMove : ReplaceStep::kCopy, parts[1], parts[2]});
    else if (parts.size() == 2 && parts[0] == "D")
      steps.push_back({ReplaceStep::kErase, "", parts[1]});
    else
      throw StorageError::Corrupt(journal, "unreadable replacement journal");
    const ReplaceStep& s = steps.back();
    if ((s.kind != ReplaceStep::kErase && !IsBareName(s.source)) || !IsBareName(s.target))
      throw StorageError::Corrupt(journal, "replacement journal names a file outside its folder");
  }
  return steps;
}

}  // namespace

std::string JournalFor(const std::string& tablePath) {
  size_t dot = tablePath.find_last_of('.');
  size_t slash = tablePath.find_last_of('/');
  std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? tablePath
                         : tablePath.substr(0, dot);
  return stem + ".JNL";
}

void WriteJournal(const std::string& journal, const std::vector<ReplaceStep>& steps) {
  const std::string folder = FolderOf(journal);
  std::string text;
  for (const ReplaceStep& s : steps) {
    if (s.kind == ReplaceStep::kErase) text += "D\t" + BaseName(s.target) + "\n";
    else text += std::string(s.kind == ReplaceStep::kMove ? "M" : "C") + "\t" + BaseName(s.source) + "\t" +
                 BaseName(s.target) + "\n";
  }
  {
    const std::string tmp = journal + ".NEW";
    auto f = File::Create(tmp, ShareMode::kExclusive);
    f->WriteAt(0, text.data(), text.size());
    f->Sync();
    f->RenameTo(journal);
  }
  SyncFolder(folder);
}

void ReplaceFiles(const std::string& journal, const std::vector<ReplaceStep>& steps) {
  WriteJournal(journal, steps);
  FinishReplace(journal);
}

bool FinishReplace(const std::string& journal) {
  if (!FileExists(journal)) return false;
  const std::string folder = FolderOf(journal);
  for (const ReplaceStep& s : ReadJournal(journal)) Apply(folder, s);
  SyncFolder(folder);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    throw StorageError::FromErrno(errno, kGenWrite, journal, "erase");
  SyncFolder(folder);
  return true;
}

}  // namespace torv::storage
