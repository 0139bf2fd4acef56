/*
 * Exercises TPrinter on the fixture's virtual printer and reads back what it drew from the
 * recorded page files through the preview capture. Each test builds a printer, draws with
 * PrintPages or PRINTTXT, calls EndPrint, then inspects the captured pages, the UI events and
 * messages, and the run folder ACS_TEMP(). Page files exist there only while the preview is shown.
 * Hooks set on capture_.onPreview run at that moment, so any check on the files themselves is made
 * inside a hook.
 */
#include "toolkit/printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <filesystem>
#include <fstream>

#include "toolkit/guard.h"
#include "toolkit/testing/page_reader.h"
#include "toolkit/testing/print_fixture.h"
#include "util/printgrid.h"
#include "util/runtemp.h"

namespace torv::toolkit {
namespace {

namespace fs = std::filesystem;
using testing::DrawnText;
using testing::PreviewCapture;

class PrinterTest : public torv::testing::PrintTest {
 protected:
  // Names of the files in the run folder other than RUN.LCK, sorted so comparisons don't depend on
  // directory iteration order; an empty result means no page file was left behind.
  static std::vector<std::string> RunFolderFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ACS_TEMP())) {
      if (e.path().filename() != "RUN.LCK") out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  PreviewCapture capture_;
};

TEST_F(PrinterTest, TheVirtualPrinterIsA4At600DotsPerInchWithASmallMargin) {
  TPrinter p("Prova");
  ASSERT_TRUE(p.HasDevice());
  EXPECT_EQ(p.model(), "");
  EXPECT_EQ(p.nLogPixelY(), 600);
  // A4 is 8.27 inches wide; less a third of an inch of margin at 600 dpi this gives about 4762
  // pixels, checked within 5 pixels.
  EXPECT_NEAR(p.HorzRes(), (8.27 - 1.0 / 3) * 600, 5);
  EXPECT_NEAR(p.VertRes(), (11.69 - 1.0 / 3) * 600, 5);
  // Half of the third-inch margin is a sixth of an inch, which is 600 / 6 = 100 pixels on the
  // left.
  EXPECT_NEAR(p.nXOffset(), 100, 1);
  // Points through the printer's resolution: 10 points are 83 pixels.
  EXPECT_EQ(p.Font({"Arial", 10, true}).pixelSize(), 83);
  EXPECT_TRUE(p.Font({"Arial", 10, true}).bold());
}

TEST_F(PrinterTest, PagesAreRecordedInTheRunFolderWhileThePreviewShowsAndErasedAtTheEnd) {
  std::vector<std::string> duringPreview;
  // The hook runs while the preview is open, the only time the page files exist, so this snapshot
  // is what shows they were written.
  capture_.onPreview = [&](TPrinter&) { duringPreview = RunFolderFiles(); };
  {
    TPrinter p("Stampa prova");
    PrintPages(p, 3);
    p.EndPrint();
  }
  EXPECT_EQ(duringPreview, (std::vector<std::string>{"\x7f" "1.WMF", "\x7f" "2.WMF", "\x7f" "3.WMF"}));
  // Checked after the printer's scope has closed: by then no page file is left in the folder.
  EXPECT_EQ(RunFolderFiles(), std::vector<std::string>{});
  ASSERT_EQ(capture_.pages.pages.size(), 3u);
  // 'Pagina 2', drawn by PrintPages, must be found on the second recorded page.
  EXPECT_EQ(capture_.pages.Find("Pagina 2")->page, 2);
  // The progress box: captioned with the document, one page number per page.
  std::vector<long> shown;
  for (const UiEvent& e : ui_.events()) {
    if (e.kind == UiEvent::kWaitOpen) {
      EXPECT_EQ(e.title, "Stampa prova");
    }
    if (e.kind == UiEvent::kWaitPage) shown.push_back(e.number);
  }
  EXPECT_EQ(shown, (std::vector<long>{1, 2, 3}));
  // By the end the wait box carries no text.
  EXPECT_FALSE(ui_.waitText().has_value());
}

TEST_F(PrinterTest, CancellingAfterPageTwoOfFivePreviewsTwoPages) {
  // The UI answers cancel as page 3 is about to start, so only pages 1 and 2 are drawn, yet the
  // preview still opens once with them.
  ui_.CancelPrintAtPage(3);
  TPrinter p("Stampa prova");
  PrintPages(p, 5);
  EXPECT_TRUE(p.Cancelled());
  p.EndPrint();
  EXPECT_EQ(capture_.previews, 1);
  ASSERT_EQ(capture_.pages.pages.size(), 2u);
  EXPECT_TRUE(capture_.pages.Find("Pagina 2"));
  EXPECT_FALSE(capture_.pages.Find("Pagina 3"));
}

TEST_F(PrinterTest, APrinterThatIsNotInstalledIsReportedAndNothingIsPrinted) {
  // The fourth argument names a device that isn't installed: the printer has no device, EndPrint
  // reports it in a message instead of previewing, and no page file remains.
  TPrinter p("Stampa prova", true, false, std::string("NESSUNA"));
  EXPECT_FALSE(p.HasDevice());
  PrintPages(p, 2);
  p.EndPrint();
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Impossibile trovare la stampante NESSUNA."});
  EXPECT_EQ(capture_.previews, 0);
  EXPECT_EQ(RunFolderFiles(), std::vector<std::string>{});
}

TEST_F(PrinterTest, TextsStandOnTheGridAsTheyWillBeDrawn) {
  // One column is HorzRes / 80, as the memo test measures it. With 5 columns of margin, the
  // right-aligned amount must end at column 58 and the justified line at 80 - 5 = 75.
  ScopedPrintMargin margin(5);
  TPrinter p("Stampa prova");
  p.StartPage();
  const PrintFont font{"Arial", 10, false};
  PRINTTXT({"Totale"}, p, {.font = font});
  PRINTTXT({"1.234,50"}, p, {.column = 45, .right = true, .font = font});
  PRINTTXT({Utf8ToCp1252("Il cliente è stato informato dell'udienza")}, p, {.font = font, .justify = true});
  PRINTTXT({"fine" + std::string(1, kParagraphMark)}, p, {.font = font, .justify = true});
  p.EndPage();
  p.EndPrint();
  const double cw = capture_.pages.ColumnWidth();

  const auto total = capture_.pages.Find("1.234,50");
  ASSERT_TRUE(total);
  EXPECT_DOUBLE_EQ(total->line, 3);
  EXPECT_DOUBLE_EQ(total->column, 53 + 5);
  // Alignment 1 is right alignment, so the glyphs end exactly on the column edge at 58 * cw.
  EXPECT_EQ(total->align, 1);
  EXPECT_NEAR(TextLeft(*total->item) + TextWidth(*total->item), 58 * cw, 0.01);

  // Justified: the glyphs reach the right margin, 5 columns from the edge.
  const auto note = capture_.pages.Find("Il cliente è stato informato dell'udienza");
  ASSERT_TRUE(note);
  EXPECT_DOUBLE_EQ(note->line, 4);
  EXPECT_NEAR(TextLeft(*note->item) + TextWidth(*note->item), 75 * cw, 1);
  // The paragraph's last line keeps its width; the mark is not printed.
  const auto end = capture_.pages.Find("fine");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->item->justifyExtra, 0);
}

