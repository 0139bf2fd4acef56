// Workstation facts the program asks the system for.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torv::platform {

// The marker file that changes a few behaviours on an office's own machines.
std::string MarkerFile();
void SetMarkerFileForTesting(const std::string& path);
bool MarkerFileExists();

// Free bytes on the file system that holds `folder`; nullopt when unknown.
std::optional<uint64_t> FreeDiskSpace(const std::string& folder);
// The folder exists and is a directory.
bool FolderReady(const std::string& folder);
// Tests answer the two questions above in the system's place (a full disk,
// a drive that is not ready); an empty function asks the system again.
void SetFreeDiskSpaceForTesting(std::function<std::optional<uint64_t>(const std::string& folder)> answer);
void SetFolderReadyForTesting(std::function<bool(const std::string& folder)> answer);

// Replaces the whole of `path` with `bytes`: written under the temporary
// name `temp` in the same folder, flushed to the disk (so a power loss
// cannot leave an empty file) and renamed over it. The new file takes the
// old one's permission bits, and its group where the user may set it. The
// temporary file stays locked until renamed, so another workstation's
// start-up clean-up leaves it alone. False on failure, and then `path` is
// as it was and no temporary file is left.
bool ReplaceFileDurably(const std::string& path, const std::string& temp, std::string_view bytes);
// The same for a file of any size: `produce` hands the bytes over piece by
// piece through `write`, and they go to the disk in large chunks, never
// all held in memory. An exception from `produce` removes the temporary
// file and passes on, `path` untouched. Returns the system's error code,
// 0 on success.
using WriteBytes = std::function<void(std::string_view bytes)>;
int ReplaceFileWith(const std::string& path, const std::string& temp,
                    const std::function<void(const WriteBytes& write)>& produce);
// What a backup keeps of a file besides its bytes.
struct FileFacts {
  int64_t modified = 0;   // last write, seconds since the epoch
  bool readOnly = false;  // nobody may write it
  bool hidden = false;    // the name begins with a dot
};
std::optional<FileFacts> FileFactsOf(const std::string& path);
// Sets the file's last-write (and last-access) time; false on failure.
bool SetFileModified(const std::string& path, int64_t seconds);
// Takes the write permission away from everyone; false on failure.
bool MakeReadOnly(const std::string& path);
// The broken-down local time of `seconds`, and back (-1 when it has none).
std::tm LocalTime(int64_t seconds);
int64_t FromLocalTime(std::tm local);

// True when another open of the file holds a lock on any part of it.
bool LockedByOthers(const std::string& path);
// Erases `path` unless another open holds a lock on any part of it. The
// file is locked by us while it is checked and erased, so a writer that
// locks it a moment later finds its name gone and starts again rather than
// writing into an erased file. True when erased.
bool RemoveUnlessLocked(const std::string& path);
// Names temporary files for this process on this machine: several
// workstations may write in one folder at once.
std::string WriterTag();
// The file can be written by this process.
bool CanWrite(const std::string& path);

// Hands a URL (a "mailto:" address, a file) to the desktop's opener without
// waiting for it; false when it could not be started.
bool OpenUrl(const std::string& url);
// Full path of the running program.
std::string ProgramPath();

}  // namespace torv::platform
