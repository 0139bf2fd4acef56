// The deadline documents, started from their real lists and read back from
// the pages they recorded: a case's deadline list and the office agenda.
#include "deadlines/stampa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "deadlines/agenda.h"
#include "deadlines/columns.h"
#include "deadlines/scadenze.h"
#include "toolkit/testing/page_reader.h"
#include "toolkit/testing/print_fixture.h"
#include "util/date.h"
#include "util/gui/qtext.h"

namespace torv::deadlines {
namespace {

using testing::AsDialog;
using testing::Browse;
using testing::Click;
using testing::WhenModal;
using toolkit::TDialog;
using Strings = std::vector<std::string>;

// Case codes are the number padded on the left to 10 characters. The same helper builds the
// PRATICHE key and the PRATICA reference of each deadline, so the two always match.
std::string Code(int n) { return PadLeft(std::to_string(n), 10); }
Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }
// The tests are written in UTF-8, but the tables hold Windows-1252 text. Accented letters such as
// the "à" of "unità" therefore reach the reports in the encoding the program stores.
std::string W(const char* utf8) { return Utf8ToCp1252(utf8); }

// A deadline as the tests write it. A default Date() is a deadline with no date, and an empty time
// is one with no hour.
struct Deadline {
  int code;
  Date date;
  std::string time, activity, court, section, judge, docket;
};

class DeadlinePrintTest : public testing::PrintTest {
 protected:
  // Every test starts with cases 1 and 2 only. A deadline pointing at any other code, such as 9 in
  // the agenda, has no case row.
  void SetUp() override {
    PrintTest::SetUp();
    AddCase(1, "ROSSI MARIO", "CONDOMINIO VIA ROMA 5", "Risarcimento danni per infiltrazioni nell'unità");
    AddCase(2, "VERDI ANNA", "NERI LUCA", "Separazione consensuale");
  }
  static void AddCase(int code, const char* client, const char* opponent, const char* subject) {
    Add("PRATICHE",
        {{"CODICE", Code(code)}, {"CLIENTE", W(client)}, {"CONTROP", W(opponent)}, {"OGGETTO", W(subject)}});
  }
  // Time, section and docket are stored as given; activity, court and judge go through W.
  static void AddDeadline(const Deadline& d) {
    Add("SCADENZE", {{"PRATICA", Code(d.code)}, {"DATA", d.date}, {"ORA", d.time}, {"INCOMBENTE", W(d.activity.c_str())},
                     {"FORO", W(d.court.c_str())}, {"SEZIONE", d.section}, {"MAGISTRATO", W(d.judge.c_str())},
                     {"RUOLO", d.docket}});
  }
};

// --- The deadline list -------------------------------------------------------

// What the list report drew, in its own rows (the body font's line height
// x 1.1) and in widths of the letter B of that font from the page's edge.
struct ReportLayout {
  // Both units start at 1, so a report that never reaches the preview still yields positions, in
  // raw page units.
  double row = 1, b = 1;
  testing::DrawnPages pages;

