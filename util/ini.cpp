#include "util/ini.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "util/platform.h"
#include "util/runtemp.h"
#include "util/text.h"

namespace torv {

namespace {

constexpr size_t kMaxValue = 16383;
constexpr size_t kKeyListBuffer = 16384;

// The lines of the file without their line ends; empty for a missing file,
// nullopt when it exists but cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return std::vector<std::string>{};
  if (!std::filesystem::is_regular_file(fileName, ec)) return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  const std::string all = ss.str();
  for (size_t begin = 0; begin < all.size();) {
    size_t end = all.find('\n', begin);
    if (end == std::string::npos) end = all.size();
    size_t len = end - begin;
    if (len > 0 && all[begin + len - 1] == '\r') --len;
    lines.emplace_back(all, begin, len);
    begin = end + 1;
  }
  return lines;
}

std::string TrimWs(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool SameName(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// Section name of a "[name]" line, or nullopt.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = TrimWs(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return TrimWs(std::string_view(t).substr(1, close - 1));
}

// Key of a "key=value" line, or nullopt (comments and other lines).
std::optional<std::string> KeyOf(const std::string& line) {
  std::string t = TrimWs(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimWs(std::string_view(t).substr(0, eq));
}

// [begin, end) line range of the body of the first matching section.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<std::string>& lines,
                                                     const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionOf(lines[i]);
    if (!name || !SameName(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

// The value of a "key=value" line: blanks around it and one pair of
// matching quotes removed, at most kMaxValue characters.
std::string ValueOf(const std::string& line) {
  std::string v = TrimWs(std::string_view(line).substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

bool WriteLines(const std::string& fileName, const std::vector<std::string>& lines) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fileName, ec) && !platform::CanWrite(fileName)) return false;
  fs::path target(fileName);
  // A temporary name of this writer (two workstations may save at once)
  // that the next start-up clears if we die mid-write.
  fs::path tmp = target.parent_path() /
                 (std::string(1, kTempMark) + target.filename().string() + "." + platform::WriterTag());
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  // With the old file's permissions, which the office set for every
  // workstation, not this writer's defaults.
  return platform::ReplaceFileDurably(fileName, tmp.string(), bytes);
}

}  // namespace

std::vector<std::string> GETPVPROFSECTION(const std::string& section, const std::string& fileName) {
  std::vector<std::string> keys;
  auto lines = ReadLines(fileName);
  if (!lines) return keys;
  auto range = FindSection(*lines, section);
  if (!range) return keys;
  size_t used = 0;
  for (size_t i = range->first; i < range->second; ++i) {
    auto key = KeyOf((*lines)[i]);
    if (!key || key->empty()) continue;
    // The names come in one fixed buffer, each with a terminating NUL.
    if (used + key->size() + 2 > kKeyListBuffer) break;
    used += key->size() + 1;
    keys.push_back(TrimRight(*key));
  }
  return keys;
}

std::string GETPVPROFSTRING(const std::string& section, const std::string& key,
                            const std::string& def, const std::string& fileName) {
  auto lines = ReadLines(fileName);
  if (!lines) return def;
  auto range = FindSection(*lines, section);
  if (!range) return def;
  for (size_t i = range->first; i < range->second; ++i) {
    auto k = KeyOf((*lines)[i]);
    if (!k || !SameName(*k, key)) continue;
    return ValueOf((*lines)[i]);
  }
  return def;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ReadProfileSection(
    const std::string& section, const std::string& fileName) {
  auto lines = ReadLines(fileName);
  if (!lines) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> entries;
  auto range = FindSection(*lines, section);
  if (!range) return entries;
  std::unordered_set<std::string> seen;
  for (size_t i = range->first; i < range->second; ++i) {
    auto key = KeyOf((*lines)[i]);
    if (!key || key->empty()) continue;
    // A key met again reads as its first line does.
    if (seen.insert(Upper(*key)).second) entries.emplace_back(*key, ValueOf((*lines)[i]));
  }
  return entries;
}

bool WRITEPPROSTRING(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& fileName) {
  return WriteProfileKeys(section, {{key, value}}, fileName);
}

bool WriteProfileKeys(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::string& fileName) {
  auto lines = ReadLines(fileName);
  if (!lines) return false;
  for (const auto& [key, value] : entries) {
    const std::string entry = key + "=" + value;
    auto range = FindSection(*lines, section);
    if (!range) {
      lines->push_back("[" + section + "]");
      lines->push_back(entry);
      continue;
    }
    size_t insertAt = range->first;  // after the section's last non-blank line
    bool replaced = false;
    for (size_t i = range->first; i < range->second && !replaced; ++i) {
      auto k = KeyOf((*lines)[i]);
      if (k && SameName(*k, key)) {
        (*lines)[i] = entry;
        replaced = true;
      } else if (!TrimWs((*lines)[i]).empty()) {
        insertAt = i + 1;
      }
    }
    if (!replaced) lines->insert(lines->begin() + long(insertAt), entry);
  }
  return WriteLines(fileName, *lines);
}

bool ProfileUnreadable(const std::string& fileName) { return !ReadLines(fileName).has_value(); }

}  // namespace torv