TEST_F(PrinterTest, AClippedTextIsCutAtItsRectangle) {
  TPrinter p("Stampa prova");
  p.StartPage();
  // A clip 12 columns wide, starting at column 10, cuts this much longer text.
  PRINTTXT({"Tribunale civile di Roma, sezione lavoro"}, p, {.column = 10, .clipWidth = 12});
  p.EndPage();
  p.EndPrint();
  const auto t = capture_.pages.Find("Tribunale civile di Roma, sezione lavoro");
  ASSERT_TRUE(t && t->item->clip);
  const double cw = capture_.pages.ColumnWidth();
  // The clip spans columns 15 to 27, twelve wide, padded by 3 pixels on the left and 2 on the
  // right, and the text runs past its right edge.
  EXPECT_NEAR(t->item->clip->left(), 15 * cw - 3, 0.01);
  EXPECT_NEAR(t->item->clip->right(), 27 * cw + 2, 0.01);
  EXPECT_LT(t->item->clip->right(), TextLeft(*t->item) + TextWidth(*t->item));
}

TEST_F(PrinterTest, MemoLinesAreMeasuredInThePrintersFont) {
  TPrinter p("Stampa prova");
  const PrintFont font{"Arial", 12, false};
  const std::string note = "Udienza di precisazione delle conclusioni rinviata al mese di maggio per "
                           "l'assenza del giudice titolare; la controparte ha depositato memoria.";
  // The 30-column width becomes 30 * HorzRes / 80 pixels, and each line is measured in the
  // printer's font at that size.
  const std::vector<std::string> lines = AMEMOLINE(note, 30, p, font);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(p.TextWidth(l, font), 30 * p.HorzRes() / 80);
    joined += (joined.empty() ? "" : " ") + l;
  }
  // Rejoining with single spaces rebuilds the note plus a trailing paragraph mark. So breaks fall
  // only at spaces, nothing is dropped, and the last line carries the mark.
  EXPECT_EQ(joined, note + std::string(1, kParagraphMark));
}

