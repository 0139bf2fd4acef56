#include "toolkit/preview.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QWheelEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "toolkit/printer.h"
#include "toolkit/testing/cups_server.h"
#include "toolkit/testing/print_fixture.h"
#include "toolkit/testing/workstation.h"
#include "util/platform.h"
#include "util/printgrid.h"
#include "util/runtemp.h"

namespace torv::toolkit {
namespace {

namespace fs = std::filesystem;
using torv::testing::RunCommand;

// Runs `act` on the preview once it shows, from inside its wait; a preview
// still open afterwards is closed.
void WhenPreview(std::function<void(TPreview&)> act) {
  QElapsedTimer clock;
  clock.start();
  // The watcher is called repeatedly and gets its own copy of the clock. Returning false keeps it
  // watching, and true stops it.
  torv::testing::internal::Watch(true, [act, clock] {
    TPreview* p = TPreview::Current();
    // The preview counts as shown only once its page control is visible too, so act never sees a
    // half-built window.
    if (!p || !p->isVisible() || !p->pageControl()->isVisible()) {
      // kDialogWaitMs bounds the wait. Past it a failure is recorded and the watch ends, so the
      // test does not hang.
      if (clock.elapsed() <= torv::testing::kDialogWaitMs) return false;
      ADD_FAILURE() << "the preview never showed";
      return true;
    }
    act(*p);
    // Closing whatever act left open lets EndPrint, which waits for the preview, return.
    if (TPreview* still = TPreview::Current(); still && still->isVisible()) still->close();
    return true;
  });
}

// The whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PreviewTest : public torv::testing::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // Stand-ins for the desktop's programs: each writes its arguments, one
    // per line, and a copy of the file it was given.
    bin_ = dir_ / "bin";
    fs::create_directories(bin_);
    for (const char* name : {"xdg-email", "xdg-open", "thunderbird", "gio", "kde-open", "gnome-open"}) {
      // Each script writes its arguments to a .args.tmp file, then renames it to .args, so
      // StartedWith never reads a half-written list. Any argument that is an existing file is
      // copied to a .file next to it.
      std::ofstream script(bin_ / name);
      script << "#!/bin/sh\nout=\"" << (dir_ / name).string() << "\"\n"
             << "for a in \"$@\"; do echo \"$a\"; done > \"$out.args.tmp\"\n"
             << "for a in \"$@\"; do [ -f \"$a\" ] && cp \"$a\" \"$out.file\"; done\n"
             << "mv \"$out.args.tmp\" \"$out.args\"\n";
      script.close();
      // The scripts must be executable, or the lookup along PATH could not run them.
      fs::permissions(bin_ / name, fs::perms::owner_all);
    }
    path_ = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin_.string()) + ":" + path_);
  }
  void TearDown() override {
    qputenv("PATH", path_);
    PrintTest::TearDown();
  }
  static size_t PageFilesLeft() {
    size_t n = 0;
    // Counts the print-out's page files still in the run folder, by their .WMF extension.
    for (const auto& e : fs::directory_iterator(ACS_TEMP())) n += e.path().extension() == ".WMF";
    return n;
  }
  // The lines a stand-in program was started with, waiting for it a while.
  std::optional<std::vector<std::string>> StartedWith(const std::string& program) {
    const fs::path args = dir_ / (program + ".args");
    // Polls up to 500 times every 10 ms, about five seconds, to give the started program time to
    // write its list.
    for (int i = 0; i < 500 && !fs::exists(args); ++i) QTest::qWait(10);
    // nullopt means the program did not write its list within the wait.
    if (!fs::exists(args)) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(args));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path bin_;
  QByteArray path_;
};

