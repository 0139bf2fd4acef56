// The list report over a real PARCELLE table in a temporary data folder.
// What it drew is read back from the recorded pages: each text with its
// position and alignment, each rule with its ends.
#include "toolkit/report.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <optional>
#include <string>
#include <vector>

#include "data/tests/data_fixture.h"
#include "errors/errorsys.h"
#include "toolkit/page.h"
#include "toolkit/preview.h"
#include "toolkit/printer.h"
#include "util/text.h"

namespace torv::toolkit {
namespace {

// One recorded page as these tests see it: its size, with texts and rules split out of its items
// and every other kind of item dropped.
struct Drawn {
  QSizeF size;
  std::vector<PageText> texts;  // in drawing order
  std::vector<QLineF> rules;
};

// Loads each page file into a Drawn in file order. A page that fails to load adds a failure and
// stays as an empty Drawn, so indices still match the files.
std::vector<Drawn> Read(const std::vector<QString>& files) {
  std::vector<Drawn> pages;
  for (const QString& file : files) {
    Drawn& d = pages.emplace_back();
    const std::optional<RecordedPage> page = LoadPage(file);
    EXPECT_TRUE(page) << file.toStdString();
    if (!page) continue;
    d.size = page->size;
    for (const auto& item : page->items) {
      if (const auto* t = std::get_if<PageText>(&item)) d.texts.push_back(*t);
      if (const auto* l = std::get_if<PageLine>(&item)) d.rules.push_back(l->line);
    }
  }
  return pages;
}

// Texts are compared trimmed, so padding around a value never affects matching.
std::string Str(const PageText& t) { return t.text.trimmed().toStdString(); }

// Returns the first text equal to `text`. On a miss it records a failure and returns a static
// empty PageText, so the caller's checks go on without a dangling reference.
const PageText& Find(const Drawn& page, const std::string& text) {
  for (const PageText& t : page.texts) {
    if (Str(t) == text) return t;
  }
  ADD_FAILURE() << "no \"" << text << "\" on the page";
  static const PageText none;
  return none;
}

// The texts whose trimmed form begins with `prefix`, in drawing order.
std::vector<std::string> Starting(const Drawn& page, const std::string& prefix) {
  std::vector<std::string> out;
  for (const PageText& t : page.texts) {
    if (Str(t).starts_with(prefix)) out.push_back(Str(t));
  }
  return out;
}

// Pads to two digits below 10, so Voce(4) is 'Voce 04' and Voce(12) is 'Voce 12'. The names then
// sort in number order, and AddMany's substr(5) turns them into keys R04 and R12.
std::string Voce(int i) { return std::string(i < 10 ? "Voce 0" : "Voce ") + std::to_string(i); }

// Captures the string by value, so the block outlives the argument.
TextBlock Text(std::string s) {
  return [s] { return s; };
}

data::WorkArea& Area() { return data::WorkAreas::Get().Current(); }

// Reads the field when the report calls the block, from whatever work area is current then, so
// each call sees the record the report stands on.
ValueBlock Field(std::string name) {
  return [name] { return Area().Get(name); };
}

constexpr int kLeft = 0, kRight = 1, kCentre = 2;  // PageText alignments
const PrintFont kLarge{"Arial", 20, false};        // few lines to a page

class ReportTest : public data::testing::DataFolderTest {
 protected:
  // Every test starts from an empty indexed PARCELLE table, opened and with its order added before
  // any record is appended.
  void SetUp() override {
    DataFolderTest::SetUp();
    CreateIndexedTable("PARCELLE");
    data::DBOPEN(false, "PARCELLE");
    data::ORDADD("PARCELLE");
  }
  void TearDown() override {
    // Clears any preview hook a test set, since those lambdas capture the test's locals.
    TPreview::SetShowHook({});
    DataFolderTest::TearDown();
  }

