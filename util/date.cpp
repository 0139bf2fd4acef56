/*
 * Converts between calendar dates and stored day numbers, and parses and formats the "dd/mm/yy"
 * and "yyyymmdd" text forms. FromYmd validates the parts and adds kShift to DaysFromCivil's
 * 1970-based count, so 01/01/0001 becomes day 1. The accessors subtract kShift again and call
 * CivilFromDays. Both parsers end in FromYmd, so they reject impossible dates in the same way.
 */
#include "util/date.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace torv {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; FromYmd checks this before calling.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 01/01/1970 of a proleptic Gregorian date.
constexpr long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts February last, so a leap day needs no special case.
  // For example, 1970-01-01 becomes year 1969 with a day-of-year of 306, and the result is 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the previous March-based year, so the year is moved up by one for
  // them.
  y = int(yoe + era * 400 + (m <= 2));
}

// Stored day numbers start at 1 on 01/01/0001, so 0 can mean "empty".
// Fixed when compiling, so that dates made by other files' static
// initialisers are right whatever the order they run in.
constexpr long kShift = 1 - DaysFromCivil(1, 1, 1);

// Reads up to `max` digits starting at pos; -1 when none.
int ReadNumber(std::string_view s, size_t& pos, size_t max, size_t* digits) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  int v = 0;
  size_t n = 0;
  while (pos < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  if (digits) *digits = n;
  return n ? v : -1;
}

}  // namespace

int YearFromTwoDigits(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

Date Date::FromYmd(int year, int month, int day) {
  // Out-of-range parts return early, so DaysInMonth never indexes outside its table. FromYmd(2024,
  // 2, 30) also gives the empty date, because DaysInMonth returns 29.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return Date();
  if (day > DaysInMonth(year, month)) return Date();
  return Date(DaysFromCivil(year, month, day) + kShift);
}

std::optional<Date> Date::Parse(std::string_view text) {
  // Text made only of blanks and slashes, such as "  /  /  ", is the valid empty date, not an
  // error.
  if (text.find_first_not_of(" /") == std::string_view::npos) return Date();
  size_t pos = 0, yDigits = 0;
  // A missing number gives -1, but parsing goes on to check the slashes; a -1 then fails the
  // combined check further down.
  int d = ReadNumber(text, pos, 2, nullptr);
  if (pos >= text.size() || text[pos] != '/') return std::nullopt;
  ++pos;
  int m = ReadNumber(text, pos, 2, nullptr);
  if (pos >= text.size() || text[pos] != '/') return std::nullopt;
  ++pos;
  int y = ReadNumber(text, pos, 4, &yDigits);
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (d < 0 || m < 0 || y < 0 || pos != text.size()) return std::nullopt;
  // One or two year digits go through the 1980 epoch: "05/03/79" is 2079 and "05/03/80" is 1980.
  // Three or four digits are taken as written.
  if (yDigits <= 2) y = YearFromTwoDigits(y);
  Date r = FromYmd(y, m, d);
  if (r.empty()) return std::nullopt;
  return r;
}

Date Date::FromText(std::string_view text) { return Parse(text).value_or(Date()); }

Date Date::FromDtos(std::string_view text) {
  // Only the first eight characters are read, and anything after them is ignored. A blank or any
  // other non-digit among those eight gives the empty date.
  if (text.size() < 8) return Date();
  int v[3] = {0, 0, 0};
  const size_t widths[3] = {4, 2, 2};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < widths[i]; ++k, ++pos) {
      if (!std::isdigit(static_cast<unsigned char>(text[pos]))) return Date();
      v[i] = v[i] * 10 + (text[pos] - '0');
    }
  }
  return FromYmd(v[0], v[1], v[2]);
}

Date Date::Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int Date::year() const { return Civil().y; }
int Date::month() const { return Civil().m; }
int Date::day() const { return Civil().d; }

Date::Ymd Date::Civil() const {
  Ymd r{0, 0, 0};
  if (!empty()) CivilFromDays(day_ - kShift, r.y, r.m, r.d);
  return r;
}

int Date::Dow() const {
  if (empty()) return 0;
  // 01/01/1970 was a Thursday, weekday 5.
  const long z = day_ - kShift;
  // Adding 4 makes day 0, a Thursday, land on 5, and the double modulo keeps days before 1970
  // non-negative. For example, z=3 (Sunday 04/01/1970) gives (3+4)%7=0, plus 1, which is 1.
  return int(((z + 4) % 7 + 7) % 7) + 1;
}

std::string Date::ToText() const {
  if (empty()) return "  /  /  ";
  const Ymd c = Civil();
  char buf[16];
  // Only the last two year digits are printed, so 1985 and 2085 give the same text.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", c.d, c.m, c.y % 100);
  return buf;
}

std::string Date::Dtos() const {
  if (empty()) return std::string(8, ' ');
  const Ymd c = Civil();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.y, c.m, c.d);
  return buf;
}

Date Date::AddDays(long days) const {
  if (empty()) return *this;
  long v = day_ + days;
  // A result before day 1 gives the empty date.
  return v >= 1 ? Date(v) : Date();
}

}  // namespace torv
