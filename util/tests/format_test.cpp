/*
 * Checks the number and text helpers: Italian-style amounts from EZSTR and ENSTR, the literal
 * texts of MKSTR and CVALTOCHAR, and O2A, AT, VAL and IFNIL.
 */
#include <gtest/gtest.h>

#include "util/format.h"

namespace torv {
namespace {

// An amount field: numeric 9 with 2 decimals.
Number Field(double v) { return Number::FromField(v, 9, 2); }

struct AmountCase {
  const char* what;
  std::string got;
  std::string want;
};

// A width given as a number prints in 13 characters, and a 9,2 field prints in 10. EZSTR leaves a
// zero field blank where ENSTR prints 0,00. A value that does not fit is all asterisks: -999999
// needs -999.999,00, eleven characters for a field of ten.
TEST(Amounts, ItalianStyleRightAligned) {
  const AmountCase cases[] = {
      {"field amount", EZSTR(Field(1234.5)), "  1.234,50"},
      {"zero field amount is blank", EZSTR(Field(0)), std::string(10, ' ')},
      {"ENSTR zero", ENSTR(0, 10), "         0,00"},
      {"millions", EZSTR(1234567.89, 10), " 1.234.567,89"},
      {"too large", EZSTR(123456789, 10), std::string(13, '*')},
      {"negative", ENSTR(-5, 10), "        -5,00"},
      {"units digit always printed", ENSTR(0.5, 10), "         0,50"},
      {"EZSTR of a half", EZSTR(0.5, 10), "         0,50"},
      {"half rounds away from zero", ENSTR(0.125, 10), "         0,13"},
      {"negative half rounds away", ENSTR(-0.125, 10), "        -0,13"},
      // Halves of a cent that binary fractions hold a hair below the half.
      {"1.005 rounds up", EZSTR(1.005, 10), "         1,01"},
      {"2.675 rounds up", EZSTR(2.675, 10), "         2,68"},
      {"-1.005 rounds away", EZSTR(-1.005, 10), "        -1,01"},
      {"field amount 1.005", EZSTR(Field(1.005)), "      1,01"},
      {"1.015 rounds up", ENSTR(1.015, 10), "         1,02"},
      {"computed value, default width", EZSTR(Number{12.3}), "        12,30"},
      {"largest amount", EZSTR(Field(999999.99)), "999.999,99"},
      {"negative needs a position", EZSTR(Field(-999999)), std::string(10, '*')},
      {"negative thousands", EZSTR(Field(-12345)), "-12.345,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// MKSTR wraps the short date text in a CTOD call. CVALTOCHAR keeps a number's own decimals, so a
// 2-decimal field gives 5.00, and it keeps a string's trailing blanks.
TEST(Literals, DateLiteralAndValueTexts) {
  EXPECT_EQ(MKSTR(Date::FromYmd(2026, 3, 5)), "CTOD( \"05/03/26\" )");
  EXPECT_EQ(MKSTR(Date::FromYmd(2026, 3, 5)).size(), 18u);
  EXPECT_EQ(CVALTOCHAR(true), ".T.");
  EXPECT_EQ(CVALTOCHAR(false), ".F.");
  EXPECT_EQ(CVALTOCHAR(Number{12}), "12");
  EXPECT_EQ(CVALTOCHAR(Number{22.5, 10, 1}), "22.5");
  EXPECT_EQ(CVALTOCHAR(Number::FromField(5, 9, 2)), "5.00");
  EXPECT_EQ(CVALTOCHAR(Date::FromYmd(1999, 12, 31)), "31/12/99");
  EXPECT_EQ(CVALTOCHAR(Date()), "  /  /  ");
  EXPECT_EQ(CVALTOCHAR(Value{}), "NIL");
  EXPECT_EQ(CVALTOCHAR(std::string("abc   ")), "abc   ");
}

TEST(O2A, ConvertsTheSixVowelsOnly) {
  EXPECT_EQ(O2A("citt\x85 perch\x82 cos\x8D pi\x97 pu\x95 \x8A"),
            "citt\xE0 perch\xE9 cos\xEC pi\xF9 pu\xF2 \xE8");
  EXPECT_EQ(O2A("nessun accento; 123"), "nessun accento; 123");
}

// AT returns a 1-based position, or 0 when nothing is found. An empty search gives the start, a
// start below 1 counts as 1, and a start past the end finds nothing.
TEST(At, PositionsAndEdges) {
  using namespace std::string_literals;
  struct {
    std::string search, text;
    long start;
    size_t want;
  } cases[] = {
      {"b", "abcb", 1, 2},   {"b", "abcb", 3, 4},  {"x", "abc", 1, 0},
      {"", "abc", 1, 1},     {"a", "abc", -5, 1},  {"c", "ab\0c"s, 1, 0},
      {"\0"s, "ab\0c"s, 1, 3}, {"b", "abc", 9, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AT(c.search, c.text, c.start), c.want) << c.search << "|" << c.start;
}

// VAL stops at the first character that cannot continue the number and records the decimals it
// read; text with no number gives 0.
TEST(Val, LeadingNumberWithDecimals) {
  EXPECT_EQ(VAL("  7").value, 7);
  EXPECT_EQ(VAL("22.5").value, 22.5);
  EXPECT_EQ(VAL("22.5").decimals, 1);
  EXPECT_EQ(VAL("-3x").value, -3);
  EXPECT_EQ(VAL("abc").value, 0);
}

// IFNIL yields the first optional that holds a value, or an empty one when none does.
TEST(IfNil, FirstThatHoldsSomething) {
  EXPECT_EQ(IFNIL<int>(std::nullopt, std::optional<int>(3), std::optional<int>(4)), 3);
  EXPECT_FALSE(IFNIL<int>(std::optional<int>(), std::optional<int>()).has_value());
}

}  // namespace
}  // namespace torv
