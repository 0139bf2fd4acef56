/*
 * Checks grid printing against GridDevice, a fake 80-column, 66-line page with a fixed line height
 * and column width that records each text and rule. Grid lines and columns become device units by
 * multiplying by those sizes, and columns count from a margin of 5 set by ScopedPrintMargin. The
 * print row, set and read through SETPROW, outlives each call. So SetUp and TearDown reset it to
 * 0, and SetUp fixes a line feed of 1.
 */
#include "util/printgrid.h"

#include <gtest/gtest.h>

#include <array>

#include "util/date.h"

namespace torv {
namespace {

// A device with a grid of whole numbers (line height 10, column width 12)
// whose every character is one column wide, recording what it is asked.
class GridDevice : public PrintDevice {
 public:
  bool HasDevice() const override { return true; }
  bool Cancelled() const override { return false; }
  double HorzRes() const override { return 80 * kCw; }
  double VertRes() const override { return 66 * kLh; }
  int Page() const override { return page; }
  // measured counts the calls so tests can bound the work done. It is mutable because TextWidth is
  // const.
  double TextWidth(std::string_view text, const PrintFont&) const override {
    ++measured;
    return static_cast<double>(text.size()) * kCw;
  }
  double FontHeight(const PrintFont&) const override { return kLh; }
  void SetPos(double row, double col) override { pos = {row, col}; }
  // A text at the current position is stored with the last SetPos, so tests can read where it
  // landed.
  void Say(const SayRequest& r) override {
    SayRequest s = r;
    if (s.atCurrentPosition) {
      s.row = pos.first;
      s.col = pos.second;
    }
    said.push_back(s);
  }
  void Line(double top, double left, double bottom, double right, const std::optional<PrintPen>&) override {
    lines.push_back({top, left, bottom, right});
  }

  static constexpr double kLh = 10;
  static constexpr double kCw = 12;
  int page = 1;
  mutable int measured = 0;
  std::pair<double, double> pos;
  std::vector<SayRequest> said;
  std::vector<std::array<double, 4>> lines;
};

class PrintGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SETPROW(0);
    SetLineFeed(1);
  }
  void TearDown() override { SETPROW(0); }
  // The grid line and column (from the margin) of a text's anchor.
  static double LineOf(const SayRequest& s) { return s.row / GridDevice::kLh; }
  // Columns are reported from the margin: device units divided by the column width, minus 5.
  static double ColumnOf(const SayRequest& s) { return s.col / GridDevice::kCw - PrintMargin(); }

  GridDevice dev;
  ScopedPrintMargin margin{5};
};

TEST_F(PrintGridTest, TheFirstNewLineOfAFreshPageIsLineThreeAndEachNextOneLineLower) {
  PRINTTXT({"uno"}, dev);
  PRINTTXT({"due"}, dev);
  PRINTTXT({}, dev);  // a line feed, nothing printed
  PRINTTXT({"tre", "quattro"}, dev);
  ASSERT_EQ(dev.said.size(), 3u);
  EXPECT_EQ(LineOf(dev.said[0]), 3);
  EXPECT_EQ(LineOf(dev.said[1]), 4);
  EXPECT_EQ(LineOf(dev.said[2]), 6);
  EXPECT_EQ(dev.said[2].text, "tre quattro");
  EXPECT_EQ(ColumnOf(dev.said[0]), 0);
  EXPECT_EQ(dev.said[0].align, TextAlign::kLeft);
}

// A given column prints on the current line without a feed; column 0 continues after the last
// text.
TEST_F(PrintGridTest, AGivenColumnPrintsOnTheCurrentLineAndColumnZeroContinuesTheText) {
  PRINTTXT({"CLIENTE:"}, dev);
  PRINTTXT({"Rossi"}, dev, {.column = 22});
  PRINTTXT({"e figli"}, dev, {.column = 0});
  ASSERT_EQ(dev.said.size(), 3u);
  EXPECT_EQ(LineOf(dev.said[1]), 3);
  EXPECT_EQ(ColumnOf(dev.said[1]), 22);
  // Continuing: at the device's current position, with no alignment of its own.
  EXPECT_TRUE(dev.said[2].atCurrentPosition);
  EXPECT_FALSE(dev.said[2].align.has_value());
  EXPECT_EQ(LineOf(dev.said[2]), 3);
}

