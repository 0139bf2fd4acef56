#include "util/valid.h"

#include <string>

#include "util/platform.h"
#include "util/popmsg.h"
#include "util/ui.h"
#include "util/text.h"

namespace torv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Value of a character in an odd (1st, 3rd ... 15th) position of a tax code;
// digits share the values of the letters A to J.
int OddValue(char c) {
  static constexpr int kLetter[26] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                      20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
  return kLetter[IsDigit(c) ? c - '0' : c - 'A'];
}

// Value in an even position: digits 0-9, letters 0-25.
int EvenValue(char c) { return IsDigit(c) ? c - '0' : c - 'A'; }

}  // namespace

bool ISREADY(std::string_view path, bool message) {
  if (path.empty() || platform::FolderReady(std::string(path))) return true;
  if (message) POPMSG("Disco non pronto.", kMsgInfo);
  return false;
}

bool ISFULL(std::string_view folder, uint64_t minimum) {
  if (folder.empty()) return false;
  if (!ISREADY(folder)) return true;
  const auto free = platform::FreeDiskSpace(std::string(folder));
  // Unknown free space is no reason to refuse: the write reports its own failure.
  if (!free || *free >= minimum) return false;
  POPMSG("Spazio sul disco insufficiente.", kMsgInfo);
  return true;
}

bool ISCOD(std::string_view code) {
  const std::string c = Upper(Trim(code));
  if (c.size() != 16) return ISIVA(c);
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    if (!IsDigit(c[i]) && !IsUpperLetter(c[i])) return false;
    sum += (i % 2 == 0) ? OddValue(c[i]) : EvenValue(c[i]);
  }
  // The 12th character opens the town code, always a letter.
  if (IsDigit(c[11])) return false;
  return c[15] == static_cast<char>('A' + sum % 26);
}

bool ISIVA(std::string_view number) {
  if (number.size() != 11) return false;
  int sum = 0;
  bool allZero = true;
  for (size_t i = 0; i < 11; ++i) {
    const char ch = number[i];
    if (!IsDigit(ch)) return false;
    if (ch != '0') allZero = false;
    int d = ch - '0';
    if (i == 10) break;
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  if (allZero) return false;
  return number[10] - '0' == (10 - sum % 10) % 10;
}

}  // namespace torv
