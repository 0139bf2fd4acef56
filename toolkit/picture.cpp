/*
 * Turns values into display text under a picture and reads edited text back. Picture splits
 * "@functions mask" into an upper-cased function string and a mask. TransformNumber lays a number
 * into the mask right to left, with thousands separators, sign, "@Z" blanks and "@E" swapping;
 * TransformText fills edit positions in turn and copies literals. EditableNumber and
 * NumberFromText use the same MaskDecimals, so the decimals shown, edited and stored agree.
 */
#include "toolkit/picture.h"

#include <algorithm>
#include <cmath>

#include "util/format.h"
#include "util/text.h"

namespace torv::toolkit {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Every byte from 0xC0 up also counts as a letter.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || u >= 0xC0;  // accented letters too
}
// '#' is a digit position for numbers, though IsEditPosition does not list it.
bool IsDigitPosition(char m) { return m == '9' || m == '#'; }

int DigitPositions(std::string_view mask) {
  int n = 0;
  for (char m : mask) n += IsDigitPosition(m);
  return n;
}

// The digit positions after the mask's decimal point.
int MaskDecimals(std::string_view mask) {
  const size_t dot = mask.find('.');
  return dot == std::string_view::npos ? 0 : DigitPositions(mask.substr(dot + 1));
}

// Example: -1234.5 under "99,999.99": scaled 123450, integer digits "1234", decimals "50"; right
// to left the integer mask takes 4, 3, 2, ",", 1 and the sign, giving "-1,234.50".
std::string TransformNumber(const Number& n, const Picture& p) {
  const std::string mask = p.mask().empty() ? NumberMask(n) : p.mask();
  const size_t dot = mask.find('.');
  const std::string intMask = mask.substr(0, dot);
  const std::string decMask = dot == std::string::npos ? "" : mask.substr(dot + 1);
  const int decimals = MaskDecimals(mask);
  const int intPositions = DigitPositions(intMask);

  // Rounding happens at the mask's decimals before the number is split into its integer and
  // decimal parts.
  const double scaled = std::round(std::fabs(n.value) * std::pow(10.0, decimals));
  if (p.Has('Z') && scaled == 0) return std::string(mask.size(), ' ');
  const double scale = std::pow(10.0, decimals);
  const double intPart = std::floor(scaled / scale);
  // Values of 1e15 and up are shown as overflow, which also keeps the long long conversion in
  // range.
  if (intPart >= 1e15) return std::string(mask.size(), '*');
  std::string intDigits = std::to_string(static_cast<long long>(intPart));
  // With no integer positions (mask ".99") a zero integer part is dropped instead of overflowing.
  if (intDigits == "0" && intPositions == 0) intDigits.clear();
  std::string decDigits = std::to_string(static_cast<long long>(scaled - intPart * scale));
  // Leading zeros are restored: 5 hundredths become "05".
  decDigits = std::string(decimals - std::min<size_t>(decimals, decDigits.size()), '0') + decDigits;
  // A negative value that rounds to zero is shown without a sign.
  const bool negative = n.value < 0 && scaled != 0;
  // The sign needs a digit position of its own: -12345 under "99,999" overflows.
  if (static_cast<int>(intDigits.size() + negative) > intPositions) return std::string(mask.size(), '*');

  std::string out(mask.size(), ' ');
  // Integer part, right to left.
  size_t left = intDigits.size();
  bool signDone = !negative;
  for (size_t i = intMask.size(); i-- > 0;) {
    const char m = intMask[i];
    if (IsDigitPosition(m)) {
      if (left > 0) {
        out[i] = intDigits[--left];
      } else if (!signDone) {
        out[i] = '-';
        signDone = true;
      }
    } else if (m == ',') {
      // A separator shows only while digits remain to its left; otherwise it becomes a blank.
      out[i] = left > 0 ? ',' : ' ';
    } else {
      out[i] = m;
    }
  }
  if (dot != std::string::npos) {
    out[dot] = '.';
    size_t next = 0;
    for (size_t i = 0; i < decMask.size(); ++i) {
      out[dot + 1 + i] = IsDigitPosition(decMask[i]) ? decDigits[next++] : decMask[i];
    }
  }
  if (p.Has('E')) {
    // The swap is done on the finished text, so "1,234.50" becomes "1.234,50".
    for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
  }
  return out;
}

