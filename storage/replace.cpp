#include "storage/replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/file.h"
#include "storage/keep.h"
#include "storage/memo_file.h"
#include "storage/table_header.h"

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

// Every step is read and checked before the first is made. Nothing when the
// journal is gone: its writer finished between our look and our read. A set
// replacement's sources lie in its staging sub-folder: "STAGING/NAME".
std::optional<std::vector<ReplaceStep>> ReadJournal(const std::string& journal, const std::string& staging = "") {
  std::ifstream in(journal, std::ios::binary);
  if (!in.is_open() && !FileExists(journal)) return std::nullopt;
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
    const std::string source = staging.empty() || s.kind == ReplaceStep::kErase ||
                                       s.source.compare(0, staging.size() + 1, staging + "/") != 0
                                   ? s.source
                                   : s.source.substr(staging.size() + 1);
    if ((s.kind != ReplaceStep::kErase && !IsBareName(source)) || !IsBareName(s.target))
      throw StorageError::Corrupt(journal, "replacement journal names a file outside its folder");
  }
  return steps;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The first `n` bytes of a file (fewer when it is shorter) and its size; the
// checks below look at headers only, so a large table is never read whole.
std::string Head(const std::string& path, size_t n, uint64_t* size) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  *size = in ? uint64_t(in.tellg()) : 0;
  std::string data(std::min<uint64_t>(n, *size), '\0');
  in.seekg(0);
  in.read(data.data(), std::streamsize(data.size()));
  data.resize(size_t(in.gcount()));
  return data;
}

// A new table file as a pack or an upgrade leaves it before its journal is
// written: a readable header and every record it counts.
bool CompleteTable(const std::string& path) {
  uint64_t size = 0;
  const std::string data = Head(path, 65536, &size);
  try {
    const TableHeader h = DecodeHeader(path, reinterpret_cast<const uint8_t*>(data.data()), data.size(), size);
    return uint64_t(h.headerLength) + uint64_t(h.count) * h.recordLength <= size;
  } catch (const StorageError&) {
    return false;
  }
}

// A new memo file: its header, and every block up to the next free one
// (this program pads the last block).
bool CompleteMemo(const std::string& path) {
  uint64_t size = 0;
  const std::string data = Head(path, kMemoHeaderSize, &size);
  if (data.size() < kMemoHeaderSize) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(data.data());
  const uint64_t next = uint64_t(b[0]) << 24 | uint64_t(b[1]) << 16 | uint64_t(b[2]) << 8 | b[3];
  const uint64_t blockSize = uint64_t(b[6]) << 8 | b[7];
  return blockSize != 0 && next * blockSize >= kMemoHeaderSize && next * blockSize <= size;
}

// True when two files hold the same bytes, compared a block at a time.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 16), q(1 << 16);
  for (;;) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    if (x.gcount() == 0 || !x || !y) return !x && !y;
  }
}

// True when a kept copy (NAME.DBT.yyyymmdd-hhmmss) holds what `path` holds.
bool KeptCopyOf(const std::string& folder, const std::string& name) {
  const std::string path = InFolder(folder, name);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other.size() > name.size() && other.compare(0, name.size() + 1, name + ".") == 0 && IsKeptName(other) &&
        SameBytes(it->path().string(), path))
      return true;
  }
  return false;
}

// Whoever opens a table obeys its journal, so a journal that a pack or an
// upgrade of that table cannot have written (planted, or damaged) is refused
// before any step: it may replace only NAME.DBF and NAME.DBT, by their
// complete new copies (or ones already moved), and erase only index files,
// or the memo file when an upgrade to a table without memo fields kept a
// copy of it first.
void CheckJournal(const std::string& journal, const std::vector<ReplaceStep>& steps) {
  const std::string folder = FolderOf(journal);
  const std::string base = AsciiUpper(BaseName(journal));
  const std::string stem = base.substr(0, base.size() - 4);
  auto damaged = [&](const std::string& what) { return StorageError::Corrupt(journal, "replacement journal " + what); };
  if (!EndsWith(base, ".JNL")) throw damaged("not named for a table");
  const ReplaceStep* table = nullptr;
  const ReplaceStep* memo = nullptr;
  for (const ReplaceStep& s : steps) {
    if (s.kind == ReplaceStep::kErase) continue;
    const std::string target = AsciiUpper(s.target), source = AsciiUpper(s.source);
    const bool isTable = target == stem + ".DBF";
    if (!isTable && target != stem + ".DBT") throw damaged("replaces " + s.target);
    const std::string ext = isTable ? "F" : "T";
    if (source != stem + ".PK" + ext && source != "TEMPDBF_.DB" + ext)
      throw damaged("replaces " + s.target + " by " + s.source);
    if ((isTable ? table : memo) != nullptr) throw damaged("replaces " + s.target + " twice");
    (isTable ? table : memo) = &s;
    const std::string from = InFolder(folder, s.source);
    if (FileExists(from)) {
      if (!(isTable ? CompleteTable(from) : CompleteMemo(from))) throw damaged("names an incomplete " + s.source);
    } else if (!FileExists(InFolder(folder, s.target))) {
      throw damaged("names " + s.source + ", which is gone without replacing " + s.target);
    }
  }
  if (!table) throw damaged("replaces no table file");
  for (const ReplaceStep& s : steps) {
    if (s.kind != ReplaceStep::kErase) continue;
    const std::string target = AsciiUpper(s.target);
    if (EndsWith(target, ".NTX")) continue;
    // An upgrade to a structure without memo fields drops the memo file,
    // having kept a copy of it.
    if (target == stem + ".DBT" && !memo && AsciiUpper(table->source) == "TEMPDBF_.DBF" &&
        (!FileExists(InFolder(folder, s.target)) || KeptCopyOf(folder, s.target)))
      continue;
    throw damaged("erases " + s.target);
  }
}

