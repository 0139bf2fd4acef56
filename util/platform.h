// Workstation facts the program asks the system for.
#pragma once

#include <cstdint>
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

// Writes `bytes` as the whole of a new file `path` and flushes it to the
// disk, so that renaming it over an older file cannot leave an empty one
// after a power loss. When the file `like` exists the new one takes its
// permission bits, and its group where the user may set it. False on
// failure, and then no file is left at `path`.
bool WriteFileDurably(const std::string& path, std::string_view bytes, const std::string& like);
// Flushes the entries of a folder (a rename into it) to the disk.
void SyncFolder(const std::string& folder);
// The file can be written by this process.
bool CanWrite(const std::string& path);
long ProcessId();

// Hands a URL (a "mailto:" address, a file) to the desktop's opener without
// waiting for it; false when it could not be started.
bool OpenUrl(const std::string& url);
// Full path of the running program.
std::string ProgramPath();

}  // namespace torv::platform
