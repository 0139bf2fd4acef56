// Workstation facts the program asks the system for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torv::platform {

// The marker file that changes a few behaviours on an office's own machines.
std::string MarkerFile();
void SetMarkerFileForTesting(const std::string& path);
bool MarkerFileExists();

// Free bytes on the file system that holds `folder`; nullopt when unknown.
std::optional<uint64_t> FreeDiskSpace(const std::string& folder);
// The folder exists and is a directory.
bool FolderReady(const std::string& folder);

// Hands a URL (a "mailto:" address, a file) to the desktop's opener without
// waiting for it; false when it could not be started.
bool OpenUrl(const std::string& url);
// Full path of the running program.
std::string ProgramPath();

}  // namespace torv::platform
