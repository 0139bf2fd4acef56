#include "backup/zip.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "data/dbaccess.h"
#include "storage/error.h"
#include "storage/file.h"
#include "storage/locks.h"
#include "util/files.h"
#include "util/platform.h"
#include "util/popmsg.h"
#include "util/text.h"
#include "util/ui.h"
#include "util/valid.h"

namespace torv::backup {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 1 << 16;

// DOS attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrArchive = 0x20;

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

void Tell(bool showMessages, const std::string& text) {
  if (showMessages) POPMSG(text, kMsgInfo);
}

// A read-only open that waits, behind the busy box, while another
// workstation has the file open exclusively (a pack, a maintenance).
std::unique_ptr<storage::File> OpenWaiting(const std::string& path) {
  std::unique_ptr<storage::File> file;
  data::RetryWithBusyBox([&] {
    try {
      file = storage::File::Open(path, storage::ShareMode::kShared, true);
      return true;
    } catch (const storage::StorageError& e) {
      if (e.info().osCode == storage::kOsSharingViolation) return false;
      throw;
    }
  });
  return file;
}

// Read locks on `len` bytes at `off`, waited for behind the busy box. Taken
// through a read-only open they keep every writer out and let readers in.
void ReadLock(storage::File& file, uint64_t off, uint64_t len) {
  data::RetryWithBusyBox([&] { return file.TryLock(off, len, storage::LockKind::kShared); });
}

// The memo file of `table` among `files`, if listed.
std::optional<size_t> MemoOf(const std::string& table, const std::vector<std::string>& files) {
  if (!Upper(table).ends_with(".DBF")) return std::nullopt;
  const std::string memo = Upper(table.substr(0, table.size() - 1) + "T");
  for (size_t i = 0; i < files.size(); ++i)
    if (Upper(files[i]) == memo) return i;
  return std::nullopt;
}

std::string EntryName(const std::string& file, bool withPath) {
  if (!withPath) return fs::path(file).filename().string();
  std::string name = file;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A name a file can have here and on the office's other systems.
bool UsableName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127) return false;
  return LFNFNAME(name);
}

// Moves to the first or the next entry: 1 there is one, 0 there is no
// more, -1 the archive's directory is damaged.
int Step(UnzipHandle unzip, bool first) {
  const int rc = first ? unzGoToFirstFile(static_cast<unzFile>(unzip)) : unzGoToNextFile(static_cast<unzFile>(unzip));
  return rc == UNZ_OK ? 1 : rc == UNZ_END_OF_LIST_OF_FILE ? 0 : -1;
}

// Where an entry goes, relative to the target folder: nullopt for a folder
// entry or one not asked for; "" for a name that cannot be a file name here.
std::optional<std::string> PathFor(const std::string& stored, bool withPath, const std::string& onlyFile) {
  if (stored.empty()) return "";
  if (stored.back() == '/' || stored.back() == '\\') return std::nullopt;
  const std::string bare = BareName(stored);
  if (!onlyFile.empty() && Upper(bare) != Upper(onlyFile)) return std::nullopt;
  if (!withPath) return UsableName(bare) ? bare : "";
  std::string path = stored;
  std::replace(path.begin(), path.end(), '\\', '/');
  size_t start = 0;
  for (size_t end; start <= path.size(); start = end + 1) {
    end = std::min(path.find('/', start), path.size());
    if (!UsableName(path.substr(start, end - start))) return "";
  }
  return path;
}

}  // namespace

std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ";" : "") + (names[i].empty() ? "\"\"" : names[i]);
  if (names.size() > kShown) text += ";... e altri " + std::to_string(names.size() - kShown);
  return text;
}

// --- Dates and names ---------------------------------------------------------

uint32_t DosDateTime(int64_t seconds) {
  const std::tm t = platform::LocalTime(seconds);
  const int year = t.tm_year + 1900;
  if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);
  const uint32_t date = uint32_t(std::min(year - 1980, 127)) << 9 | uint32_t(t.tm_mon + 1) << 5 | uint32_t(t.tm_mday);
  const uint32_t time = uint32_t(t.tm_hour) << 11 | uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec / 2);
  return date << 16 | time;
}

