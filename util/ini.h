// Profile (INI) files with the Windows semantics: sections and keys match
// without regard to case, a replaced key keeps its line, a new key goes at
// the end of its section, everything else stays as it was. Reads CRLF and LF,
// writes CRLF. Writes go to a temporary file renamed over the original, so a
// failed write never leaves a partial file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torv {

// Key names of a section in file order, trailing blanks removed; empty for a
// missing section or file.
std::vector<std::string> GETPVPROFSECTION(const std::string& section, const std::string& fileName);
// The text of a key (at most 16383 characters), or `def` when missing.
std::string GETPVPROFSTRING(const std::string& section, const std::string& key,
                            const std::string& def, const std::string& fileName);
// Every key of a section with its value, in file order, from one read of the
// file: a key met again (in any case) keeps its first value, as
// GETPVPROFSTRING gives it, and no key list buffer limits the keys. Empty
// for a missing section or file, nullopt when the file cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadProfileSection(
    const std::string& section, const std::string& fileName);
// Writes or replaces one key; false when the file could not be written.
bool WRITEPPROSTRING(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& fileName);
// Several keys of one section in one write: all of them land or none.
bool WriteProfileKeys(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::string& fileName);
// True when the file exists but cannot be read.
bool ProfileUnreadable(const std::string& fileName);

}  // namespace torv