TEST_F(PreviewTest, ThreePagesOpenAtTheFirstAndPageDownStopsAtTheLast) {
  QMainWindow main;
  main.setWindowTitle("TORV");
  // A shown main window lets the test check that the preview hides it while open and shows it
  // again afterwards.
  torv::testing::ShowActive(&main);
  bool mainHidden = false;
  WhenPreview([&](TPreview& v) {
    EXPECT_EQ(v.windowTitle(), "TORV - Stampa prova");
    EXPECT_TRUE(v.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(v.palette().color(QPalette::Window), QColor(86, 86, 86));
    mainHidden = !main.isVisible();
    EXPECT_EQ(v.counter()->text(), "Pagina: 1 di 3");
    // The vertical bar's maximum equals the page count, one step per page.
    EXPECT_EQ(v.verticalBar()->maximum(), 3);
    QTest::keyClick(v.pageControl(), Qt::Key_PageDown);
    QTest::keyClick(v.pageControl(), Qt::Key_PageDown);
    EXPECT_EQ(v.counter()->text(), "Pagina: 3 di 3");
    // A PageDown on the last page stays there, and the bar stays at 3 too.
    QTest::keyClick(v.pageControl(), Qt::Key_PageDown);
    EXPECT_EQ(v.page(), 3);
    EXPECT_EQ(v.verticalBar()->value(), 3);
    QTest::keyClick(v.pageControl(), Qt::Key_Home);
    EXPECT_EQ(v.page(), 1);
    QTest::mouseClick(v.Button("BOTTOM"), Qt::LeftButton);
    EXPECT_EQ(v.page(), 3);
    QTest::keyClick(v.pageControl(), Qt::Key_Up);
    EXPECT_EQ(v.page(), 2);
    // The page shown is read from its file; the others are not in memory.
    ASSERT_TRUE(v.pageControl()->page());
    EXPECT_EQ(v.messageBar()->findChild<QLabel*>()->text(), "Anteprima di stampa");
    QTest::mouseClick(v.Button("EXIT"), Qt::LeftButton);
  });
  {
    TPrinter p("Stampa prova");
    PrintPages(p, 3);
    p.EndPrint();
    // The caller goes on only once the preview is closed.
    EXPECT_EQ(TPreview::Current(), nullptr);
  }
  EXPECT_TRUE(mainHidden);
  EXPECT_TRUE(main.isVisible());
  // Closing the preview leaves none of the print-out's page files behind.
  EXPECT_EQ(PageFilesLeft(), 0u);
}

TEST_F(PreviewTest, TheBarHasItsNineButtonsWithTheirTooltips) {
  WhenPreview([&](TPreview& v) {
    const std::pair<const char*, const char*> buttons[] = {
        {"TOP", "Prima pagina"},         {"PREVIOUS", "Pagina precedente"},  {"NEXT", "Pagina successiva"},
        {"BOTTOM", "Ultima pagina"},     {"ZOOM", "Zoom"},                   {"PRINT", "Stampa documento"},
        {"SAVEPDF", "Salva come PDF"},   {"SENDMAIL", "Invia PDF per email"},
        {"EXIT", "Esci dall'anteprima di stampa"}};
    for (const auto& [bitmap, tip] : buttons) {
      QToolButton* b = v.Button(bitmap);
      ASSERT_NE(b, nullptr) << bitmap;
      EXPECT_EQ(b->toolTip(), tip);
      EXPECT_EQ(b->size(), QSize(33, 33));
      EXPECT_FALSE(b->icon().isNull()) << bitmap;
    }
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 1);
  p.EndPrint();

  // A TPrinter built with both extra flags set to true shows a preview without the PRINT button.
  WhenPreview([&](TPreview& v) { EXPECT_EQ(v.Button("PRINT"), nullptr); });
  TPrinter noPrint("Stampa prova", true, true);
  PrintPages(noPrint, 1);
  noPrint.EndPrint();
}

TEST_F(PreviewTest, TheWholePageIsAsLargeAsFitsAndCentredAndTheWheelTurnsPages) {
  double aspect = 0;
  WhenPreview([&](TPreview& v) {
    const QRect page = v.pageControl()->geometry();
    // The page control keeps the page's own shape: its width over its height, as the printer's
    // resolutions give it.
    EXPECT_NEAR(static_cast<double>(page.width()) / page.height(), aspect, 0.01);
    // Taller than wide: the full usable height, centred left to right.
    const int usable = v.width() - v.style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4;
    // The page starts right under the button bar.
    EXPECT_EQ(page.top(), v.bar()->height());
    // The left and right gaps match within a pixel, so the page is centred in the width left
    // beside the scroll bar.
    EXPECT_NEAR(page.left() - 2, usable + 2 - (page.right() + 1), 1);
    EXPECT_EQ(v.verticalBar()->geometry().left(), usable + 4);
    // A delta of -120 moves on to page 2, and +120 goes back to page 1.
    QWheelEvent back(QPointF(10, 10), v.pageControl()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.pageControl(), &back);
    EXPECT_EQ(v.page(), 2);
    QWheelEvent forward(QPointF(10, 10), v.pageControl()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.pageControl(), &forward);
    EXPECT_EQ(v.page(), 1);
  });
  TPrinter p("Stampa prova");
  // Set before EndPrint, when the preview's check reads it through the captured reference.
  aspect = p.HorzRes() / p.VertRes();
  PrintPages(p, 2);
  p.EndPrint();
}

TEST_F(PreviewTest, ZoomingByAClickNearTheBottomRightShowsThatCornerOfThePage) {
  double horz = 0, vert = 0;
  WhenPreview([&](TPreview& v) {
    TMetaFile* page = v.pageControl();
    // A click 3 pixels inside the bottom-right corner zooms in around that point, so the view ends
    // at the page's right and bottom edges.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 3, page->height() - 3));
    ASSERT_TRUE(v.zoomed());
    const QRectF view = page->view();
    // The view is in printer pixels. Zoomed in, it covers less than the page's full height.
    EXPECT_LT(view.height(), vert);
    EXPECT_NEAR(view.right(), horz, 1);
    EXPECT_NEAR(view.bottom(), vert, 1);
    EXPECT_TRUE(v.horizontalBar()->isVisible());
    // Arrows scroll within the page; the edge stops them.
    QTest::keyClick(page, Qt::Key_Down);
    // At the bottom edge Down leaves the view where it is. Up then moves it back by 100 units.
    EXPECT_NEAR(page->view().bottom(), vert, 1);
    QTest::keyClick(page, Qt::Key_Up);
    EXPECT_NEAR(page->view().bottom(), vert - 100, 1);
    QTest::keyClick(page, Qt::Key_Home);
    // Home goes to the top of the same page; it does not move to the first page.
    EXPECT_EQ(page->view().top(), 0);
    EXPECT_EQ(v.page(), 1);
    // Zooming out shows the whole page again.
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_FALSE(v.zoomed());
    EXPECT_EQ(page->view(), QRectF(0, 0, horz, vert));
  });
  TPrinter p("Stampa prova");
  // The page's full size in printer pixels, which is the view of a page that is not zoomed.
  horz = p.HorzRes();
  vert = p.VertRes();
  PrintPages(p, 2);
  p.EndPrint();
}

TEST_F(PreviewTest, APageFileRemovedWhileThePreviewShowsIsABlankPage) {
  WhenPreview([&](TPreview& v) {
    // The second page's file is removed while the first page shows. Moving to page 2 must then
    // give no page, and the repaint must still go through.
    QFile::remove(TPrinter::PageFile(2));
    QTest::keyClick(v.pageControl(), Qt::Key_PageDown);
    EXPECT_EQ(v.page(), 2);
    EXPECT_FALSE(v.pageControl()->page());
    v.pageControl()->repaint();
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 2);
  p.EndPrint();
}

TEST_F(PreviewTest, TheDialogRefusesNoPrinterAndASelectionOutsideTheDocument) {
  if (!torv::testing::CupsServer::Installed()) GTEST_SKIP() << torv::testing::CupsServer::kMissing;
  // Each scheduler test starts its own server under the test folder and adds one queue to it.
  torv::testing::CupsServer cups((dir_ / "cups").string());
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("TORVTEST"));
  WhenPreview([&](TPreview& v) {
    torv::testing::WhenModal([&](QWidget* w) {
      auto* d = torv::testing::AsDialog(w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->windowTitle(), "Stampa");
      // With 3 pages the dialog opens on all pages with the from field disabled, the to field at 3
      // and copies at 1.
      EXPECT_TRUE(d->ControlAs<QRadioButton>(102)->isChecked());
      EXPECT_FALSE(d->Get(105)->isEnabled());
      EXPECT_EQ(d->Get(106)->text(), "3");
      EXPECT_EQ(d->Get(107)->text(), "1");
      // The document was built on the virtual printer, which prints nowhere.
      auto* printers = d->ControlAs<QComboBox>(101);
      EXPECT_EQ(printers->currentText(), "");
      torv::testing::Click(d, 201);
      // Confirming without a printer is refused with this one message, and the focus goes back to
      // the printer list.
      EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Campo non valido."});
      EXPECT_EQ(torv::testing::FocusId(d), 101);
      printers->setCurrentIndex(printers->findText("TORVTEST"));
      QTest::mouseClick(d->ControlAs<QRadioButton>(104), Qt::LeftButton);
      EXPECT_TRUE(d->Get(105)->isEnabled());
      // Refused ranges with the control that gets the focus: a from page of 0, a from page after
      // the to page, and a to page beyond the document's 3 pages.
      const std::tuple<const char*, const char*, int> refused[] = {{"0", "2", 105}, {"3", "2", 106}, {"1", "4", 106}};
      for (const auto& [from, to, focus] : refused) {
        ui_.Clear();
        torv::testing::Type(d, 105, from);
        torv::testing::Type(d, 106, to);
        torv::testing::Click(d, 201);
        EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Campo non valido."}) << from << ".." << to;
        EXPECT_EQ(torv::testing::FocusId(d), focus) << from << ".." << to;
        EXPECT_TRUE(d->isVisible());
      }
      // Cancels the dialog after the refusals, so no job at all should reach the scheduler.
      torv::testing::Click(d, 202);
    });
    // The handler is armed before the click, because the print dialog is modal and the click
    // returns only after it closes.
    QTest::mouseClick(v.Button("PRINT"), Qt::LeftButton);
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 3);
  p.EndPrint();
  EXPECT_TRUE(cups.Jobs().empty());
}

// The printed pages of a job, by their "Pagina n" texts.
std::vector<std::string> PagesOfJob(const std::string& file) {
  std::string text;
  EXPECT_EQ(RunCommand({"pdftotext", "-layout", file, "-"}, &text), 0);
  std::vector<std::string> pages;
  size_t start = 0;
  // pdftotext ends every page with a form feed, so the text before each '\f' is one page. A page
  // with no "Pagina n" gives "?".
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) {
    std::smatch m;
    const std::string page = text.substr(start, ff - start);
    pages.push_back(std::regex_search(page, m, std::regex("Pagina \\d+")) ? m.str() : "?");
  }
  return pages;
}

TEST_F(PreviewTest, PrintingASelectionTwiceSendsOneJobWithTheRangeRepeated) {
  if (!torv::testing::CupsServer::Installed()) GTEST_SKIP() << torv::testing::CupsServer::kMissing;
  torv::testing::CupsServer cups((dir_ / "cups").string());
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("TORVTEST"));
  // The empty first name is the virtual printer the document is built on, listed before the test
  // queue.
  EXPECT_EQ(ADEVNAMES(), (std::vector<std::string>{"", "TORVTEST"}));
  WhenPreview([&](TPreview& v) {
    torv::testing::WhenModal([&](QWidget* w) {
      auto* d = torv::testing::AsDialog(w);
      ASSERT_NE(d, nullptr);
      d->ControlAs<QComboBox>(101)->setCurrentText("TORVTEST");
      QTest::mouseClick(d->ControlAs<QRadioButton>(104), Qt::LeftButton);
      torv::testing::Type(d, 105, "2");
      torv::testing::Type(d, 106, "3");
      // Two copies of pages 2 to 3 out of 4. The expected job repeats the range as a whole, 2 3 2
      // 3, rather than each page in turn.
      torv::testing::Type(d, 107, "2");
      torv::testing::Click(d, 201);
    });
    QTest::mouseClick(v.Button("PRINT"), Qt::LeftButton);
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 4);
  p.EndPrint();
  // No refusal message, so the range and the copies were accepted.
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{});
  ASSERT_TRUE(cups.WaitForJobs(1)) << cups.Log();
  const std::vector<std::string> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(PagesOfJob(jobs[0]), (std::vector<std::string>{"Pagina 2", "Pagina 3", "Pagina 2", "Pagina 3"}));
}

// pdftotext -bbox's box of the first word `word`, in points.
std::optional<QRectF> WordBox(const std::string& pdf, const std::string& word) {
  std::string html;
  if (RunCommand({"pdftotext", "-bbox", pdf, "-"}, &html) != 0) return std::nullopt;
  std::smatch m;
  // word is put into the pattern as it is, so it must hold no regex special characters. The four
  // numbers are the box's corners.
  const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" + word +
                      "</word>");
  if (!std::regex_search(html, m, re)) return std::nullopt;
  const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]), y1 = std::stod(m[4]);
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

