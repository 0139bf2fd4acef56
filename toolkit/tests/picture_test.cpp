/*
 * Tests the picture masks that turn values into screen text and typed text back into values.
 * Transform formats numbers, strings, dates and logicals for display. NumberFromText parses input
 * while keeping the variable's digit shape. EditableNumber gives the focused form without thousand
 * separators. BadDate and BadNumber decide which input is refused. Picture splits the '@'
 * functions from the mask and can drop literals from it.
 */
#include "toolkit/picture.h"

#include <gtest/gtest.h>

namespace torv::toolkit {
namespace {

TEST(PictureTest, TransformShowsValuesAsTheScreensDo) {
  // One case per value and mask, with the exact text shown, leading blanks included.
  struct Case {
    Value value;
    const char* picture;
    const char* shown;
  };
  // With @E the comma and the point swap, so 1234.5 shows as 1.234,50. A value too big for the
  // mask fills it with asterisks: 1000000 has seven integer digits against the mask's six. Z
  // blanks a zero. An empty mask uses the variable's own width, 3 for the value 7. An empty time
  // still shows its ':'. A date shows its year in two digits.
  const Case cases[] = {
      {Number{1234.5, 6, 2}, "@E 999,999.99", "  1.234,50"},
      {Number{1234.5, 6, 2}, "@E 999999.99", "  1234,50"},  // the focused form
      {Number{12.5, 6, 2}, "@E 999,999.99", "     12,50"},
      {Number{1000000, 6, 2}, "@E 999,999.99", "**********"},
      {Number{0, 6, 2}, "@EZ 999,999.99", "          "},
      {Number{-5, 6, 2}, "999.99", " -5.00"},
      {Number{0.5, 6, 2}, "999.99", "  0.50"},
      {Number{22, 2, 0}, "99 %", "22 %"},
      {Number{5, 2, 0}, "99 %", " 5 %"},
      {Number{1, 5, 0}, "99999", "    1"},
      {Number{123456, 6, 0}, "99999", "*****"},
      {Number{7, 3, 0}, "", "  7"},
      {std::string("0930"), "99:99", "09:30"},
      {std::string("09:30"), "99:99", "09:30"},
      {std::string(""), "99:99", "  :  "},
      {std::string("rossi"), "@!", "ROSSI"},
      {Date::FromYmd(2021, 3, 1), "99/99/9999", "01/03/21"},
      {Date(), "", "  /  /  "},
      {true, "", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(Transform(c.value, Picture(c.picture)), c.shown);
  }
}

TEST(PictureTest, TypedTextBecomesTheValueShown) {
  // The shapes give the integer digits and decimals that the result must keep, whatever was typed.
  const Number amount{0, 6, 2}, whole{0, 5, 0};
  // An integer mask rounds, so '1234,5' becomes 1235. Parsing stops at the first character that is
  // not a digit, so '12a4' gives 12. Empty text gives 0.
  const struct {
    const char* text;
    const char* picture;
    Number shape;
    double value;
  } cases[] = {
      {"1234,50", "@E 999,999.99", amount, 1234.5},
      {"12,5", "@E 999,999.99", amount, 12.5},
      {"", "@E 999,999.99", amount, 0},
      {"22 %", "99 %", whole, 22},
      {"1234,5", "99999", whole, 1235},  // an integer field stores what it shows
      {"12a4", "99999", whole, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Number n = NumberFromText(c.text, Picture(c.picture), c.shape);
    EXPECT_DOUBLE_EQ(n.value, c.value);
    EXPECT_EQ(n.intDigits, c.shape.intDigits);
    EXPECT_EQ(n.decimals, c.shape.decimals);
  }
}

// The editable form keeps every integer digit however wide the mask, takes
// the mask's decimals (not the variable's) and the picture's decimal sign.
TEST(PictureTest, EditableNumberKeepsEveryDigit) {
  // Integer digits are never cut to the mask's width: 123456789.5 keeps all nine. The decimals
  // follow the mask when it has them, and the variable's own when there is no mask.
  const struct {
    Number value;
    const char* picture;
    const char* shown;
  } cases[] = {
      {Number{1000000, 6, 2}, "@E 999,999.99", "1000000,00"},
      {Number{123456789.5, 6, 2}, "@E 999,999.99", "123456789,50"},
      {Number{1234.5, 6, 2}, "999,999.99", "1234.50"},
      {Number{225, 2, 0}, "99 %", "225"},
      {Number{225.4, 2, 2}, "99 %", "225"},  // no decimals in the mask
      {Number{-1500, 3, 1}, "", "-1500.0"},  // without a mask: the variable's decimals
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EditableNumber(c.value, Picture(c.picture)), c.shown);
  }
}

TEST(PictureTest, BadDatesAndNumbers) {
  // 31/02/21 names no real day, and a half-filled date is bad. An all-blank date counts as empty,
  // not bad. 29/02/24 is valid because 2024 is a leap year.
  EXPECT_TRUE(BadDate("31/02/21"));
  EXPECT_TRUE(BadDate("12/  /  "));
  EXPECT_FALSE(BadDate("  /  /  "));
  EXPECT_FALSE(BadDate("29/02/24"));
  // 999999.99 is the largest value the six-digit mask holds; 1000000 needs a seventh digit.
  EXPECT_TRUE(BadNumber(Number{1000000, 6, 2}, Picture("@E 999,999.99")));
  EXPECT_FALSE(BadNumber(Number{999999.99, 6, 2}, Picture("@E 999,999.99")));
  // 100 needs three integer digits against the mask's two.
  EXPECT_TRUE(BadNumber(Number{100, 2, 0}, Picture("99 %")));
}

TEST(PictureTest, FunctionPartAndLiterals) {
  const Picture p("@E 999,999.99");
  EXPECT_EQ(p.functions(), "E");
  EXPECT_EQ(p.mask(), "999,999.99");
  // Without removes the given literal from the mask, giving the focused form's picture seen in the
  // Transform cases.
  EXPECT_EQ(p.Without(",").text(), "@E 999999.99");
  // ':' counts as a literal in a mask, while '!' after '@' and the digit places '9' do not.
  EXPECT_TRUE(Picture("99:99").HasLiterals());
  EXPECT_FALSE(Picture("@!").HasLiterals());
  EXPECT_FALSE(Picture("99999").HasLiterals());
}

}  // namespace
}  // namespace torv::toolkit