  // Renders one page as "row column[r|c] [*]text", with row and column rounded to tenths, "r" for
  // right-aligned, "c" for centred and "*" for bold. For example, a bold "DATA" drawn 9 rows down
  // and 2 B across gives "9 2 *DATA".
  Strings Page(int page) const {
    Strings out;
    for (const testing::DrawnText& t : pages.Texts()) {
      if (t.page != page) continue;
      const size_t end = t.text.find_last_not_of(' ');
      // A text made only of spaces, such as an empty time cell, is left out of the page. That is
      // why the test checks empty times separately through Texts().
      if (end == std::string::npos) continue;
      char place[64];
      // %g prints 2.0 as "2" and 15.5 as "15.5", so whole positions carry no decimals in the
      // expected strings.
      std::snprintf(place, sizeof place, "%g %g%s ", std::round(t.item->pos.y() / row * 10) / 10,
                    std::round(t.item->pos.x() / b * 10) / 10, t.align == 1 ? "r" : t.align == 2 ? "c" : "");
      out.push_back(place + std::string(t.bold ? "*" : "") + t.text.substr(0, end + 1));
    }
    return out;
  }
};

class DeadlineListPrintTest : public DeadlinePrintTest {
 protected:
  // Prints the deadline list of case `code` standing on its row `row`, and
  // checks the list is back on it afterwards.
  static ReportLayout PrintList(int code, int row) {
    ReportLayout out;
    testing::PreviewCapture capture;
    capture.onPreview = [&](toolkit::TPrinter& p) {
      // The units come from the printer that drew the preview, at the 8-point body font. The
      // expected rows and columns therefore do not depend on the printer's own metrics.
      out.row = 1.1 * p.FontHeight({.points = 8});
      out.b = p.TextWidth("B", {.points = 8});
    };
    // The list is reached from a case: PRATICHE is opened in PRACOD order and positioned on the
    // case's code before SCADENZE runs.
    data::DBOPEN(false, "PRATICHE");
    data::ORDADD("PRACOD");
    data::WorkAreas::Get().Current().Seek(Code(code));
    // Runs when SCADENZE shows its dialog. Home followed by `row` Down keys lands on the wanted
    // deadline, and button 205 prints. The record number and the current work area must be
    // unchanged afterwards. Button 201 is clicked last.
    WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      QTest::keyClick(Browse(d), Qt::Key_Home);
      for (int i = 0; i < row; ++i) QTest::keyClick(Browse(d), Qt::Key_Down);
      data::WorkArea& deadlines = Browse(d)->workArea();
      const uint32_t record = deadlines.Recno();
      Click(d, 205);
      EXPECT_EQ(deadlines.Recno(), record) << "the list returns to its deadline";
      EXPECT_EQ(data::WorkAreas::Get().Current().number(), deadlines.number());
      Click(d, 201);
    });
    SCADENZE();
    data::CLOSEALL();
    // Exactly one preview per print. Its pages are copied out before the capture goes out of
    // scope.
    EXPECT_EQ(capture.previews, 1);
    out.pages = capture.pages;
    return out;
  }
};

