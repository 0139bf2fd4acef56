// Calendar dates as the program shows, types and stores them. A Date is a day
// number or empty (the null date). Text forms: "dd/mm/yy" on screen (two-digit
// years read with the epoch 1980: 80-99 are 19xx, 00-79 are 20xx) and
// "yyyymmdd" in tables and index keys.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace torv {

class Date {
 public:
  Date() = default;  // the empty date

  // An impossible day (31/02, month 13, year 0) gives the empty date.
  static Date FromYmd(int year, int month, int day);
  // "dd/mm/yy" or "dd/mm/yyyy"; nullopt when the text is not blank and not a
  // valid date; the empty date for a blank text (digits all blank).
  static std::optional<Date> Parse(std::string_view text);
  // Like Parse, but an unreadable text gives the empty date.
  static Date FromText(std::string_view text);
  // "yyyymmdd" as stored in a table; blanks or anything unreadable: empty.
  static Date FromDtos(std::string_view text);
  static Date Today();

  bool empty() const { return day_ == 0; }
  int year() const;
  int month() const;
  int day() const;
  // 1 = Sunday ... 7 = Saturday; 0 for the empty date.
  int Dow() const;

  // "dd/mm/yy"; the empty date gives "  /  /  ".
  std::string ToText() const;
  // "yyyymmdd"; the empty date gives 8 blanks.
  std::string Dtos() const;
  // Days added (negative subtracts); the empty date stays empty.
  Date AddDays(long days) const;
  // Days from `other` to this date.
  long DaysSince(const Date& other) const { return day_ - other.day_; }

  auto operator<=>(const Date&) const = default;

 private:
  struct Ymd {
    int y, m, d;
  };
  explicit Date(long day) : day_(day) {}
  Ymd Civil() const;  // zeros for the empty date
  long day_ = 0;  // days since 31/12/0000 (proleptic Gregorian); 0 = empty
};

// Two-digit year with the epoch 1980.
int YearFromTwoDigits(int yy);

// How lists and print-outs show a date: "dd/mm/yy", or 8 blanks when empty.
inline std::string ShownDate(const Date& date) { return date.empty() ? std::string(8, ' ') : date.ToText(); }

}  // namespace torv