int64_t FromDosDateTime(uint32_t dos) {
  std::tm t{};
  t.tm_year = int(dos >> 25) + 80;
  t.tm_mon = int((dos >> 21) & 0x0F) - 1;
  t.tm_mday = int((dos >> 16) & 0x1F);
  t.tm_hour = int((dos >> 11) & 0x1F);
  t.tm_min = int((dos >> 5) & 0x3F);
  t.tm_sec = int(dos & 0x1F) * 2;
  return platform::FromLocalTime(t);
}

std::string BareName(const std::string& stored) {
  const size_t sep = stored.find_last_of("/\\");
  return sep == std::string::npos ? stored : stored.substr(sep + 1);
}

// --- minizip primitives --------------------------------------------------------

ZipHandle ZIPOPEN(const std::string& path) { return zipOpen64(path.c_str(), APPEND_STATUS_CREATE); }

bool ZIPSTOREFILE(ZipHandle zip, const std::string& path, const std::string& entryName) {
  const std::optional<platform::FileFacts> facts = platform::FileFactsOf(path);
  if (!facts) return false;
  std::unique_ptr<storage::File> in;
  uint64_t size = 0;
  try {
    in = storage::File::Open(path, storage::ShareMode::kShared, true);
    size = in->Size();
  } catch (const storage::StorageError&) {
    return false;
  }
  zip_fileinfo info{};
  info.dosDate = DosDateTime(facts->modified);
  info.external_fa = kAttrArchive | (facts->readOnly ? kAttrReadOnly : 0) | (facts->hidden ? kAttrHidden : 0);
  const int zip64 = size >= 0xFFFFFFFFull ? 1 : 0;
  if (zipOpenNewFileInZip3_64(static_cast<zipFile>(zip), entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                              zip64) != ZIP_OK)
    return false;
  bool ok = true;
  std::vector<char> buf(kChunk);
  try {
    for (uint64_t off = 0;;) {
      const size_t n = in->ReadAt(off, buf.data(), buf.size());
      if (n == 0) break;
      if (zipWriteInFileInZip(static_cast<zipFile>(zip), buf.data(), unsigned(n)) != ZIP_OK) {
        ok = false;
        break;
      }
      off += n;
    }
  } catch (const storage::StorageError&) {
    ok = false;
  }
  return zipCloseFileInZip(static_cast<zipFile>(zip)) == ZIP_OK && ok;
}

bool ZIPCLOSE(ZipHandle zip) { return zipClose(static_cast<zipFile>(zip), nullptr) == ZIP_OK; }

UnzipHandle UNZIPOPEN(const std::string& path) { return unzOpen64(path.c_str()); }
bool UNZIPFILEFIRST(UnzipHandle unzip) { return Step(unzip, true) == 1; }
bool UNZIPFILENEXT(UnzipHandle unzip) { return Step(unzip, false) == 1; }
void UNZIPCLOSE(UnzipHandle unzip) { unzClose(static_cast<unzFile>(unzip)); }

std::optional<EntryInfo> UNZIPFILEINFO(UnzipHandle unzip) {
  unz_file_info64 info{};
  auto file = static_cast<unzFile>(unzip);
  if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  std::string name(info.size_filename + 1, '\0');
  if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  name.resize(info.size_filename);
  return EntryInfo{.name = name,
                   .size = info.uncompressed_size,
                   .dosDateTime = uint32_t(info.dosDate),
                   .attributes = uint32_t(info.external_fa),
                   .encrypted = (info.flag & 1) != 0};
}