TEST_F(PrintGridTest, AlignmentsPlaceTheAnchorOnTheGrid) {
  struct Case {
    const char* what;
    TextOptions options;
    std::string text;
    TextAlign align;
    double anchorX;  // device units
  };
  const double cw = GridDevice::kCw;
  // Right alignment anchors at the column plus the length (45+8=53) or plus the width (45+13=58),
  // then adds the margin. Centring in 20 columns from column 10 anchors at 10+10+5=25.
  const Case cases[] = {
      {"right, 8 characters at 45, ends at 53", {.column = 45, .right = true}, "1.234,50", TextAlign::kRight,
       (53 + 5) * cw},
      {"right with a width", {.column = 45, .right = true, .width = 13}, "12,00", TextAlign::kRight, (58 + 5) * cw},
      {"centred without width: the page's middle, not the margins'", {.column = 10, .centre = true}, "x",
       TextAlign::kCentre, 40 * cw},
      {"centred in a width", {.column = 10, .width = 20, .centre = true}, "x", TextAlign::kCentre, (20 + 5) * cw},
  };
  for (const Case& c : cases) {
    dev.said.clear();
    PRINTTXT({c.text}, dev, c.options);
    ASSERT_EQ(dev.said.size(), 1u) << c.what;
    EXPECT_EQ(dev.said[0].align, c.align) << c.what;
    EXPECT_DOUBLE_EQ(dev.said[0].col, c.anchorX) << c.what;
  }
}

// The text is trimmed and the spare room is spread over its gaps. A trailing paragraph mark or a
// single word spreads nothing, and a clip of 20 spreads 20-7=13 columns.
TEST_F(PrintGridTest, JustifiedLinesReachTheRightMarginUnlessTheyEndAParagraph) {
  const double cw = GridDevice::kCw;
  struct Case {
    std::string text;
    std::optional<double> clip;
    std::string printed;
    double extra;
  };
  const Case cases[] = {
      // From column 0.5 to the right margin, 11 columns taken: 58.5 spread.
      {"  uno due tre  ", std::nullopt, "uno due tre", (80 - 5.5 - 5 - 11) * cw},
      {"uno due tre" + std::string(1, kParagraphMark), std::nullopt, "uno due tre\x7f", 0},
      {"unaparolasola", std::nullopt, "unaparolasola", 0},
      {"uno due", 20.0, "uno due", (20 - 7) * cw},
  };
  for (const Case& c : cases) {
    dev.said.clear();
    PRINTTXT({c.text}, dev, {.column = 0.5, .clipWidth = c.clip, .justify = true});
    ASSERT_EQ(dev.said.size(), 1u);
    EXPECT_EQ(dev.said[0].text, c.printed);
    EXPECT_DOUBLE_EQ(dev.said[0].justifyExtra, c.extra) << c.text;
  }
}

// A clip width overrides right alignment: the text starts at 30 plus the margin, is left-aligned
// and is cut to 5 columns.
TEST_F(PrintGridTest, AClippedTextIsLeftAlignedInItsRectangleAndDoesNotMoveThePosition) {
  PRINTTXT({"un testo molto lungo"}, dev, {.column = 30, .right = true, .clipWidth = 5});
  ASSERT_EQ(dev.said.size(), 1u);
  EXPECT_EQ(dev.said[0].align, TextAlign::kLeft);
  EXPECT_FALSE(dev.said[0].atCurrentPosition);
  EXPECT_DOUBLE_EQ(dev.said[0].col, 35 * GridDevice::kCw);
  EXPECT_DOUBLE_EQ(*dev.said[0].clipWidth, 5 * GridDevice::kCw);
}

TEST_F(PrintGridTest, RulesRunBetweenTheMarginsOrAlongTheirColumns) {
  PRINTTXT({"x"}, dev);  // line 3
  PRINTLINE(dev);
  PRINTLINE(dev, 10, 20);
  ASSERT_EQ(dev.lines.size(), 2u);
  const double cw = GridDevice::kCw, lh = GridDevice::kLh;
  EXPECT_EQ(dev.lines[0], (std::array<double, 4>{4 * lh + 2, 5 * cw, 4 * lh + 2, 75 * cw}));
  EXPECT_EQ(dev.lines[1], (std::array<double, 4>{4 * lh, 15 * cw, 4 * lh, 35 * cw}));
  EXPECT_EQ(SETPROW(), 3 * lh);  // rules do not move the flow
}

// Each paragraph's last line gets the mark. CR LF ends a paragraph, empty text gives no lines, and
// a word wider than the line is cut into pieces of the line's width.
TEST_F(PrintGridTest, MemoLinesBreakAtBlanksAndEndEachParagraphWithTheMark) {
  const std::string m(1, kParagraphMark);
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc def", 5, {"abc", "def" + m}},
      {"uno\r\ndue tre\r\nquattro", 70, {"uno" + m, "due tre" + m, "quattro" + m}},
      {"", 70, {}},
      {"parolalunghissima fine", 8, {"parolalu", "nghissim", "a fine" + m}},
      {"uno due tre quattro cinque sei", 11, {"uno due tre", "quattro", "cinque sei" + m}},
  };
  for (const Case& c : cases) EXPECT_EQ(AMEMOLINE(c.text, c.width, dev, {}), c.lines) << c.text;
}

