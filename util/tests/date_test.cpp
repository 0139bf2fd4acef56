/*
 * Checks the date, weekday, time and Windows-1252 text helpers: parsing with two- and four-digit
 * years, the blank date's text forms, day arithmetic, weekday names and numbers, ISTIME and the
 * UTF-8 round trip. Each case builds a date with FromYmd or Parse and compares the texts and
 * fields it gives.
 */
#include <gtest/gtest.h>

#include "util/date.h"
#include "util/daytime.h"
#include "util/text.h"

namespace torv {
namespace {

// Made while the program starts, before or after the date code's own
// constants: those must not depend on the order.
const Date kMadeAtStart = Date::FromYmd(2025, 1, 1);

TEST(Date, DatesMadeAtStartAreRight) {
  EXPECT_EQ(kMadeAtStart.Dtos(), "20250101");
}

// Two-digit years fall in the century starting at 1980: 80 to 99 give 19xx and 00 to 79 give 20xx,
// so 79 is 2079. A four-digit year is taken as written.
TEST(Date, TwoDigitYearsUseTheEpoch1980) {
  struct {
    const char* text;
    int y, m, d;
  } cases[] = {
      {"01/02/79", 2079, 2, 1}, {"01/02/80", 1980, 2, 1}, {"31/12/99", 1999, 12, 31},
      {"01/01/00", 2000, 1, 1}, {"29/02/24", 2024, 2, 29}, {"05/03/2026", 2026, 3, 5},
  };
  for (const auto& c : cases) {
    auto d = Date::Parse(c.text);
    ASSERT_TRUE(d && !d->empty()) << c.text;
    EXPECT_EQ(d->year(), c.y) << c.text;
    EXPECT_EQ(d->month(), c.m) << c.text;
    EXPECT_EQ(d->day(), c.d) << c.text;
  }
}

// Parse tells impossible or malformed text apart from blank text: the first gives nullopt, the
// second an empty date.
TEST(Date, InvalidAndEmptyTexts) {
  for (const char* bad : {"31/02/21", "29/02/23", "00/01/20", "12/13/20", "aa/bb/cc", "1/2"})
    EXPECT_FALSE(Date::Parse(bad).has_value()) << bad;
  for (const char* blank : {"", "  /  /  ", "        "}) {
    auto d = Date::Parse(blank);
    ASSERT_TRUE(d.has_value()) << blank;
    EXPECT_TRUE(d->empty());
  }
}

TEST(Date, TextFormsRoundTrip) {
  Date d = Date::FromYmd(2024, 5, 17);
  EXPECT_EQ(d.ToText(), "17/05/24");
  EXPECT_EQ(d.Dtos(), "20240517");
  EXPECT_EQ(Date::FromDtos("20240517"), d);
  EXPECT_TRUE(Date::FromDtos("        ").empty());
  EXPECT_EQ(Date().ToText(), "  /  /  ");
  EXPECT_EQ(Date().Dtos(), "        ");
  EXPECT_EQ(d.AddDays(15).ToText(), "01/06/24");
  EXPECT_EQ(Date::FromYmd(2024, 3, 1).AddDays(-1).ToText(), "29/02/24");
  EXPECT_LT(Date::FromYmd(1999, 12, 31), Date::FromYmd(2000, 1, 1));
}

// CDAY returns Windows-1252, hence the conversion before comparing with a UTF-8 literal. Dow
// counts Sunday as 1, so 1 January 1970, a Thursday, is 5.
TEST(Weekday, NamesAndNumbers) {
  EXPECT_EQ(Cp1252ToUtf8(CDAY(Date::FromYmd(2024, 4, 1))), "Lunedì");
  EXPECT_EQ(CDAY(Date::FromYmd(2024, 4, 1)).substr(0, 3), "Lun");
  EXPECT_EQ(CDAY(Date::FromYmd(2024, 3, 31)), "Domenica");
  EXPECT_EQ(CDAY(Date::FromYmd(2024, 4, 6)), "Sabato");
  EXPECT_EQ(Date::FromYmd(1970, 1, 1).Dow(), 5);
  EXPECT_EQ(CDAY(Date()), "");
  EXPECT_EQ(Date().Dow(), 0);
}

// The full names, as the deadline screens and print-outs show them; the
// accented ì is the single Windows-1252 byte EC.
TEST(Weekday, AllSevenNames) {
  const std::pair<int, const char*> cases[] = {
      {31, "Domenica"}, {1, "Luned\xEC"}, {2, "Marted\xEC"}, {3, "Mercoled\xEC"},
      {4, "Gioved\xEC"}, {5, "Venerd\xEC"}, {6, "Sabato"},
  };
  for (const auto& [day, name] : cases) {
    // Day 31 means 31 March 2024, a Sunday; days 1 to 6 are April 2024, Monday to Saturday.
    const Date d = Date::FromYmd(2024, day == 31 ? 3 : 4, day);
    SCOPED_TRACE(d.ToText());
    EXPECT_EQ(CDAY(d), name);
    EXPECT_EQ(CDAY(d.AddDays(7)), name);
  }
  EXPECT_EQ(Cp1252ToUtf8(CDAY(Date::FromYmd(2024, 4, 3))), "Mercoledì");
}

TEST(Istime, ValidAndInvalidTimes) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"00:00", true},  {"23:59", true},  {"23:59:59", true}, {"09:30", true},
      {"24:00", false}, {"12:60", false}, {"12:00:60", false}, {" 9:30", false},
      {"     ", false}, {" ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ISTIME(c.text), c.valid) << "[" << c.text << "]";
}

// Every byte from 1 to 255 comes back unchanged. Whatever Windows-1252 cannot hold, and a cut-off
// UTF-8 sequence, becomes '?'.
TEST(Text, Cp1252RoundTripAndUnmappable) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "€");
  EXPECT_EQ(Utf8ToCp1252("€ ì 日"), "\x80 \xEC ?");
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");
  EXPECT_EQ(Upper("citt\xE0 abc"), "CITT\xC0 ABC");
}

}  // namespace
}  // namespace torv