Extracted UNZIPEXTRACTCURRENT(UnzipHandle unzip, const EntryInfo& entry, const std::string& path) {
  if (entry.encrypted || unzOpenCurrentFile(static_cast<unzFile>(unzip)) != UNZ_OK) return Extracted::kDamaged;
  Extracted result = Extracted::kOk;
  try {
    // A new file rather than the old one cut to nothing: an earlier entry of
    // that name may have made it read-only.
    storage::RemoveFile(path);
    auto out = storage::File::Create(path, storage::ShareMode::kExclusive);
    std::vector<char> buf(kChunk);
    uint64_t written = 0;
    for (;;) {
      const int n = unzReadCurrentFile(static_cast<unzFile>(unzip), buf.data(), unsigned(buf.size()));
      if (n == 0) break;
      // Never more bytes than claimed: the free space was judged by the claim.
      if (n < 0 || written + uint64_t(n) > entry.size) {
        result = Extracted::kDamaged;
        break;
      }
      out->WriteAt(written, buf.data(), size_t(n));
      written += uint64_t(n);
    }
    if (result == Extracted::kOk && written != entry.size) result = Extracted::kDamaged;
  } catch (const storage::StorageError&) {
    result = Extracted::kNotWritten;
  }
  // The checksum is judged only once every byte was read.
  if (unzCloseCurrentFile(static_cast<unzFile>(unzip)) != UNZ_OK && result == Extracted::kOk)
    result = Extracted::kDamaged;
  if (result != Extracted::kOk) {
    storage::RemoveFile(path);
    return result;
  }
  platform::SetFileModified(path, FromDosDateTime(entry.dosDateTime));
  if (entry.attributes & kAttrReadOnly) platform::MakeReadOnly(path);
  return result;
}

// --- The loops -------------------------------------------------------------------

bool ZIPFILES(const std::string& archive, const std::vector<std::string>& files, bool withPath, bool showMessages) {
  std::unique_ptr<void, bool (*)(ZipHandle)> zip(ZIPOPEN(archive), ZIPCLOSE);
  if (!zip) {
    Tell(showMessages, "Si è verificato un errore durante la creazione del file;;" + archive);
    return false;
  }
  std::vector<bool> stored(files.size(), false);
  auto store = [&](size_t i) {
    stored[i] = true;
    return ZIPSTOREFILE(zip.get(), files[i], EntryName(files[i], withPath));
  };
  // A table and its memo file as of one moment: no other workstation
  // appends, changes a record or a memo while both are read.
  auto storeTable = [&](size_t i, size_t* current) {
    // The file lock first, as every writer takes them: a writer holding
    // it waits for the append lock, so holding that first could deadlock.
    const std::unique_ptr<storage::File> table = OpenWaiting(files[i]);
    ReadLock(*table, storage::kFileLockOffset, storage::kFileLockLength);
    ReadLock(*table, storage::kAppendLockOffset, 1);
    if (!store(i)) return false;
    const std::optional<size_t> memo = MemoOf(files[i], files);
    if (!memo || stored[*memo]) return true;
    *current = *memo;
    const std::unique_ptr<storage::File> memoFile = OpenWaiting(files[*memo]);
    ReadLock(*memoFile, storage::kMemoLockOffset, 1);
    return store(*memo);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (stored[i]) continue;
    size_t current = i;
    bool ok = false;
    try {
      ok = Upper(files[i]).ends_with(".DBF") ? storeTable(i, &current) : store(i);
    } catch (const storage::StorageError&) {
      // told below, as a file that could not be read
    }
    if (ok) continue;
    Tell(showMessages, "Impossibile aggiungere all'archivio il file;;" + files[current]);
    return false;
  }
  if (ZIPCLOSE(zip.release())) return true;
  Tell(showMessages, "Si è verificato un errore durante la creazione del file;;" + archive);
  return false;
}

bool ZIP(const std::string& archive, const std::vector<std::string>& files, bool withPath, bool showMessages) {
  const std::string folder = FolderOf(archive);
  if (!ISREADY(folder, showMessages)) return false;
  for (const std::string& f : files) {
    if (!storage::FileExists(f)) {
      Tell(showMessages, "Impossibile trovare il file;;" + f);
      return false;
    }
  }
  // Written beside its name, under the temporary form the start-up clean-up
  // knows, and kept locked until renamed: an older archive of that name
  // stays whole until the new one is.
  const std::string name = fs::path(archive).filename().string();
  const std::string temp = (fs::path(folder) / ('\x7f' + name + "." + platform::WriterTag())).string();
  bool ok = false;
  try {
    const std::unique_ptr<storage::File> hold = storage::File::Create(temp, storage::ShareMode::kShared);
    ok = ZIPFILES(temp, files, withPath, showMessages);
    if (ok) {
      hold->Sync();
      hold->RenameTo(archive);
    }
  } catch (const storage::StorageError&) {
    Tell(showMessages, "Si è verificato un errore durante la creazione del file;;" + archive);
    ok = false;
  }
  if (!ok) storage::RemoveFile(temp);
  return ok;
}