TEST_F(DeadlineListPrintTest, OneLinePerDeadlineOfTheCaseUnderTheCasesHeader) {
  testing::NextScreenshot() = "print-deadlines";
  AddDeadline({1, D(2027, 1, 11), "10:30", "Udienza di precisazione delle conclusioni e discussione",
               "Tribunale di Bergamo", "II", "Dott.ssa Esposito", "1290/2026"});
  // A deadline of case 2, dated before all of case 1's deadlines, which must not appear in case
  // 1's list.
  AddDeadline({2, D(2027, 1, 5), "", "Deposito memoria", "Tribunale di Milano", "IX", "Dott. Greco", "77/2025"});
  AddDeadline({1, D(2027, 1, 11), "", "Deposito note conclusive", "Tribunale di Bergamo", "II", "Dott.ssa Esposito",
               "1290/2026"});
  AddDeadline({1, D(2026, 12, 18), "09:00", "Prima udienza di comparizione", "Corte d'Appello di Brescia", "I",
               "Pres. Locatelli Bonfanti", "1290/2026"});
  AddDeadline({1, Date(), "", "Perizia da fissare", "", "", "", ""});
  // Row 2 is the third deadline in browse order; the print must bring the browse back to it.
  const ReportLayout r = PrintList(1, 2);
  ASSERT_EQ(r.pages.pages.size(), 1u);
  // Row 1 holds the title at 2 B, today's date centred at 53.2 B and the page number right-aligned
  // at 104.5 B. The case's three lines follow on rows 5 to 7.
  const Strings header = {"1 2 SCADENZE", "1 53.2c " + Date::Today().ToText(), "1 104.5r PAG. 1",
                          "5 2 CLIENTE: ROSSI MARIO", "6 2 CONTROPARTE: CONDOMINIO VIA ROMA 5",
                          "7 2 OGGETTO: Risarcimento danni per infiltrazioni nell'unità"};
  // Columns of 10, 5 (the time's own width), 30, 20, 5, 15 and 12 letters B,
  // one B apart, from a margin of 2.
  const Strings titles = {"9 2 *DATA", "9 15.5c *ORA", "9 19 *INCOMBENTE", "9 50 *FORO", "9 71 *SEZ",
                          "9 77 *MAGISTRATO", "9 93 *RUOLO"};
  // The columns follow from the widths: the date at 2 B; then 2 + 10 + 1 = 13, so the 5-wide time
  // is centred at 15.5. Next come 13 + 5 + 1 = 19 for the activity, 50, 71, 77 and 93. The undated
  // deadline comes first and shows only its activity. On 11/01/27 the deadline without a time
  // precedes the one at 10:30. The judge's text is cut to 20 letters before it is drawn.
  const Strings lines = {"10 19 Perizia da fissare",
                         "11 2 18/12/26 Ven", "11 15.5c 09:00", "11 19 Prima udienza di comparizione",
                         "11 50 Corte d'Appello di Brescia", "11 71 I", "11 77 Pres. Locatelli Bonf", "11 93 1290/2026",
                         "12 2 11/01/27 Lun", "12 19 Deposito note conclusive", "12 50 Tribunale di Bergamo",
                         "12 71 II", "12 77 Dott.ssa Esposito", "12 93 1290/2026",
                         "13 2 11/01/27 Lun", "13 15.5c 10:30", "13 19 Udienza di precisazione delle conclusioni e d",
                         "13 50 Tribunale di Bergamo", "13 71 II", "13 77 Dott.ssa Esposito", "13 93 1290/2026"};
  Strings expected = header;
  expected.insert(expected.end(), titles.begin(), titles.end());
  expected.insert(expected.end(), lines.begin(), lines.end());
  EXPECT_EQ(r.Page(1), expected) << "the deadlines of case 1 by date and time, no other case's";

  // Only rows from 10 on are deadline lines. An activity starts at 19 B and its right edge,
  // converted from column widths to B widths, must stay within 19 + 30 = 49.
  for (const testing::DrawnText& t : r.pages.Texts()) {
    const double row = t.item->pos.y() / r.row, column = t.item->pos.x() / r.b;
    if (row < 10) continue;
    SCOPED_TRACE(t.text);
    if (std::abs(column - 19) < 0.01) {
      EXPECT_LE(t.right * r.pages.ColumnWidth() / r.b, 49.01) << "cut at 30 B";
    }
    // An empty time is still drawn, as blanks. Page() hides it, so its centring is checked here.
    if (std::abs(column - 15.5) < 0.01 && Trim(t.text).empty()) {
      EXPECT_EQ(t.align, 2) << "an empty time, centred";
    }
  }
  int timeCells = 0;
  // Every text at 15.5 B is counted, blank or not: the title plus four deadlines makes 5.
  for (const testing::DrawnText& t : r.pages.Texts()) timeCells += std::abs(t.item->pos.x() / r.b - 15.5) < 0.01;
  EXPECT_EQ(timeCells, 5) << "the title and one cell per deadline, empty ones too";

  std::vector<double> rules;  // in rows
  for (const auto& item : r.pages.pages[0].items)
    if (const auto* l = std::get_if<toolkit::PageLine>(&item)) rules.push_back(l->line.y1() / r.row);
  ASSERT_EQ(rules.size(), 2u) << "under the titles and after the last line";
  EXPECT_GT(rules[0], 9.5);
  EXPECT_LE(rules[0], 10.01);
  EXPECT_GT(rules[1], 13.5);
  EXPECT_LE(rules[1], 14.01);
}