TEST_F(PrinterTest, TheTableGoesBackToItsRecordAtTheEnd) {
  for (const char* code : {"A1", "A2", "A3"}) Add("SCHEDE", {{"RAGSOC", std::string(code)}});
  data::ScopedTable t("SCHEDE", {"SCHEDE"});
  t.Select();
  // The table stands on record 2 when the printer is built and is moved to 3 before printing; once
  // the printer's scope closes it must be back on 2.
  t->GoTo(2);
  {
    TPrinter p("Stampa prova");
    t->GoTo(3);
    PrintPages(p, 1);
    p.EndPrint();
  }
  EXPECT_EQ(t->Recno(), 2u);
}

TEST_F(PrinterTest, APageThatCannotBeWrittenStopsThePrintOutWithoutAPreview) {
  TPrinter p("Stampa prova");
  // Deleting the run folder after the printer exists makes the first page write fail.
  fs::remove_all(ACS_TEMP());
  // Recover returns false when the block is cut short by the error, which is then reported as one
  // message naming the WMF page file.
  const bool finished = Recover([&] { PrintPages(p, 2); });
  EXPECT_FALSE(finished);
  p.EndPrint();
  EXPECT_EQ(capture_.previews, 0);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_NE(ui_.Messages()[0].find("WMF"), std::string::npos) << ui_.Messages()[0];
}

TEST_F(PrinterTest, ADamagedPageFileReadsAsNoPageAtAll) {
  TPrinter p("Stampa prova");
  // The hook runs during the preview, while the page file still exists to be damaged.
  capture_.onPreview = [&](TPrinter& printer) {
    const QString file = printer.pages()[0];
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    ASSERT_TRUE(LoadPage(file));
    // Every cut and every flipped byte either reads whole or not at all.
    for (qsizetype n = 0; n < whole.size(); ++n) {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(whole.left(n));
      out.close();
      // A prefix shorter than the whole file must never load.
      EXPECT_FALSE(LoadPage(file)) << "cut at " << n;
      QByteArray flipped = whole;
      // A flipped byte may or may not leave a loadable page; the result is ignored, and only that
      // loading returns is tested.
      flipped[n] = static_cast<char>(flipped[n] ^ 0xff);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(flipped);
      out.close();
      (void)LoadPage(file);
    }
    // The damaged copy is removed, and a missing file must also read as no page.
    QFile::remove(file);
    EXPECT_FALSE(LoadPage(file));
  };
  PrintPages(p, 1);
  p.EndPrint();
}

TEST_F(PrinterTest, InstalledPrintersAreListedSortedAfterAnEmptyName) {
  // The empty name comes first, the same name the virtual printer reports as its model, followed
  // by the installed devices in sorted order.
  const std::vector<std::string> names = ADEVNAMES();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
}  // namespace torv::toolkit
