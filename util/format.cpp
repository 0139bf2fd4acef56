/*
 * Produces the text forms of values: Italian-style amounts, date literals, number text and display
 * text, a code-page conversion of accented vowels, and a 1-based substring search and number
 * reader. EZSTR and ENSTR share FormatAmount and differ only in whether zero is shown as blank.
 * AmountPositions turns a width into the number of integer digits.
 */
#include "util/format.h"

#include <cmath>
#include <cstdio>

namespace torv {

namespace {

// Formats with the mask of `positions` integer digits grouped by three and two
// decimals, Italian separators, right-aligned in the mask's length.
std::string FormatAmount(double value, int positions, bool blankZero) {
  // The mask length is the digits, plus one separator per full group of three after the first,
  // plus ",dd". For example, 7 positions gives 7 + 2 + 3 = 12, which fits "1.234.567,89".
  const int maskLen = positions + (positions - 1) / 3 + 3;
  // Rounding to cents is done once, on the absolute value. The small addend lifts values stored
  // just below a half, so 2.675 gives 268 cents.
  const double cents = std::round(std::fabs(value) * 100.0 + 1e-7);
  if (cents == 0 && blankZero) return std::string(maskLen, ' ');
  // A value that rounds to zero cents is never shown as negative.
  const bool negative = value < 0 && cents != 0;

  // Integer digits, least significant first.
  double whole = std::floor(cents / 100.0);
  const int frac = int(cents - whole * 100.0);
  std::string digits;
  do {
    digits += char('0' + int(std::fmod(whole, 10.0)));
    whole = std::floor(whole / 10.0);
  } while (whole > 0);
  // When there are more integer digits than positions, the whole mask is filled with "*".
  if (int(digits.size()) > positions) return std::string(maskLen, '*');

  // Build right to left: ",dd", then digits with "." after every third one.
  std::string out;
  out += char('0' + frac % 10);
  out += char('0' + frac / 10);
  out += ',';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += '.';
    out += digits[i];
  }
  if (negative) {
    // The minus sign needs a free position; otherwise the mask is filled with "*".
    if (int(out.size()) >= maskLen) return std::string(maskLen, '*');
    out += '-';
  }
  while (int(out.size()) < maskLen) out += ' ';
  // The text was built reversed, so padding at its end puts the blanks on the left. For example,
  // 1234.5 with 7 positions gives "    1.234,50".
  return std::string(out.rbegin(), out.rend());
}

int AmountPositions(const Number& n, std::optional<int> width) {
  // A width of 12 gives 10 positions. Without a width, 8 integer digits give a width of 10 and so
  // 8 positions. The result is always clamped to 1 to 15.
  int w = width ? *width : (n.intDigits == 10 ? 10 : n.intDigits + 2);
  int p = w - 2;
  if (p > 15) p = 15;
  if (p < 1) p = 1;
  return p;
}

}  // namespace

std::string EZSTR(const Number& value, std::optional<int> width) {
  return FormatAmount(value.value, AmountPositions(value, width), true);
}

std::string ENSTR(const Number& value, std::optional<int> width) {
  return FormatAmount(value.value, AmountPositions(value, width), false);
}

std::string MKSTR(const Date& date) { return "CTOD( \"" + date.ToText() + "\" )"; }

std::string NumberText(const Number& n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", n.decimals < 0 ? 0 : n.decimals, n.value);
  std::string s = buf;
  // Drops the sign of a value that prints as zero, such as "-0.00".
  if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos))
    s.erase(0, 1);
  return s;
}

std::string CVALTOCHAR(const Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "NIL"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Number& n) const { return NumberText(n); }
    std::string operator()(const Date& d) const { return d.ToText(); }
    std::string operator()(bool b) const { return b ? ".T." : ".F."; }
  };
  return std::visit(Visitor{}, value);
}

std::string O2A(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (static_cast<unsigned char>(c)) {
      case 0x85: c = char(0xE0); break;  // à
      case 0x8A: c = char(0xE8); break;  // è
      case 0x82: c = char(0xE9); break;  // é
      case 0x8D: c = char(0xEC); break;  // ì
      case 0x95: c = char(0xF2); break;  // ò
      case 0x97: c = char(0xF9); break;  // ù
      default: break;
    }
  }
  return out;
}

size_t AT(std::string_view search, std::string_view text, long start) {
  if (start < 1) start = 1;
  // An empty search is found at position 1; a start past the end of the text gives 0.
  if (search.empty()) return 1;
  const size_t from = size_t(start - 1);
  if (from >= text.size()) return 0;
  // A search that begins with NUL looks only for the first NUL at or after start. Any other search
  // ignores the text from its first NUL onwards.
  if (search[0] == '\0') {
    size_t p = text.find('\0', from);
    return p == std::string_view::npos ? 0 : p + 1;
  }
  text = text.substr(0, text.find('\0'));  // the search stops at a NUL
  size_t p = text.find(search, from);
  return p == std::string_view::npos ? 0 : p + 1;
}

Number VAL(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  // Only one sign is read. For example, "  -12.50abc" gives -12.5 with 2 decimals.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  double v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v += (text[i++] - '0') * scale;
      scale /= 10;
      ++decimals;
    }
  }
  // intDigits is always 10 here, so EZSTR without a width formats a VAL result with 8 positions.
  return Number{neg ? -v : v, 10, decimals};
}

}  // namespace torv