// 150 deadlines on consecutive days from 2 January 2027 cannot fit on one page.
TEST_F(DeadlineListPrintTest, TheHeaderRepeatsOnEveryPageWithItsNumber) {
  for (int day = 1; day <= 150; ++day)
    AddDeadline({1, D(2027, 1, 1).AddDays(day), "09:00", "Udienza " + std::to_string(day), "Tribunale di Bergamo",
                 "II", "Dott.ssa Esposito", "1290/2026"});
  const ReportLayout r = PrintList(1, 0);
  ASSERT_GE(r.pages.pages.size(), 2u);
  int printed = 0;
  for (size_t page = 1; page <= r.pages.pages.size(); ++page) {
    const Strings layout = r.Page(int(page));
    // Six header texts and seven titles take indices 0 to 12, so index 13 is the date of the
    // page's first deadline, on row 10.
    ASSERT_GE(layout.size(), 14u);
    EXPECT_EQ(layout[0], "1 2 SCADENZE");
    EXPECT_EQ(layout[2], "1 104.5r PAG. " + std::to_string(page));
    EXPECT_EQ(layout[3], "5 2 CLIENTE: ROSSI MARIO");
    EXPECT_EQ(layout[6], "9 2 *DATA");
    // `printed` counts the deadlines on earlier pages. The first date on each page must be the
    // next day after them, so no deadline is skipped or repeated across a page break.
    EXPECT_EQ(layout[13], "10 2 " + DateAndWeekday(D(2027, 1, 1).AddDays(printed + 1))) << "page " << page;
    for (const std::string& s : layout) printed += s.find(" Udienza ") != std::string::npos;
  }
  EXPECT_EQ(printed, 150) << "every deadline once";
}

// --- The agenda ----------------------------------------------------------------

class AgendaPrintTest : public DeadlinePrintTest {
 protected:
  // Prints the agenda standing on its row `row`, and checks the margin
  // comes back and the list returns to that deadline.
  static testing::DrawnPages PrintAgenda(int row, const std::function<void()>& before = {}) {
    // The margin is read inside the preview, where the agenda must have set it to 4. After AGENDA
    // returns, it must be back to 5.
    testing::PreviewCapture capture;
    int marginInPreview = 0;
    capture.onPreview = [&](toolkit::TPrinter&) { marginInPreview = PrintMargin(); };
    WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      data::WorkArea& deadlines = Browse(d)->workArea();
      // `before` runs with the deadlines' work area selected, before the cursor moves. The period
      // test uses it to set the dates.
      if (before) {
        data::AreaSelection select(deadlines.number());
        before();
      }
      QTest::keyClick(Browse(d), Qt::Key_Home);
      for (int i = 0; i < row; ++i) QTest::keyClick(Browse(d), Qt::Key_Down);
      const uint32_t record = deadlines.Recno();
      // Button 204 prints the agenda. The cases it opens for the blocks must be closed again,
      // leaving one used area.
      Click(d, 204);
      EXPECT_EQ(deadlines.Recno(), record) << "the list returns to its deadline";
      EXPECT_EQ(data::WorkAreas::Get().Current().number(), deadlines.number());
      EXPECT_EQ(data::WorkAreas::Get().UsedAreas().size(), 1u) << "the cases are closed again";
      Click(d, 201);
    });
    agenda::AGENDA();
    EXPECT_EQ(capture.previews, 1);
    EXPECT_EQ(marginInPreview, 4);
    EXPECT_EQ(PrintMargin(), 5) << "the margin is restored";
    return capture.pages;
  }
  // The layout of one deadline's block from line `top` (its first rule's
  // line): headings, values and, with its case, the case's texts.
  static Strings Block(int top, const Strings& values, const Strings& caseTexts) {
    auto at = [top](int offset, const std::string& rest) { return std::to_string(top + offset) + " " + rest; };
    Strings out = {at(2, "4 *DATA"),        at(2, "12.5c *ORA"), at(2, "15 *INCOMBENTE"), at(2, "32 *FORO"),
                   at(2, "49 *SEZ"),        at(2, "52 *MAGISTRATO"), at(2, "68 *RUOLO")};
    const char* columns[] = {"4 ", "12.5c ", "15 ", "32 ", "49 ", "52 ", "68 "};
    for (size_t i = 0; i < values.size(); ++i)
      if (!values[i].empty()) out.push_back(at(3, columns[i] + values[i]));
    const char* labels[] = {"*CLIENTE:", "*CONTROPARTE:", "*OGGETTO:"};
    for (int i = 0; i < 3; ++i) {
      out.push_back(at(4 + i, std::string("4 ") + labels[i]));
      if (!caseTexts[i].empty()) out.push_back(at(4 + i, "15 " + caseTexts[i]));
    }
    return out;
  }
};