Unpacked Unpack(const std::string& archive, bool withPath, bool showMessages, const std::string& onlyFile,
                const std::string& targetFolder) {
  Unpacked out;
  if (!ISREADY(targetFolder, showMessages)) return out;
  if (!storage::FileExists(archive)) {
    Tell(showMessages, "Impossibile trovare il file;;" + archive);
    return out;
  }
  const std::string unreadable = "Si è verificato un errore durante la decompressione del file;;" + archive;
  std::unique_ptr<void, void (*)(UnzipHandle)> unzip(UNZIPOPEN(archive), UNZIPCLOSE);
  if (!unzip) {
    Tell(showMessages, unreadable);
    return out;
  }
  // First the plan: where each entry goes, and whether all of it fits. A
  // file whose name differs only in case is the same file, as on the
  // office's other systems: the later entry overwrites it under its name.
  std::map<std::string, std::string> byUpper;
  if (!withPath) {
    std::error_code ec;
    for (fs::directory_iterator it(targetFolder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      byUpper.emplace(Upper(name), name);
    }
  }
  struct Planned {
    std::string path;
    uint64_t size;
  };
  std::vector<std::optional<Planned>> plan;
  uint64_t total = 0;
  int at = Step(unzip.get(), true);
  for (; at == 1; at = Step(unzip.get(), false)) {
    const std::optional<EntryInfo> info = UNZIPFILEINFO(unzip.get());
    if (!info) break;
    std::optional<std::string> path = PathFor(info->name, withPath, onlyFile);
    if (path && path->empty()) {
      out.skipped.push_back(info->name);
      path.reset();
    } else if (path && !withPath) {
      path = byUpper.emplace(Upper(*path), *path).first->second;
    }
    plan.push_back(path ? std::optional<Planned>(Planned{*path, info->size}) : std::nullopt);
  }
  if (at != 0) {
    Tell(showMessages, unreadable);
    return out;
  }
  // Of several entries for one file only the last counts: it would
  // overwrite the others.
  std::set<std::string> later;
  for (auto p = plan.rbegin(); p != plan.rend(); ++p) {
    if (!*p) continue;
    if (!later.insert((*p)->path).second) p->reset();
    else total += (*p)->size;
  }
  if (const std::optional<uint64_t> free = platform::FreeDiskSpace(targetFolder); free && total > *free) {
    Tell(showMessages, "Spazio sul disco insufficiente.");
    return out;
  }
  size_t k = 0;
  for (at = Step(unzip.get(), true); at == 1 && k < plan.size(); at = Step(unzip.get(), false), ++k) {
    if (!plan[k]) continue;
    const std::optional<EntryInfo> info = UNZIPFILEINFO(unzip.get());
    const std::string target = (fs::path(targetFolder) / plan[k]->path).string();
    if (withPath) {
      std::error_code ec;
      fs::create_directories(fs::path(target).parent_path(), ec);
    }
    const Extracted result = info ? UNZIPEXTRACTCURRENT(unzip.get(), *info, target) : Extracted::kDamaged;
    if (result == Extracted::kNotWritten) {
      Tell(showMessages, "Impossibile scrivere il file;;" + target);
      return out;
    }
    if (result == Extracted::kDamaged) {
      Tell(showMessages, "Il file dell'archivio è danneggiato:;;" + (info ? info->name : archive));
      return out;
    }
    out.written.push_back(plan[k]->path);
  }
  if (k < plan.size()) {
    Tell(showMessages, unreadable);
    return out;
  }
  out.ok = true;
  return out;
}

bool UNZIPFILES(const std::string& archive, bool withPath, bool showMessages, const std::string& onlyFile,
                const std::string& targetFolder) {
  const Unpacked done = Unpack(archive, withPath, showMessages, onlyFile, targetFolder);
  if (done.ok && !done.skipped.empty())
    Tell(showMessages, "Questi file dell'archivio hanno nomi non validi e non sono stati estratti:;;" + NameList(done.skipped));
  return done.ok && done.skipped.empty();
}

bool UNZIP(const std::string& archive, bool withPath, bool showMessages, const std::string& onlyFile,
           const std::string& targetFolder) {
  return UNZIPFILES(archive, withPath, showMessages, onlyFile, targetFolder);
}

}  // namespace torv::backup