// A set journal may only move files of its staging folder onto names of
// the folder that are neither the journal's nor the staging folder's, each
// once, and erase index files; a table or memo file it brings must be
// complete (or already moved).
void CheckSetJournal(const std::string& journal, const std::string& staging, const std::vector<ReplaceStep>& steps) {
  const std::string folder = FolderOf(journal);
  auto damaged = [&](const std::string& what) { return StorageError::Corrupt(journal, "replacement journal " + what); };
  std::vector<std::string> targets;
  for (const ReplaceStep& s : steps) {
    const std::string target = AsciiUpper(s.target);
    if (s.kind == ReplaceStep::kErase) {
      if (!EndsWith(target, ".NTX")) throw damaged("erases " + s.target);
      continue;
    }
    if (s.kind != ReplaceStep::kMove || s.source != staging + "/" + s.target) throw damaged("replaces " + s.target + " by " + s.source);
    if (target == AsciiUpper(BaseName(journal)) || target == AsciiUpper(staging)) throw damaged("replaces " + s.target);
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) throw damaged("replaces " + s.target + " twice");
    targets.push_back(target);
    const std::string from = InFolder(folder, s.source);
    if (FileExists(from)) {
      if ((EndsWith(target, ".DBF") && !CompleteTable(from)) || (EndsWith(target, ".DBT") && !CompleteMemo(from)))
        throw damaged("names an incomplete " + s.source);
    } else if (!FileExists(InFolder(folder, s.target))) {
      throw damaged("names " + s.source + ", which is gone without replacing " + s.target);
    }
  }
}

// The journal appears whole or not at all, and durably.
void WriteJournalText(const std::string& journal, const std::string& text) {
  {
    auto f = File::Create(journal + ".NEW", ShareMode::kExclusive);
    f->WriteAt(0, text.data(), text.size());
    f->Sync();
    f->RenameTo(journal);
  }
  SyncFolder(FolderOf(journal));
}

// Empties and removes the staging folder, if any (never following a link in
// its place).
void RemoveStaging(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) throw StorageError::FromErrno(ec.value(), kGenWrite, path, "erase");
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
  std::string text;
  for (const ReplaceStep& s : steps) {
    if (s.kind == ReplaceStep::kErase) text += "D\t" + BaseName(s.target) + "\n";
    else text += std::string(s.kind == ReplaceStep::kMove ? "M" : "C") + "\t" + BaseName(s.source) + "\t" +
                 BaseName(s.target) + "\n";
  }
  WriteJournalText(journal, text);
}

void ReplaceFiles(const std::string& journal, const std::vector<ReplaceStep>& steps) {
  WriteJournal(journal, steps);
  FinishReplace(journal);
}

bool FinishReplace(const std::string& journal) {
  if (!FileExists(journal)) return false;
  const std::string folder = FolderOf(journal);
  const std::optional<std::vector<ReplaceStep>> read = ReadJournal(journal);
  if (!read) return false;
  const std::vector<ReplaceStep>& steps = *read;
  CheckJournal(journal, steps);
  for (const ReplaceStep& s : steps) Apply(folder, s);
  SyncFolder(folder);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    throw StorageError::FromErrno(errno, kGenWrite, journal, "erase");
  SyncFolder(folder);
  return true;
}

void ReplaceSet(const std::string& journal, const std::string& staging, const std::vector<std::string>& names,
                const std::vector<std::string>& erase) {
  std::string text;
  for (const std::string& e : erase) text += "D\t" + e + "\n";
  for (const std::string& n : names) text += "M\t" + staging + "/" + n + "\t" + n + "\n";
  const std::string folder = FolderOf(journal);
  // Every staged file is on the disk before the journal that names it.
  for (const std::string& n : names) File::Open(InFolder(folder, staging + "/" + n), ShareMode::kShared, true)->Sync();
  SyncFolder(InFolder(folder, staging));
  WriteJournalText(journal, text);
  FinishReplaceSet(journal, staging);
}

bool FinishReplaceSet(const std::string& journal, const std::string& staging) {
  const std::string folder = FolderOf(journal);
  if (!FileExists(journal)) {
    // Cut short before its journal had its name: nothing was replaced.
    RemoveFile(journal + ".NEW");
    RemoveStaging(InFolder(folder, staging));
    return false;
  }
  const std::optional<std::vector<ReplaceStep>> read = ReadJournal(journal, staging);
  if (!read) return false;
  CheckSetJournal(journal, staging, *read);
  for (const ReplaceStep& s : *read) Apply(folder, s);
  SyncFolder(folder);
  RemoveStaging(InFolder(folder, staging));
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    throw StorageError::FromErrno(errno, kGenWrite, journal, "erase");
  SyncFolder(folder);
  return true;
}

}  // namespace torv::storage
