// File-name and folder helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace torv {

std::string CFILEEXT(const std::string& name);
std::string CFILENOEXT(const std::string& name);
// File names (without folder) matching each pattern in turn ("*", "?"),
// hidden files included; matched without regard to case.
std::vector<std::string> WILDEXP(const std::vector<std::string>& patterns);
bool LFNFNAME(const std::string& name);
std::string FULLNAME(const std::string& name);
// Erases every file in the folder (sub-folders not entered); stops at the
// first file that cannot be erased.
void DELDIR(const std::string& folder);

// Called after every chunk of a copy; the GUI pumps window events here.
using Progress = std::function<void()>;
void SetCopyProgress(Progress p);
// Copies source onto target (overwriting); true on success.
bool COPYFILE(const std::string& source, const std::string& target);
// Renames (or copies and erases across file systems); never overwrites.
bool MOVEFILE(const std::string& source, const std::string& target);

// The system temporary folder: TEMP, else TMPDIR, else /tmp.
std::string SystemTempFolder();

}  // namespace torv