TEST_F(AgendaPrintTest, OnePageOfBlocksWithTheirCasesAndNoFooter) {
  testing::NextScreenshot() = "print-agenda";
  // Added out of date order; the blocks come out by date, case 1's first.
  AddDeadline({2, D(2027, 1, 11), "15:00", "Udienza presidenziale di comparizione dei coniugi", "Tribunale di Milano",
               "IX", "Dott. Greco", "77/2025"});
  AddDeadline({1, D(2026, 12, 18), "9:30", "Prima udienza", "Corte d'Appello di Brescia", "I",
               "Pres. Locatelli Bonfanti", "1290/2026"});
  // Case 9 does not exist, so its block keeps the case labels but not their texts.
  AddDeadline({9, D(2027, 2, 1), "", "Deposito", "Tribunale di Bergamo", "II", "Dott.ssa Esposito", "12/2027"});
  // Row 1 is the second deadline in browse order.
  const testing::DrawnPages pages = PrintAgenda(1);
  ASSERT_EQ(pages.pages.size(), 1u);
  Strings expected;
  auto add = [&](const Strings& block) { expected.insert(expected.end(), block.begin(), block.end()); };
  // Texts as they show: the activity and the court cut to 16 columns, the
  // section to 2 and the judge to 15 (here within the field's own 20).
  add(Block(3, {"18/12/26 Ven", "9:30", "Prima udienza", "Corte d'Appello di Brescia", "I",
                "Pres. Locatelli Bonf", "1290/2026"},
            {"ROSSI MARIO", "CONDOMINIO VIA ROMA 5", "Risarcimento danni per infiltrazioni nell'unità"}));
  // "Udienza presidenziale di compa" is the 30 letters the text keeps; the clip below then shows
  // only 16 columns of it.
  add(Block(10, {"11/01/27 Lun", "15:00", "Udienza presidenziale di compa", "Tribunale di Milano",
                 "IX", "Dott. Greco", "77/2025"},
            {"VERDI ANNA", "NERI LUCA", "Separazione consensuale"}));
  add(Block(17, {"01/02/27 Lun", "", "Deposito", "Tribunale di Bergamo", "II", "Dott.ssa Esposito", "12/2027"},
            {"", "", ""}));  // its case is gone
  EXPECT_EQ(pages.Layout(1), expected);

  // Only clipped texts are checked: each may end at most 16 columns after the column it starts in.
  for (const testing::DrawnText& t : pages.Texts()) {
    if (!t.item->clip) continue;
    SCOPED_TRACE(t.text);
    EXPECT_LE(t.item->clip->right() / pages.ColumnWidth(), t.column + 16.05) << "cut at most 16 columns on";
  }
  EXPECT_EQ(pages.Find("9:30 ")->column, pages.Find("ORA")->column) << "the time centred under ORA";

  std::vector<double> rules;  // grid lines
  for (const auto& item : pages.pages[0].items)
    if (const auto* l = std::get_if<toolkit::PageLine>(&item)) rules.push_back(l->line.y1() / pages.LineHeight());
  std::vector<double> expectedRules;
  // Each block draws its own rules, so one block's closing rule (3 + 8 = 11) falls on the next
  // block's opening rule (10 + 1 = 11).
  for (int top : {3, 10, 17}) expectedRules.insert(expectedRules.end(), {top + 1.0, top + 8.0});  // just under
  ASSERT_EQ(rules.size(), expectedRules.size());
  for (size_t i = 0; i < rules.size(); ++i) EXPECT_NEAR(rules[i], expectedRules[i], 0.05) << i;
}