  // Each record is appended, filled, committed and unlocked on its own, so records can be added
  // one after another.
  static void Add(const std::string& pratica, const std::string& voce, double importo = 0) {
    data::DBAPP();
    Area().Put("PRATICA", pratica);
    Area().Put("PRESTAZIO", voce);
    Area().Put("IMPORTO", Number{importo, 6, 2});
    data::DBCOMMIT();
    data::DBUNLOCK();
  }
  // Records R01.. with Voce 01.., in index order.
  static void AddMany(int n) {
    for (int i = 1; i <= n; ++i) Add("R" + Voce(i).substr(5), Voce(i));
  }
};

// The virtual A4 printer, whatever the machine has installed.
constexpr auto kVirtual = "";

TEST_F(ReportTest, AtEndOfFilePrintsOnlyHeadingsColumnTitlesAndARule) {
  // An empty table, then one with records that stands at end of file.
  for (int records : {0, 3}) {
    SCOPED_TRACE(records);
    // Records accumulate: the first pass adds none and the second adds three to the same table.
    AddMany(records);
    Area().GoBottom();
    // Skipping past the last record leaves the table at end of file even when it holds records.
    Area().Skip(1);
    ASSERT_TRUE(Area().Eof());

    TPrinter printer("Parcelle", true, false, kVirtual);
    TReport r;
    r.New({.document = "Parcelle", .header = {Text("STUDIO")}, .title = {Text("Parcelle")}, .printer = &printer});
    r.AddColumn({Text("Pratica")}, {Field("PRATICA")});
    r.AddColumn({Text("Voce")}, {Field("PRESTAZIO")});
    r.Activate();

    const std::vector<Drawn> pages = Read(printer.pages());
    ASSERT_EQ(pages.size(), 1u);
    const Drawn& d = pages[0];
    std::vector<std::string> texts;
    for (const PageText& t : d.texts) texts.push_back(Str(t));
    // No record is listed even with three in the table: only the header, the centred title and the
    // two column titles are drawn.
    EXPECT_EQ(texts, (std::vector<std::string>{"STUDIO", "Parcelle", "Pratica", "Voce"}));
    EXPECT_EQ(Find(d, "STUDIO").align, kLeft);
    EXPECT_EQ(Find(d, "Parcelle").align, kCentre);
    EXPECT_LT(Find(d, "STUDIO").pos.y(), Find(d, "Parcelle").pos.y());
    EXPECT_LT(Find(d, "Parcelle").pos.y(), Find(d, "Pratica").pos.y());

    // The rule under the column titles (the closing one falls on it), from
    // margin to margin.
    ASSERT_FALSE(d.rules.empty());
    // The header sits at the left margin, so a rule from there to the width minus that same offset
    // spans margin to margin.
    const double left = Find(d, "STUDIO").pos.x();
    for (const QLineF& rule : d.rules) {
      EXPECT_EQ(rule.y1(), d.rules[0].y1());
      EXPECT_GT(rule.y1(), Find(d, "Pratica").pos.y());
      EXPECT_DOUBLE_EQ(rule.x1(), left);
      EXPECT_DOUBLE_EQ(rule.x2(), d.size.width() - left);
    }
    // The report leaves the table at end of file, where it found it.
    EXPECT_TRUE(Area().Eof());
  }
}

TEST_F(ReportTest, LongListRepeatsHeadingsAndColumnTitlesOnEveryPage) {
  constexpr int kRecords = 60;
  AddMany(kRecords);
  // The list starts from the top wherever the table stands, and goes back there.
  Area().GoTop();
  Area().Skip(4);
  const uint32_t at = Area().Recno();

  TPrinter printer("Parcelle", true, false, kVirtual);
  TReport r;
  // The first header block draws 'STUDIO LEGALE' through SayHdr. The checks below show that this
  // line also carries 'PAG. n' right-aligned and today's date centred.
  r.New({.document = "Parcelle",
         .header = {[&r] { return r.oHeader.SayHdr("STUDIO LEGALE"); }, Text("Elenco")},
         .footer = {Text("Riservato")},
         .fonts = {kLarge},
         .printer = &printer});
  r.AddColumn({Text("Pratica")}, {Field("PRATICA")});
  r.AddColumn({Text("Prestazione")}, {Field("PRESTAZIO")});
  r.Activate();
  EXPECT_EQ(Area().Recno(), at);

  const std::vector<Drawn> pages = Read(printer.pages());
  // Sixty records in the 20-point font need at least three pages.
  ASSERT_GE(pages.size(), 3u);
  const Drawn& first = pages[0];
  std::vector<std::string> listed;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const Drawn& d = pages[p];
    const PageText& number = Find(d, "PAG. " + std::to_string(p + 1));
    EXPECT_EQ(number.align, kRight);
    // Headings and column titles must sit on every page exactly where they are on the first.
    EXPECT_EQ(Find(d, "STUDIO LEGALE").pos, Find(first, "STUDIO LEGALE").pos);
    EXPECT_EQ(Find(d, "STUDIO LEGALE").pos.y(), number.pos.y());
    EXPECT_EQ(Find(d, Date::Today().ToText()).align, kCentre);
    EXPECT_EQ(Find(d, "Elenco").pos, Find(first, "Elenco").pos);
    EXPECT_EQ(Find(d, "Pratica").pos, Find(first, "Pratica").pos);
    EXPECT_EQ(Find(d, "Prestazione").pos, Find(first, "Prestazione").pos);

    // Every record between the column titles and the footer line.
    const double top = Find(d, "Prestazione").pos.y();
    const double bottom = Find(d, "Riservato").pos.y();
    for (const PageText& t : d.texts) {
      if (!Str(t).starts_with("Voce ")) continue;
      EXPECT_GT(t.pos.y(), top);
      EXPECT_LT(t.pos.y(), bottom);
      listed.push_back(Str(t));
    }
  }
  std::vector<std::string> all;
  for (int i = 1; i <= kRecords; ++i) all.push_back(Voce(i));
  // Across all pages every record appears once, in index order, even though the table stood on its
  // fifth record.
  EXPECT_EQ(listed, all);
}

TEST_F(ReportTest, ColumnWiderThanTheLineIsCutAtTheRightMargin) {
  Add("A", "Parcella di prova");
  Area().GoTop();

  TPrinter printer("Parcelle", true, false, kVirtual);
  TReport r;
  r.New({.document = "Parcelle", .printer = &printer});
  r.AddColumn({Text("Pratica")}, {Field("PRATICA")});
  // A width of 400 runs past the line, so this column is clipped at the right margin, where the
  // title rule ends.
  r.AddColumn({Text("Prestazione")}, {Field("PRESTAZIO")}, {}, 400);
  r.Activate();

  const std::vector<Drawn> pages = Read(printer.pages());
  ASSERT_EQ(pages.size(), 1u);
  const Drawn& d = pages[0];
  ASSERT_FALSE(d.rules.empty());
  const double margin = d.rules[0].x2();
  // The printer keeps a few pixels of slack round the clip width.
  for (const char* text : {"Prestazione", "Parcella di prova"}) {
    SCOPED_TRACE(text);
    const PageText& t = Find(d, text);
    ASSERT_TRUE(t.clip);
    EXPECT_NEAR(t.clip->right(), margin, 3);
    EXPECT_LT(t.clip->left(), t.pos.x());
  }
  ASSERT_TRUE(Find(d, "Pratica").clip);
  // The first column's clip also ends before the second column starts.
  EXPECT_LT(Find(d, "Pratica").clip->right(), Find(d, "Prestazione").pos.x());
}

TEST_F(ReportTest, GroupFooterFollowsEachGroupWithAnEmptyLine) {
  Add("A", "Voce 1");
  Add("A", "Voce 2");
  Add("B", "Voce 3");
  Area().GoTop();

  TPrinter printer("Parcelle", true, false, kVirtual);
  TReport r;
  r.New({.document = "Parcelle", .printer = &printer});
  r.AddColumn({Text("Prestazione")}, {Field("PRESTAZIO")});
  // The group key is PRATICA. The footer block reads cValue when called, so it names the group
  // that has just ended.
  r.AddGroup([] { return Area().GetText("PRATICA"); },
             [&r] { return "Totale pratica " + TrimRight(r.aGroups[0].cValue); });
  std::vector<std::string> ended;
  // The endGroup hook sees cValue still holding the finished group: A, then B.
  r.Activate({.endGroup = [&] { ended.push_back(TrimRight(r.aGroups[0].cValue)); }});

  const std::vector<Drawn> pages = Read(printer.pages());
  ASSERT_EQ(pages.size(), 1u);
  const Drawn& d = pages[0];
  std::vector<std::string> body;
  for (const PageText& t : d.texts) {
    // Only texts below the column titles belong to the body.
    if (t.pos.y() > Find(d, "Prestazione").pos.y()) body.push_back(Str(t));
  }
  EXPECT_EQ(body, (std::vector<std::string>{"Voce 1", "Voce 2", "Totale pratica A", "Voce 3", "Totale pratica B"}));
  EXPECT_EQ(ended, (std::vector<std::string>{"A", "B"}));

  const double line = Find(d, "Voce 2").pos.y() - Find(d, "Voce 1").pos.y();
  const PageText& footer = Find(d, "Totale pratica A");
  EXPECT_NEAR(footer.pos.y(), Find(d, "Voce 2").pos.y() + line, 1e-6);
  // Voce 3 falls two lines below the footer, so one empty line follows each group footer.
  EXPECT_NEAR(Find(d, "Voce 3").pos.y(), footer.pos.y() + 2 * line, 1e-6);
  EXPECT_EQ(footer.align, kLeft);
  EXPECT_DOUBLE_EQ(footer.pos.x(), d.rules[0].x1());
  // A rule closes the group's records above its footer.
  bool ruled = false;
  for (const QLineF& rule : d.rules) ruled |= rule.y1() > Find(d, "Voce 2").pos.y() && rule.y1() < footer.pos.y();
  EXPECT_TRUE(ruled);
}

TEST_F(ReportTest, TotalsLineSumsTheTotalColumnUnderItsValues) {
  Add("A", "Voce 1", 100.50);
  Add("A", "Voce 2", 200.25);
  Add("B", "Voce 3", 0.25);
  Area().GoTop();

  TPrinter printer("Parcelle", true, false, kVirtual);
  TReport r;
  r.New({.document = "Parcelle", .printer = &printer});
  r.AddColumn({Text("Prestazione")}, {Field("PRESTAZIO")});
  // The true argument makes Importo a totalled column. Its '@E' picture prints a decimal comma, so
  // 100.50 + 200.25 + 0.25 appears as '301,00'.
  r.AddColumn({Text("Importo")}, {Field("IMPORTO")}, {"@E 999,999.99"}, 0, true);
  // cGrandTotal captions the totals line, drawn at the left margin on the same line as the sum.
  r.cGrandTotal = "Totale";
  r.Activate();

  const std::vector<Drawn> pages = Read(printer.pages());
  ASSERT_EQ(pages.size(), 1u);
  const Drawn& d = pages[0];
  const PageText& caption = Find(d, "Totale");
  const PageText& total = Find(d, "301,00");
  EXPECT_DOUBLE_EQ(caption.pos.x(), d.rules[0].x1());
  EXPECT_EQ(caption.pos.y(), total.pos.y());
  // Right-aligned under the column's title and values.
  EXPECT_EQ(total.align, kRight);
  for (const char* above : {"Importo", "100,50", "0,25"}) EXPECT_DOUBLE_EQ(total.pos.x(), Find(d, above).pos.x());

  const double line = Find(d, "Voce 2").pos.y() - Find(d, "Voce 1").pos.y();
  // The totals line sits one line below the last record, with a rule between them.
  EXPECT_NEAR(total.pos.y(), Find(d, "Voce 3").pos.y() + line, 1e-6);
  bool ruled = false;
  for (const QLineF& rule : d.rules) ruled |= rule.y1() > Find(d, "Voce 3").pos.y() && rule.y1() < total.pos.y();
  EXPECT_TRUE(ruled);
}

TEST_F(ReportTest, ColumnAlignmentFollowsTheValue) {
  Add("A", "Voce 1", 12.5);
  Area().GoTop();
  const Date day = Date::FromDtos("20240315");
  struct Case {
    const char* name;
    std::vector<ValueBlock> values;
    int align;
    std::vector<std::pair<std::string, int>> shown;  // text and alignment drawn
  };
  // Each case builds its own printer and a report with one column; align 0 leaves alignment to the
  // value. With no picture the amount prints as '12.50'. A number stays right-aligned even when
  // left is asked, a date is centred, an empty date draws nothing, and two values in one column
  // are both drawn left-aligned.
  const std::vector<Case> cases = {
      {"text", {Field("PRESTAZIO")}, 0, {{"Voce 1", kLeft}}},
      {"text centred", {Field("PRESTAZIO")}, kRptCentre, {{"Voce 1", kCentre}}},
      {"number", {Field("IMPORTO")}, 0, {{"12.50", kRight}}},
      {"number asked left", {Field("IMPORTO")}, kRptLeft, {{"12.50", kRight}}},
      {"date", {[day] { return Value(day); }}, 0, {{day.ToText(), kCentre}}},
      {"empty date", {[] { return Value(Date()); }}, 0, {}},
      {"two numbers", {Field("IMPORTO"), Field("IMPORTO")}, 0, {{"12.50", kLeft}, {"12.50", kLeft}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPrinter printer("Parcelle", true, false, kVirtual);
    TReport r;
    r.New({.document = "Parcelle", .printer = &printer});
    r.AddColumn({Text("Colonna")}, c.values, {}, 0, false, c.align);
    r.Activate();
    const std::vector<Drawn> pages = Read(printer.pages());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::pair<std::string, int>> shown;
    for (const PageText& t : pages[0].texts) {
      // The column title is left out so that only values are compared.
      if (Str(t) != "Colonna") shown.emplace_back(Str(t), t.align);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(ReportTest, CancelledListReachesThePreviewWithItsPagesAndGoesBack) {
  AddMany(60);
  Area().GoTop();
  Area().Skip(4);
  const uint32_t at = Area().Recno();
  // Cancel is answered as page 2 is about to start.
  ui_.CancelPrintAtPage(2);
  std::vector<Drawn> previewed;
  // No printer is passed to New, yet the preview still receives one. The hook reads its pages
  // while the files exist.
  TPreview::SetShowHook([&](TPrinter& p) { previewed = Read(p.pages()); });

  TReport r;
  r.New({.document = "Parcelle", .fonts = {kLarge}});
  r.AddColumn({Text("Prestazione")}, {Field("PRESTAZIO")});
  std::vector<std::string> read;
  // endLine records every record the report reads.
  r.Activate({.endLine = [&] { read.push_back(TrimRight(Area().GetText("PRESTAZIO"))); }});

  ASSERT_EQ(previewed.size(), 1u);
  std::vector<std::string> listed = Starting(previewed[0], "Voce ");
  ASSERT_FALSE(listed.empty());
  // The preview holds only the first page, listing from Voce 01 in order.
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], Voce(int(i) + 1));
  // The record that asked for the second page is the last one read.
  listed.push_back(Voce(int(listed.size()) + 1));
  EXPECT_EQ(read, listed);
  // As after a full list, the table returns to the record it stood on.
  EXPECT_EQ(Area().Recno(), at);
}

TEST_F(ReportTest, AbandonedListStopsThereAndStillReachesThePreview) {
  AddMany(10);
  Area().GoTop();
  std::vector<Drawn> previewed;
  TPreview::SetShowHook([&](TPrinter& p) { previewed = Read(p.pages()); });

  TReport r;
  r.New({.document = "Parcelle"});
  // The fourth record meets a file error: the handler tells it and abandons.
  r.AddColumn({Text("Prestazione")}, {[] {
                if (TrimRight(Area().GetText("PRESTAZIO")) == Voce(4)) {
                  errors::RuntimeError e;
                  e.osCode = 21;
                  e.fileName = "PARCELLE.DBF";
                  errors::DEFERROR(e);
                }
                return Area().Get("PRESTAZIO");
              }});
  r.Activate();

  // The handler's message is shown, and the preview still holds the three records read before the
  // error.
  EXPECT_FALSE(ui_.Messages().empty());
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_EQ(Starting(previewed[0], "Voce "), (std::vector<std::string>{Voce(1), Voce(2), Voce(3)}));
}

}  // namespace
}  // namespace torv::toolkit