TEST_F(PrintGridTest, MemoLinesStopWhenNotEvenOneCharacterFits) {
  // Half a column holds no character, so no line is produced.
  EXPECT_EQ(AMEMOLINE("abc def", 0.5, dev, {}), std::vector<std::string>{});
}

// With a limit of 2, the mark is added only when the paragraph really ends on the second line. For
// 200000 words, a limit of 40 must cost at most 20 measures per line kept.
TEST_F(PrintGridTest, MemoLinesStopAtTheLimitAndTheLastLineStaysOpen) {
  const std::string m(1, kParagraphMark);
  EXPECT_EQ(AMEMOLINE("uno due tre", 3, dev, {}, 2), (std::vector<std::string>{"uno", "due"}))
      << "a paragraph that goes on is justified to the end";
  EXPECT_EQ(AMEMOLINE("uno due", 3, dev, {}, 2), (std::vector<std::string>{"uno", "due" + m}));
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "parola ";
  dev.measured = 0;
  EXPECT_EQ(AMEMOLINE(huge, std::nullopt, dev, {}, 40).size(), 40u);
  EXPECT_LE(dev.measured, 40 * 20) << "the lines are measured, not the whole memo for each";
}

TEST_F(PrintGridTest, TheDefaultMemoWidthIsTheSpaceBetweenTheMargins) {
  // With no width given, lines fill the 70 columns between the margins: 80 minus 5 on each side.
  const std::string seventy(70, 'x');
  EXPECT_EQ(AMEMOLINE(seventy + " y", std::nullopt, dev, {}),
            (std::vector<std::string>{seventy, "y" + std::string(1, kParagraphMark)}));
}

// PLEFT drops trailing blanks, keeps only the first line with its CR LF, and returns the longest
// head that fits, here 23 of 45 characters in 23 columns.
TEST_F(PrintGridTest, PleftCutsAfterTheFirstLineAndFindsTheLongestHeadThatFits) {
  EXPECT_EQ(PLEFT("abc   ", 10, dev, {}), "abc");
  EXPECT_EQ(PLEFT("uno\r\ndue", 70, dev, {}), "uno\r\n");
  const std::string long_(45, 'a');
  dev.measured = 0;
  EXPECT_EQ(PLEFT(long_, 23, dev, {}), std::string(23, 'a'));
  // Tens are dropped, then single characters added: a few measures, not 45.
  EXPECT_LE(dev.measured, 15);
}

TEST_F(PrintGridTest, TheHeaderStandsOnTheFirstLineAndLeavesTheFlowAlone) {
  PRINTTXT({"corpo"}, dev);
  const double row = SETPROW();
  dev.said.clear();
  dev.page = 2;
  SayHeader(std::nullopt, dev, {});
  ASSERT_EQ(dev.said.size(), 1u);
  EXPECT_EQ(dev.said[0].text, "PAG. 2");
  EXPECT_EQ(dev.said[0].align, TextAlign::kRight);
  EXPECT_DOUBLE_EQ(dev.said[0].col, 79 * GridDevice::kCw);
  EXPECT_DOUBLE_EQ(dev.said[0].row, 0.01 + GridDevice::kLh);

  dev.said.clear();
  SayHeader(std::string("STAMPA PRATICA"), dev, {});
  ASSERT_EQ(dev.said.size(), 3u);
  EXPECT_EQ(dev.said[0].text, "STAMPA PRATICA");
  EXPECT_DOUBLE_EQ(dev.said[0].col, 1 * GridDevice::kCw);
  EXPECT_EQ(dev.said[1].text, Date::Today().ToText());
  EXPECT_EQ(dev.said[1].align, TextAlign::kCentre);
  for (const SayRequest& s : dev.said) EXPECT_DOUBLE_EQ(s.row, 0.01 + GridDevice::kLh);
  EXPECT_EQ(SETPROW(), row);
  EXPECT_EQ(PrintMargin(), 5);
}

// The footer is centred at the page's middle, column 40, and leaves the print row at 0.
TEST_F(PrintGridTest, TheFooterIsCentredOnLineSixtyFour) {
  dev.page = 3;
  SayFooter(dev, {});
  ASSERT_EQ(dev.said.size(), 1u);
  EXPECT_EQ(dev.said[0].text, "- 3 -");
  EXPECT_DOUBLE_EQ(LineOf(dev.said[0]), 64);
  EXPECT_DOUBLE_EQ(dev.said[0].col, 40 * GridDevice::kCw);
  EXPECT_EQ(SETPROW(), 0);
}

TEST_F(PrintGridTest, TheCurrentLineRoundsHalvesUp) {
  const double lh = GridDevice::kLh;
  const std::pair<double, int> cases[] = {{52.49 * lh, 52}, {52.5 * lh, 53}, {53 * lh, 53}, {0, 0}};
  for (const auto& [row, line] : cases) {
    SETPROW(row);
    EXPECT_EQ(CurrentLine(dev), line) << row;
  }
}

}  // namespace
}  // namespace torv