TEST_F(AgendaPrintTest, AFullPageEndsWithItsNumberAndTheLastPageWithout) {
  // Twenty deadlines at eight blocks a page give pages of 8, 8 and 4.
  for (int day = 0; day < 20; ++day)
    AddDeadline({1, D(2027, 3, 1).AddDays(day), "10:00", "Udienza " + std::to_string(day + 1), "Tribunale di Bergamo",
                 "II", "Dott.ssa Esposito", "1290/2026"});
  const testing::DrawnPages pages = PrintAgenda(0);
  ASSERT_EQ(pages.pages.size(), 3u) << "eight blocks a page";
  const Strings footers[] = {{"64 40c - 1 -"}, {"64 40c - 2 -"}, {}};
  for (int page = 1; page <= 3; ++page) {
    Strings found;
    int blocks = 0;
    for (const std::string& s : pages.Layout(page)) {
      if (s.find(" - ") != std::string::npos) found.push_back(s);
      blocks += s.find("*DATA") != std::string::npos;
    }
    EXPECT_EQ(found, footers[page - 1]) << "page " << page;
    EXPECT_EQ(blocks, page < 3 ? 8 : 4);
    EXPECT_EQ(pages.Layout(page)[0], "5 4 *DATA") << "each page starts on line 3 with a rule";
  }
}

TEST_F(AgendaPrintTest, WithoutTheCasesTheBlocksLoseOnlyTheirCaseLines) {
  AddDeadline({1, D(2026, 12, 18), "09:30", "Prima udienza", "Tribunale di Bergamo", "II", "Dott.ssa Esposito",
               "1290/2026"});
  AddDeadline({2, D(2027, 1, 11), "15:00", "Udienza", "Tribunale di Milano", "IX", "Dott. Greco", "77/2025"});
  // The tables are closed before the file is removed. The agenda then finds no PRATICHE at all.
  data::CLOSEALL();
  std::filesystem::remove("PRATICHE.DBF");
  const testing::DrawnPages pages = PrintAgenda(0);
  ASSERT_EQ(pages.pages.size(), 1u);
  const Strings layout = pages.Layout(1);
  EXPECT_EQ(layout.size(), 2u * 14) << "headings and values of both, nothing of their cases";
  EXPECT_EQ(layout.back(), "9 68 77/2025") << "a block is then headings and values between two rules";
  // The missing cases produce one message for the whole print.
  EXPECT_EQ(ui_.Messages().size(), 1u) << "reported once, not for each deadline";
}

TEST_F(AgendaPrintTest, ThePeriodInForceIsWhatPrints) {
  for (int day = 0; day < 5; ++day)
    AddDeadline({1, D(2027, 3, 1).AddDays(day), "10:00", "Udienza " + std::to_string(day + 1), "Tribunale di Bergamo",
                 "II", "Dott.ssa Esposito", "1290/2026"});
  const testing::DrawnPages pages =
      PrintAgenda(1, [] { agenda::SetPeriod(D(2027, 3, 2), D(2027, 3, 4)); });
  Strings activities;
  for (const std::string& s : pages.Layout(1))
    if (s.starts_with("6 15 ") || s.starts_with("13 15 ") || s.starts_with("20 15 ") || s.starts_with("27 15 "))
      activities.push_back(s.substr(s.find("Udienza")));
  EXPECT_EQ(activities, (Strings{"Udienza 2", "Udienza 3", "Udienza 4"})) << "both ends included";
}

}  // namespace
}  // namespace torv::deadlines
