// The backup archive: a standard ZIP file (PKWARE's application note, as
// minizip writes it) of the data folder's tables and memo files.
//
// Every entry: compression method 8 (raw deflate at zlib's default level,
// window bits -15, memory level 8, default strategy); the file's last-write
// time as a local DOS date and time (two-second resolution); the file's DOS
// attributes as external attributes, "made by" MS-DOS; no extra fields, no
// comments, no encryption. A file of 4 GiB or more gets a ZIP64 entry.
//
// ZIP and UNZIP are the operations; the upper-case names below them are
// thin wrappers over minizip's calls, one each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::backup {

// Creates `archive` from `files` in list order, entries named by the bare
// file names (with `withPath`, by the names as given, "\" turned into "/").
// The archive is written beside its name and takes it only when complete,
// so an older archive of that name stays until then. A table and its memo
// file are read under the table's locks, so no other workstation changes
// them meanwhile. With `showMessages` every failure is told. True when
// every file went in.
bool ZIP(const std::string& archive, const std::vector<std::string>& files, bool withPath = false,
         bool showMessages = true);
// Extracts the entries of `archive` (all, or only the one whose bare name
// is `onlyFile`, without regard to case) into `targetFolder`, in archive
// order, each under its bare name (with `withPath`, under its stored path,
// folders made as needed); a file there whose name differs only in case is
// overwritten under its own name, as on the office's other systems. Of
// several entries for one file only the last is written, as it would
// overwrite the others. Names
// that cannot be file names here are skipped and told in one message. The
// claimed sizes must fit the free space before anything is written. Each
// file gets the entry's time and read-only attribute. False when the
// archive is missing or unreadable, an entry is damaged or cannot be
// written (each told with its name), or a name was skipped.
bool UNZIP(const std::string& archive, bool withPath = false, bool showMessages = true,
           const std::string& onlyFile = "", const std::string& targetFolder = ".");

// What unpacking did: `ok` false when it stopped (and told why); the names
// of the files written, relative to the target folder, in archive order;
// the stored names skipped as no file name here.
struct Unpacked {
  bool ok = false;
  std::vector<std::string> written;
  std::vector<std::string> skipped;
};
// UNZIPFILES without telling the skipped names.
Unpacked Unpack(const std::string& archive, bool withPath, bool showMessages, const std::string& onlyFile,
                const std::string& targetFolder);
// The skipped names as a message tells them (the first ten).
std::string NameList(const std::vector<std::string>& names);

// The loops over the entries.
bool ZIPFILES(const std::string& archive, const std::vector<std::string>& files, bool withPath, bool showMessages);
bool UNZIPFILES(const std::string& archive, bool withPath, bool showMessages, const std::string& onlyFile,
                const std::string& targetFolder);

// --- The minizip primitives ------------------------------------------------
using ZipHandle = void*;
// A new archive at `path` (replacing a file of that name); nullptr when it
// cannot be created.
ZipHandle ZIPOPEN(const std::string& path);
// Adds the file `path` as the entry `entryName`; false when the file cannot
// be read whole or the archive cannot be written.
bool ZIPSTOREFILE(ZipHandle zip, const std::string& path, const std::string& entryName);
// Writes the central directory and closes; false when that fails.
bool ZIPCLOSE(ZipHandle zip);

using UnzipHandle = void*;
struct EntryInfo {
  std::string name;          // as stored
  uint64_t size = 0;         // claimed uncompressed size
  uint32_t dosDateTime = 0;  // date in the high half, time in the low half
  uint32_t attributes = 0;   // external attributes
  bool encrypted = false;
};
UnzipHandle UNZIPOPEN(const std::string& path);  // nullptr when it cannot be read as a ZIP
bool UNZIPFILEFIRST(UnzipHandle unzip);          // false when there is no entry
bool UNZIPFILENEXT(UnzipHandle unzip);           // false after the last entry or on damage
std::optional<EntryInfo> UNZIPFILEINFO(UnzipHandle unzip);
// Writes the current entry to `path` (replacing it). On failure no file is
// left at `path`. Not synced: a restore syncs what it moves in.
enum class Extracted { kOk, kDamaged, kNotWritten };
Extracted UNZIPEXTRACTCURRENT(UnzipHandle unzip, const EntryInfo& entry, const std::string& path);
void UNZIPCLOSE(UnzipHandle unzip);

// DOS date and time of a moment in local time, and back (two-second
// resolution; before 1980 counts as 1 January 1980).
uint32_t DosDateTime(int64_t seconds);
int64_t FromDosDateTime(uint32_t dos);
// The bare name of an entry: "/" and "\" both end a folder part.
std::string BareName(const std::string& stored);

}  // namespace torv::backup