TEST_F(PreviewTest, ASavedPdfHasEveryPageAndItsTextsWhereTheGridPutsThem) {
  const std::string pdf = (dir_ / "Fattura 12.pdf").string();
  double x = 0, y = 0, dpi = 0;
  {
    TPrinter p("Stampa prova");
    p.StartPage();
    SETPROW(23 * p.VertRes() / 66);
    PRINTTXT({"FATTURA"}, p, {.column = 20});  // on line 23, a column given
    p.EndPage();
    PrintPages(p, 2);
    dpi = p.nLogPixelX();
    // The expected left edge: 80 columns across the width, the text at column 20 plus
    // PrintMargin(), shifted by nXOffset.
    x = p.nXOffset() + (20 + PrintMargin()) * p.HorzRes() / 80;
    y = p.nYOffset() + 23 * p.VertRes() / 66;
    ASSERT_TRUE(p.SavePDF(pdf));
    p.End();
  }
  std::string info;
  ASSERT_EQ(RunCommand({"pdfinfo", pdf}, &info), 0);
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+3\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+595 x 842"))) << info;  // A4, in points
  const std::optional<QRectF> box = WordBox(pdf, "FATTURA");
  ASSERT_TRUE(box);
  // Points per printer pixel are 72 over the dpi, 0.12 at 600 dpi. Each edge may be off by one
  // pixel.
  const double pixel = 72 / dpi;
  EXPECT_NEAR(box->left(), x * pixel, pixel);
  // pdftotext's box starts at the font's ascent above the baseline, where
  // the text's top is.
  EXPECT_NEAR(box->top(), y * pixel, pixel);
  bool waited = false;
  // Saving showed a wait box with this text at some point, and no wait text remains at the end.
  for (const UiEvent& e : ui_.events()) waited |= e.kind == UiEvent::kWaitOpen && e.text == "Generazione PDF in corso...";
  EXPECT_TRUE(waited);
  EXPECT_FALSE(ui_.waitText());
  // The saved PDF is then opened with xdg-open, which is given only its path.
  EXPECT_EQ(StartedWith("xdg-open"), std::vector<std::string>{pdf});
}