std::string TransformText(const std::string& s, const Picture& p) {
  const bool upper = p.Has('!');
  if (p.mask().empty()) return upper ? Upper(s) : s;
  std::string out;
  size_t next = 0;
  for (char m : p.mask()) {
    if (Picture::IsEditPosition(m)) {
      // Edit positions past the end of the value are filled with blanks.
      const char c = next < s.size() ? s[next++] : ' ';
      out += (upper || m == '!') ? Upper(std::string(1, c)) : std::string(1, c);
    } else {
      // A value that already holds the literal skips over it: under "99:99", both "1230" and
      // "12:30" give "12:30".
      if (next < s.size() && s[next] == m) ++next;
      out += m;
    }
  }
  return out;
}

}  // namespace

Picture::Picture(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '@') {
    const size_t blank = t.find(' ');
    // The substring starts after "@", hence the length blank - 1; "@E 999" gives functions "E" and
    // mask "999", "@!" an empty mask.
    functions_ = std::string(t.substr(1, blank == std::string_view::npos ? t.npos : blank - 1));
    functions_ = Upper(functions_);
    t = blank == std::string_view::npos ? std::string_view() : t.substr(blank);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  }
  mask_ = std::string(t);
}

bool Picture::IsEditPosition(char m) { return m == 'A' || m == '9' || m == 'X' || m == 'L' || m == '!'; }

bool Picture::HasLiterals() const {
  for (char m : mask_) {
    if (!IsEditPosition(m)) return true;
  }
  return false;
}

std::string Picture::text() const {
  if (functions_.empty()) return mask_;
  return "@" + functions_ + (mask_.empty() ? "" : " " + mask_);
}

Picture Picture::Without(std::string_view chars) const {
  Picture p = *this;
  // "@EZ 999,999.99" without ",Z" becomes "@E 999999.99".
  auto strip = [&](std::string& s) { std::erase_if(s, [&](char c) { return chars.find(c) != chars.npos; }); };
  strip(p.functions_);
  strip(p.mask_);
  return p;
}

bool Picture::Accepts(char m, char c) const {
  // The "9" function makes every position digit-only; "A" takes letters; every other position
  // takes any character.
  if (Has('9') || m == '9') return IsDigit(c);
  if (m == 'A') return IsLetter(c);
  return true;
}

std::string Transform(const Value& value, const Picture& p) {
  if (const auto* n = std::get_if<Number>(&value)) return TransformNumber(*n, p);
  if (const auto* s = std::get_if<std::string>(&value)) return TransformText(*s, p);
  if (const auto* d = std::get_if<Date>(&value)) return d->ToText();
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "T" : "F";
  // Any other value is shown as empty text under the picture.
  return TransformText("", p);
}

std::string NumberMask(const Number& n) {
  // At least one integer position: 3 integer digits and 2 decimals give "999.99", 0 integer digits
  // give "9".
  std::string m(std::max(1, n.intDigits), '9');
  if (n.decimals > 0) {
    m += '.';
    m.append(size_t(n.decimals), '9');
  }
  return m;
}

std::string EditableNumber(const Number& n, const Picture& p) {
  const int decimals = MaskDecimals(p.mask().empty() ? NumberMask(n) : p.mask());
  std::string s = NumberText(Number{n.value, n.intDigits, decimals});
  if (p.Has('E')) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

bool BadNumber(const Number& n, const Picture& p) {
  const std::string s = TransformNumber(n, p);
  // Overflow is recognised by the row of "*" that TransformNumber returns.
  return !s.empty() && s[0] == '*';
}

bool BadDate(std::string_view text) {
  std::string bare(text);
  std::erase(bare, '/');
  // An unfilled "  /  /  " is blank once its slashes go, so it counts as no date rather than a bad
  // one.
  return !Trim(bare).empty() && !Date::Parse(text).has_value();
}

Number NumberFromText(std::string_view text, const Picture& p, const Number& shape) {
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  double v = VAL(s).value;
  if (!p.mask().empty()) {
    const double scale = std::pow(10.0, MaskDecimals(p.mask()));
    // Example: "3,456" under "99.99" reads as 3.456 and is stored as 3.46; without a mask there is
    // no rounding.
    v = std::round(v * scale) / scale;
  }
  return Number{v, shape.intDigits, shape.decimals};
}

}  // namespace torv::toolkit