TEST_F(PreviewTest, SavingOverAnExistingPdfAnsweredCancelWritesNothing) {
  const fs::path pdf = dir_ / "Stampa prova.pdf";
  std::ofstream(pdf) << "vecchio";
  WhenPreview([&](TPreview& v) {
    // The answers are queued before the click: a file name for the save dialog, then Cancel for
    // the question about overwriting.
    ui_.AnswerFile((dir_ / "Stampa prova").string());  // ".pdf" is added
    ui_.Answer(kAnswerCancel);
    QTest::mouseClick(v.Button("SAVEPDF"), Qt::LeftButton);
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 1);
  p.EndPrint();
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file Stampa prova.pdf già esiste. Lo sovrascrivo?"});
  // Cancel at the overwrite question leaves the old file's contents untouched.
  EXPECT_EQ(ReadAll(pdf), "vecchio");
  for (const UiEvent& e : ui_.events()) {
    if (e.kind == UiEvent::kSaveFile) {
      EXPECT_EQ(e.title, "Salva in");
    }
  }
}

TEST_F(PreviewTest, APdfThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
  const fs::path folder = dir_ / "sola-lettura";
  fs::create_directories(folder);
  // An existing file in another folder, to show that a failed save elsewhere touches nothing.
  std::ofstream(folder / "Stampa prova.pdf") << "vecchio";
  WhenPreview([&](TPreview& v) {
    // The target's folder is gone: nothing can be written there.
    ui_.AnswerFile((dir_ / "manca" / "Stampa prova.pdf").string());
    QTest::mouseClick(v.Button("SAVEPDF"), Qt::LeftButton);
    EXPECT_TRUE(v.isVisible());  // the preview stays
  });
  TPrinter p("Stampa prova");
  PrintPages(p, 1);
  p.EndPrint();
  ASSERT_EQ(ui_.Messages().size(), 1u);
  // The message names the file in upper case.
  EXPECT_NE(ui_.Messages()[0].find("STAMPA PROVA.PDF"), std::string::npos) << ui_.Messages()[0];
  // The missing folder is not created just to make the save work.
  EXPECT_FALSE(fs::exists(dir_ / "manca"));
  EXPECT_EQ(ReadAll(folder / "Stampa prova.pdf"), "vecchio");
}

TEST_F(PreviewTest, MailingHandsThePdfToTheMailProgramAndKeepsItForTheRun) {
  WhenPreview([&](TPreview& v) { QTest::mouseClick(v.Button("SENDMAIL"), Qt::LeftButton); });
  TPrinter p("Stampa prova");
  PrintPages(p, 2);
  p.EndPrint();
  const std::optional<std::vector<std::string>> args = StartedWith("xdg-email");
  ASSERT_TRUE(args);
  // The mailed PDF is named after the print-out's title and kept in the run folder.
  const std::string file = ACS_TEMP() + "Stampa prova.pdf";
  EXPECT_EQ(*args, (std::vector<std::string>{"--attach", file}));
  EXPECT_EQ(ReadAll(dir_ / "xdg-email.file").substr(0, 5), "%PDF-");
  // The mail program reads the attachment when the mail goes: it stays
  // until the run ends, which erases the run folder.
  EXPECT_TRUE(fs::exists(file));
  // Ending the run erases the run folder, and the attachment with it.
  EndRunTemp();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PreviewTest, WithTheMarkerFileThunderbirdComposesTheMail) {
  const fs::path marker = dir_ / "net";
  std::ofstream(marker) << "";
  const std::string previous = platform::MarkerFile();
  // With the marker file set, mailing goes through thunderbird. The earlier marker path is put
  // back after EndPrint.
  platform::SetMarkerFileForTesting(marker.string());
  WhenPreview([&](TPreview& v) { QTest::mouseClick(v.Button("SENDMAIL"), Qt::LeftButton); });
  TPrinter p("Stampa prova");
  PrintPages(p, 1);
  p.EndPrint();
  platform::SetMarkerFileForTesting(previous);
  const std::optional<std::vector<std::string>> args = StartedWith("thunderbird");
  ASSERT_TRUE(args);
  // thunderbird gets the attachment as one -compose argument, with the path in single quotes.
  EXPECT_EQ(*args, (std::vector<std::string>{"-compose", "attachment='" + ACS_TEMP() + "Stampa prova.pdf'"}));
}

TEST_F(PreviewTest, WithoutAMailProgramNothingIsReportedAndThePdfIsErased) {
  // No program can be found on PATH. TearDown restores it afterwards.
  qputenv("PATH", "/nonexistent");
  WhenPreview([&](TPreview& v) { QTest::mouseClick(v.Button("SENDMAIL"), Qt::LeftButton); });
  TPrinter p("Stampa prova");
  PrintPages(p, 1);
  p.EndPrint();
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{});
  // The PDF made for mailing is erased when no program takes it.
  EXPECT_FALSE(fs::exists(ACS_TEMP() + "Stampa prova.pdf"));
}

TEST_F(PreviewTest, AListScreenUnderThePreviewKeepsRunningAndComesBack) {
  QMainWindow main;
  main.setWindowTitle("TORV");
  torv::testing::ShowActive(&main);
  // The list is a modal child of the main window. The print-out runs from inside its loop, as a
  // list screen's print does.
  QDialog list(&main);
  list.setWindowTitle("Pratiche");
  bool listShown = false, mainShown = true;
  torv::testing::WhenModal([&](QWidget*) {
    WhenPreview([&](TPreview&) {
      listShown = list.isVisible();
      mainShown = main.isVisible();
    });
    TPrinter p("Stampa pratica");
    PrintPages(p, 1);
    p.EndPrint();
    // Still in the list's own loop: the preview did not end it.
    EXPECT_TRUE(list.isVisible());
    EXPECT_TRUE(main.isVisible());
    list.reject();
  });
  // exec starts the list's loop. The armed handler then prints and finally rejects the list.
  list.exec();
  EXPECT_TRUE(listShown);
  // While the preview showed, the list stayed visible and the main window was hidden.
  EXPECT_FALSE(mainShown);
}

TEST_F(PreviewTest, ThePrinterChosenInTheSetUpIsTheOnePrintOutsUse) {
  if (!torv::testing::CupsServer::Installed()) GTEST_SKIP() << torv::testing::CupsServer::kMissing;
  torv::testing::CupsServer cups((dir_ / "cups").string());
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("TORVTEST"));
  // Before any choice is made, print-outs use the printer with the empty name, the virtual one.
  EXPECT_EQ(CurrentPrinterName(), "");
  torv::testing::WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QPrintDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The choice in Qt's print dialog becomes the current printer once the dialog is accepted.
    d->printer()->setPrinterName("TORVTEST");
    d->accept();
  });
  EXPECT_TRUE(PSETUP());
  EXPECT_EQ(CurrentPrinterName(), "TORVTEST");
  TPrinter p("Stampa prova");
  // A print-out started after the choice uses the chosen printer.
  EXPECT_EQ(p.model(), "TORVTEST");
  p.End();

  torv::testing::WhenModal([&](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(PSETUP());
  // Cancelling the set-up returns false and keeps the earlier choice.
  EXPECT_EQ(CurrentPrinterName(), "TORVTEST");
}

// A workstation killed while its preview shows: its page files stay behind,
// in a run folder that the next start of the program removes.
TEST_F(PreviewTest, PagesOfARunKilledWhilePreviewingGoAtTheNextStart) {
  // In the started copy this variable names the root for its run folder. The show hook kills the
  // process with SIGKILL, so nothing gets to remove the page files.
  if (const char* root = std::getenv("TORV_PREVIEW_KILLED_ROOT")) {
    EndRunTemp();
    ASSERT_TRUE(StartRunTemp(root));
    TPreview::SetShowHook([](TPrinter&) { ::raise(SIGKILL); });
    TPrinter p("Stampa prova");
    PrintPages(p, 3);
    p.EndPrint();
    // Reached only if the kill did not happen.
    ADD_FAILURE() << "still alive";
    return;
  }
  // Any other run of a started copy skips, so only the parent process starts a child.
  if (std::getenv("TORV_WORKSTATION")) GTEST_SKIP();
  const fs::path root = dir_ / "temp";
  fs::create_directories(root);
  // Runs this same test in a new process, which takes the branch above.
  const pid_t child = torv::testing::StartWorkstation(
      "PreviewTest.PagesOfARunKilledWhilePreviewingGoAtTheNextStart",
      {{"TORV_PREVIEW_KILLED_ROOT", root.string()}, {"TORV_WORKSTATION", "1"}});
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must have died from SIGKILL, not ended by itself.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  size_t left = 0;
  for (const auto& run : fs::directory_iterator(root))
    for (const auto& e : fs::directory_iterator(run.path())) left += e.path().extension() == ".WMF";
  // All three page files of the killed run are still under the root.
  EXPECT_EQ(left, 3u);
  // CleanupLeftovers, which the next start of the program runs, removes the dead run's folder.
  CleanupLeftovers(dir_.string(), root.string());
  EXPECT_TRUE(fs::is_empty(root));
}

// With TORV_SCREENSHOT_DIR set, saves pictures of the preview, whole and
// zoomed, of the print dialog, and of a saved PDF's first page.
TEST_F(PreviewTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  auto save = [out](QWidget* w, const char* name) {
    // Waits 300 ms so the window has painted before it is grabbed.
    QTest::qWait(300);
    w->grab().save(QString("%1/%2.png").arg(out, name));
  };
  QMainWindow main;
  main.setWindowTitle("TORV");
  main.show();
  WhenPreview([&](TPreview& v) {
    save(&v, "preview");
    TMetaFile* page = v.pageControl();
    // A click a third of the way across and a quarter of the way down zooms onto the upper left
    // part of the page.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() / 3, page->height() / 4));
    save(&v, "preview-zoom");
    torv::testing::WhenModal([&](QWidget* w) {
      save(w, "print-dialog");
      torv::testing::Click(torv::testing::AsDialog(w), 202);
    });
    QTest::mouseClick(v.Button("PRINT"), Qt::LeftButton);
  });
  TPrinter p("Stampa prova");
  const PrintFont regular{"Arial", 12, false}, bold{"Arial", 12, true};
  for (int n = 1; n <= 2; ++n) {
    p.StartPage();
    SayHeader(std::string("STAMPA PRATICA"), p, regular);
    const std::pair<const char*, const char*> rows[] = {
        {"CLIENTE:", "ROSSI MARIO"},           {"CONTROPARTE:", "VERDI ANNA"},
        {"OGGETTO:", "Sfratto per morosit\xE0"}, {"FORO:", "Tribunale di Bergamo"},
        {"SEZIONE:", "III"},                   {"MAGISTRATO:", "Dott. Greco"}};
    PRINTTXT({}, p);
    for (const auto& [label, value] : rows) {
      PRINTTXT({label}, p, {.font = bold});
      PRINTTXT({value}, p, {.column = 22, .font = regular});
    }
    PRINTTXT({}, p);
    PRINTTXT({"NOTE:"}, p, {.font = bold});
    // AMEMOLINE splits the note into the lines that are printed, justified, in the regular font;
    // the \r\n in the note starts a new paragraph.
    for (const std::string& line :
         AMEMOLINE("Prima udienza fissata per la comparizione delle parti; depositare la memoria integrativa "
                   "entro i termini concessi dal giudice e avvisare il cliente della data.\r\nRichiedere copia "
                   "del verbale in cancelleria.",
                   std::nullopt, p, regular))
      PRINTTXT({line}, p, {.font = regular, .justify = true});
    PRINTLINE(p);
    SayFooter(p, regular);
    p.EndPage();
  }
  const std::string pdf = std::string(out) + "/preview.pdf";
  ASSERT_TRUE(p.SavePDF(pdf));
  // Renders the PDF's first page as a PNG at 60 dpi, next to the other pictures; the PDF is
  // removed afterwards.
  RunCommand({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, std::string(out) + "/preview-pdf"});
  fs::remove(pdf);
  // EndPrint opens the preview, where the armed handler takes its pictures.
  p.EndPrint();
}

}  // namespace
}  // namespace torv::toolkit
