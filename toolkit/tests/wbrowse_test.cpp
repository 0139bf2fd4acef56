// The browse over real tables in a temporary data folder, driven by real
// key, mouse and wheel events on the offscreen platform. What a row shows is
// read back from the texts bLine produced during a full repaint; colours
// from a grab of the widget.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"
#include "storage/error.h"
#include "toolkit/dialog.h"
#include "toolkit/refreshall.h"
#include "toolkit/testing/gui_test_util.h"
#include "toolkit/wbrowse.h"
#include "util/gui/sysbgcolor.h"
#include "util/text.h"

namespace torv::toolkit {
namespace {

using data::WorkArea;
using data::WorkAreas;

std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "R%03d", i);
  return buf;
}

class BrowseTest : public data::testing::DataFolderTest {
 protected:
  void TearDown() override {
    host_.reset();
    DataFolderTest::TearDown();
  }

  // Closes everything and empties the data folder for the next case.
  void Reset() {
    host_.reset();
    data::CLOSEALL();
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  }

  // PRODES with records R001..Rn in index order, open in its own work area;
  // area 1 stays selected, as a calling screen's would.
  int OpenProdes(int n) {
    CreateIndexedTable("PRODES");
    WorkAreas::Get().Select(1);
    data::DBOPEN(true, "PRODES");
    data::ORDADD("PRODES");
    const int area = WorkAreas::Get().selected();
    for (int i = 1; i <= n; ++i) {
      data::DBAPP();
      WorkAreas::Get().Current().Put("DESCRIZIO", Name(i));
      data::DBCOMMIT();
      data::DBUNLOCK();
    }
    WorkAreas::Get().Current().GoTop();
    WorkAreas::Get().Select(1);
    return area;
  }

  // A browse showing `rows` whole rows of the first field, in a shown and
  // active window beside an edit field that can take the focus.
  TWBrowse* Make(int area, int rows, QStringList headers = {"DESCRIZIONE"}, std::vector<int> sizes = {0}) {
    host_ = std::make_unique<QWidget>();
    host_->resize(420, 400);
    other_ = new QLineEdit(host_.get());
    other_->setGeometry(330, 10, 80, 20);
    auto* b = new TWBrowse(host_.get(), area);
    b->aHeaders = std::move(headers);
    b->aColSizes = std::move(sizes);
    const int h = b->RowHeight();
    b->setGeometry(10, 10, 300, 4 + (b->aHeaders.isEmpty() ? 0 : h + 1) + rows * h);
    b->bLine = [this] {
      const std::string text = Cp1252ToUtf8(TrimRight(WorkAreas::Get().Current().GetText(field_)));
      painted_.push_back(text);
      return BrowseLine{QString::fromStdString(text)};
    };
    b->bChange = [this] { ++changes_; };
    testing::ShowActive(host_.get());
    b->setFocus();
    changes_ = 0;
    browse_ = b;
    return b;
  }

  // The rows on screen, top to bottom, as a full repaint reads them.
  std::vector<std::string> Screen() {
    painted_.clear();
    browse_->repaint();
    return painted_;
  }
  std::string Current() { return TrimRight(WorkAreas::Get().Area(browse_->area()).GetText(field_)); }

  QColor Pixel(int row, int xFromRight = 6) {
    const QImage img = browse_->grab().toImage();
    const QPoint at = browse_->ClientOrigin() +
                      QPoint(browse_->DataWidth() - xFromRight, browse_->CellRect(row, 1).center().y());
    return img.pixelColor(at);
  }
  // The screen row drawn highlighted (either look), 0 when none.
  int HighlightedRow() {
    for (int row = 1; row <= browse_->nRowCount(); ++row) {
      const QColor c = Pixel(row);
      if (c == browse_->nClrBackFocus || c == QColor(128, 128, 128)) return row;
    }
    return 0;
  }
  QPoint At(int row, int column) const {
    return browse_->ClientOrigin() + browse_->CellRect(row, column).center();
  }

  std::unique_ptr<QWidget> host_;
  QLineEdit* other_ = nullptr;
  TWBrowse* browse_ = nullptr;
  std::vector<std::string> painted_;
  std::string field_ = "DESCRIZIO";  // what the rows show
  int changes_ = 0;
};

std::vector<std::string> Names(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(Name(i));
  return v;
}

TEST_F(BrowseTest, FewerRecordsThanRowsShowFromTheTopAndPageDownStaysOnTheLast) {
  TWBrowse* b = Make(OpenProdes(3), 10);
  EXPECT_EQ(b->nRowCount(), 10);
  EXPECT_EQ(Screen(), Names(1, 3));
  EXPECT_EQ(HighlightedRow(), 1);
  EXPECT_EQ(b->VScroll()->minimum(), 1);
  EXPECT_EQ(b->VScroll()->maximum(), 3);

  QTest::keyClick(b, Qt::Key_PageDown);
  EXPECT_EQ(Current(), Name(3));
  EXPECT_EQ(b->Position(), 3);
  EXPECT_EQ(Screen(), Names(1, 3)) << "no empty rows above";
  EXPECT_EQ(HighlightedRow(), 3);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(WorkAreas::Get().selected(), 1) << "the caller's area is selected again";
}

TEST_F(BrowseTest, MovesPastEitherEndDoNothing) {
  struct Case {
    Qt::Key start;  // Home or End first
    Qt::Key key;
  } cases[] = {{Qt::Key_End, Qt::Key_Down}, {Qt::Key_End, Qt::Key_End},       {Qt::Key_End, Qt::Key_PageDown},
               {Qt::Key_Home, Qt::Key_Up},  {Qt::Key_Home, Qt::Key_Home},     {Qt::Key_Home, Qt::Key_PageUp}};
  TWBrowse* b = Make(OpenProdes(15), 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(QTest::toString(c.key));
    QTest::keyClick(b, c.start);
    const std::vector<std::string> screen = Screen();
    const std::string current = Current();
    const int pos = b->Position(), row = b->nRowPos();
    changes_ = 0;
    QTest::keyClick(b, c.key);
    EXPECT_EQ(changes_, 0) << "bChange must not run";
    EXPECT_EQ(Current(), current);
    EXPECT_EQ(b->Position(), pos);
    EXPECT_EQ(b->nRowPos(), row);
    EXPECT_EQ(Screen(), screen);
  }
}

TEST_F(BrowseTest, RowMovesKeepTheHighlightOnTheCurrentRecord) {
  TWBrowse* b = Make(OpenProdes(25), 10);
  struct Step {
    Qt::Key key;
    std::string current;
    int row;
    std::vector<std::string> screen;
  } steps[] = {
      {Qt::Key_Down, Name(2), 2, Names(1, 10)},
      {Qt::Key_PageDown, Name(12), 2, Names(11, 20)},
      // Fewer than a page left below: the screen fills to the bottom.
      {Qt::Key_PageDown, Name(22), 7, Names(16, 25)},
      {Qt::Key_PageDown, Name(25), 10, Names(16, 25)},
      {Qt::Key_PageUp, Name(15), 10, Names(6, 15)},
      {Qt::Key_Up, Name(14), 9, Names(6, 15)},
      {Qt::Key_Home, Name(1), 1, Names(1, 10)},
      {Qt::Key_End, Name(25), 10, Names(16, 25)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.current);
    QTest::keyClick(b, s.key);
    EXPECT_EQ(Current(), s.current);
    EXPECT_EQ(b->nRowPos(), s.row);
    EXPECT_EQ(Screen(), s.screen);
    EXPECT_EQ(HighlightedRow(), s.row);
    EXPECT_EQ(b->VScroll()->value(), b->Position());
    EXPECT_EQ(b->Position(), std::stoi(s.current.substr(1)));
  }
  // Up at the top row scrolls the rows down by one.
  for (int i = 0; i < 10; ++i) QTest::keyClick(b, Qt::Key_Up);
  EXPECT_EQ(Current(), Name(15));
  EXPECT_EQ(b->nRowPos(), 1);
  EXPECT_EQ(Screen(), Names(15, 24));
  EXPECT_EQ(HighlightedRow(), 1);
}

TEST_F(BrowseTest, DeletingTheCurrentRecordThenStabilizeMovesOnWithoutGaps) {
  struct Case {
    int deleted;
    std::string next;
    int position;
    std::vector<std::string> screen;
  } cases[] = {{3, Name(4), 3, {Name(1), Name(2), Name(4), Name(5)}},
               {5, Name(4), 4, {Name(1), Name(2), Name(3), Name(4)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    TWBrowse* b = Make(OpenProdes(5), 8);
    for (int i = 1; i < c.deleted; ++i) QTest::keyClick(b, Qt::Key_Down);
    ASSERT_EQ(Current(), Name(c.deleted));
    {
      WorkAreas::Get().Select(b->area());
      data::DBDEL();
      WorkAreas::Get().Select(1);
    }
    b->Stabilize();
    EXPECT_EQ(Current(), c.next);
    EXPECT_EQ(b->VScroll()->maximum(), 4);
    EXPECT_EQ(b->Position(), c.position);
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(HighlightedRow(), b->Position());
    Reset();
  }
}

TEST_F(BrowseTest, ARepaintNoticesRecordsAddedElsewhere) {
  TWBrowse* b = Make(OpenProdes(3), 6);
  QTest::keyClick(b, Qt::Key_End);
  {
    WorkAreas::Get().Select(b->area());
    WorkArea& w = WorkAreas::Get().Current();
    const uint32_t at = w.Recno();
    data::DBAPP();
    w.Put("DESCRIZIO", Name(9));
    data::DBCOMMIT();
    data::DBUNLOCK();
    w.GoTo(at);
    WorkAreas::Get().Select(1);
  }
  EXPECT_EQ(Screen(), (std::vector<std::string>{Name(1), Name(2), Name(3), Name(9)}));
  EXPECT_EQ(b->VScroll()->maximum(), 4);
  EXPECT_EQ(Current(), Name(3));
}

// Records deleted or added elsewhere show at the next repaint, which never
// moves the work area off the record it stands on: a screen may be reading
// it for an editor or a question at that moment. Only at end of file does
// the last record become current.
TEST_F(BrowseTest, ARepaintAfterChangesElsewhereKeepsTheCurrentRecord) {
  struct Case {
    const char* what;
    int records, rows;
    int downs;                  // from the first record; -1: End
    std::vector<int> deleted;   // elsewhere
    int added;                  // elsewhere, after R0nn
    std::vector<std::string> screen;  // after the repaint
    std::string current;
    int position, count;
    int highlighted;         // 0: not checked
    std::string stabilized;  // current after Stabilize
  } cases[] = {
      {"fewer records above, all on screen", 10, 12, 8, {1, 2}, 0, Names(3, 10), Name(9), 7, 8, 7, Name(9)},
      {"fewer records above, a screenful", 10, 6, -1, {1, 2}, 0, Names(5, 10), Name(10), 8, 8, 6, Name(10)},
      // Not shown any more, but still current until the screen refreshes.
      {"the current record itself", 5, 8, 2, {3}, 0, {Name(1), Name(2), Name(4), Name(5)}, Name(3), 3, 4, 0, Name(4)},
      {"records added to an empty list", 0, 6, 0, {}, 2, Names(1, 2), Name(2), 2, 2, 2, Name(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWBrowse* b = Make(OpenProdes(c.records), c.rows);
    if (c.downs < 0) QTest::keyClick(b, Qt::Key_End);
    for (int i = 0; i < c.downs; ++i) QTest::keyClick(b, Qt::Key_Down);
    {
      data::ScopedTable other("PRODES", {"PRODES"});
      other.Select();
      for (int n : c.deleted) {
        ASSERT_TRUE(other->Seek(Name(n)));
        data::DBDEL();
      }
      for (int n = 1; n <= c.added; ++n) {
        data::DBAPP();
        other->Put("DESCRIZIO", Name(n));
        data::DBCOMMIT();
        data::DBUNLOCK();
      }
    }
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(Current(), c.current);
    EXPECT_EQ(b->Position(), c.position);
    EXPECT_EQ(b->VScroll()->value(), c.position);
    EXPECT_EQ(b->VScroll()->maximum(), c.count);
    if (c.highlighted) {
      EXPECT_EQ(HighlightedRow(), c.highlighted);
    }
    b->Stabilize();  // the screen's refresh moves off a record deleted elsewhere
    EXPECT_EQ(Current(), c.stabilized);
    EXPECT_EQ(HighlightedRow(), b->nRowPos());
    Reset();
  }
}

// A repaint holds the read lock of the controlling order. A record change
// still pending in the buffer must reach the disk before that lock is taken:
// writing it needs the write locks of the other orders, and another
// workstation holding one of those for reading while it waits to write this
// order would wait forever on us, and we on it.
// A storage error met while painting opens no box in the middle of the
// paint: it is reported right after, from the event loop, and the screen
// ends as after any error break.
TEST_F(BrowseTest, AnErrorMetWhilePaintingIsReportedOnceThePaintIsOver) {
  const int area = OpenProdes(3);
  QDialog screen;
  screen.resize(420, 300);
  auto* b = new TWBrowse(&screen, area);
  b->setGeometry(10, 10, 300, 200);
  bool damaged = false;
  b->bLine = [&damaged] {
    if (damaged) throw storage::StorageError::Corrupt("PRODES.DBT", "memo block past the end");
    return BrowseLine{QString("R")};
  };
  testing::ShowActive(&screen);
  damaged = true;
  b->repaint();
  EXPECT_TRUE(ui_.Messages().empty()) << "a box was shown while painting";
  EXPECT_TRUE(screen.isVisible());
  for (int i = 0; i < 20 && screen.isVisible(); ++i) QTest::qWait(10);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file PRODES.DBT risulta corrotto."});
  EXPECT_FALSE(screen.isVisible()) << "the screen goes on with a table it cannot trust";
  EXPECT_EQ(WorkAreas::Get().selected(), 1) << "the caller's area is selected again";
}

TEST_F(BrowseTest, ARepaintWritesAPendingChangeBeforeLockingItsOrder) {
  CreateIndexedTable("PRATICHE");
  WorkAreas::Get().Select(1);
  data::DBOPEN(true, "PRATICHE");
  data::ORDADD("PRACLI");
  data::ORDADD("PRACOD");
  const int area = WorkAreas::Get().selected();
  WorkArea& w = WorkAreas::Get().Current();
  for (const char* name : {"A", "B", "C"}) {
    data::DBAPP();
    w.Put("CLIENTE", std::string(name));
    w.Put("CODICE", std::string(name));
    data::DBCOMMIT();
    data::DBUNLOCK();
  }
  w.GoTop();
  WorkAreas::Get().Select(1);
  field_ = "CLIENTE";
  Make(area, 6);
  // A change of the code only, not yet written: it moves the record in the
  // other order, not in the browse's.
  WorkAreas::Get().Select(area);
  data::DBLOCK(true);
  w.Put("CODICE", std::string("Z"));
  WorkAreas::Get().Select(1);

  // What another workstation reads of record 1 now.
  auto codeOnDisk = [](storage::Table& t) {
    t.Go(1);
    return Trim(t.GetText(t.FieldIndex("CODICE")));
  };
  ASSERT_EQ(codeOnDisk(*storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, true)), "A")
      << "the change is still pending";

  data::testing::OtherWorkstation other(
      [&](data::testing::OtherWorkstation::Self& me) {
        ScriptedUi ui;
        ScopedUi scoped(ui);
        data::DBOPEN(true, "PRATICHE");
        data::ORDADD("PRACLI");
        data::ORDADD("PRACOD");
        WorkArea& mine = WorkAreas::Get().Current();
        mine.GoBottom();
        auto raw = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, true);
        // Reading the code order, as a repaint of a list in that order does,
        // while a change of the client is written.
        storage::Index::ReadLock reading(*mine.IndexAt(2));
        me.Holding();
        // The repaint writes the record before it takes any lock of an
        // order: once the new code is on disk, the repaint is under way, and
        // it cannot end while this read lock stands.
        if (!data::testing::Within(std::chrono::seconds(5), [&] { return codeOnDisk(*raw) == "Z"; }))
          throw std::runtime_error("the repaint never wrote the pending change");
        data::DBLOCK(true);
        mine.Put("CLIENTE", std::string("D"));
        mine.table().Flush();
      },
      std::chrono::seconds(5));  // a deadlock ends when the other workstation gives up
  ASSERT_TRUE(other.Holds());
  browse_->repaint();
  EXPECT_TRUE(other.Finished()) << "the two workstations waited on each other";
}

TEST_F(BrowseTest, ClicksOnRowsBelowTheLastRecordAndOnHeadings) {
  TWBrowse* b = Make(OpenProdes(3), 8);
  int actions = 0, clicks = 0;
  b->bLClicked = [&](const BrowseClick& c) {
    ++clicks;
    EXPECT_EQ(c.row, 2);
    EXPECT_EQ(c.column, 1);
  };
  other_->setFocus();

  // Below the last record: only the focus.
  QTest::mouseClick(b, Qt::LeftButton, {}, At(6, 1));
  EXPECT_TRUE(b->hasFocus());
  EXPECT_EQ(Current(), Name(1));
  EXPECT_EQ(changes_ + clicks, 0);

  // A heading without an action: only the focus.
  other_->setFocus();
  const QPoint heading = b->ClientOrigin() + QPoint(20, b->RowHeight() / 2);
  QTest::mouseClick(b, Qt::LeftButton, {}, heading);
  EXPECT_TRUE(b->hasFocus());
  EXPECT_EQ(Current(), Name(1));
  EXPECT_EQ(changes_ + clicks, 0);

  // With an action, the heading runs it.
  b->aActions = {[&](TWBrowse&, const QPoint&) { ++actions; }};
  QTest::mouseClick(b, Qt::LeftButton, {}, heading);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(changes_ + clicks, 0);

  // A record row becomes current.
  QTest::mouseClick(b, Qt::LeftButton, {}, At(2, 1));
  EXPECT_EQ(Current(), Name(2));
  EXPECT_EQ(b->Position(), 2);
  EXPECT_EQ(HighlightedRow(), 2);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(clicks, 1);
}

TEST_F(BrowseTest, EnterAndDoubleClickRunTheActionOnTheRowUnderIt) {
  TWBrowse* b = Make(OpenProdes(4), 8);
  std::vector<std::string> opened;
  b->bLDblClick = [&](const BrowseClick&) { opened.push_back(Current()); };
  QTest::keyClick(b, Qt::Key_Down);
  QTest::keyClick(b, Qt::Key_Return);
  QTest::mouseDClick(b, Qt::LeftButton, {}, At(4, 1));
  QTest::mouseDClick(b, Qt::LeftButton, {}, At(7, 1));  // below the last: nothing
  EXPECT_EQ(opened, (std::vector<std::string>{Name(2), Name(4)}));
}

TEST_F(BrowseTest, WheelMovesOneRowPerMessage) {
  TWBrowse* b = Make(OpenProdes(10), 5);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(At(1, 1)), QPointF(b->mapToGlobal(At(1, 1))), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b, &e);
  };
  wheel(-120);
  wheel(-240);
  EXPECT_EQ(Current(), Name(3));
  wheel(120);
  EXPECT_EQ(Current(), Name(2));
}

TEST_F(BrowseTest, TypedCharactersSearchAndNavigationStartsANewSearch) {
  TWBrowse* b = Make(OpenProdes(30), 8);
  b->bKeyChar = [b](int code) { b->KeySearch(code); };
  QTest::keyClicks(b, "r02");
  EXPECT_EQ(Current(), Name(20));
  EXPECT_EQ(b->Position(), 20);
  EXPECT_EQ(HighlightedRow(), b->nRowPos());
  EXPECT_EQ(data::KeySearchBuffer(), "R02");
  QTest::keyClick(b, Qt::Key_Down);
  EXPECT_EQ(data::KeySearchBuffer(), "");
  EXPECT_EQ(WorkAreas::Get().selected(), 1);
}

// Cells: right-aligned and centred texts are trimmed, left-aligned ones
// keep their leading blanks. Measured by where the ink lies in the cell.
TEST_F(BrowseTest, JustificationTrimsOnlyAlignedCells) {
  struct Case {
    Justify justify;
    QString value;
    QString ink;  // the text whose width the ink must match
  } cases[] = {{Justify::kRight, "   42   ", "42"}, {Justify::kCenter, "  x     ", "x"}, {Justify::kLeft, "   42", "   42"}};
  TWBrowse* b = Make(OpenProdes(1), 3, {"A"}, {120});
  const QFontMetrics fm(b->font());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    b->aJustify = {c.justify};
    b->bLine = [&] { return BrowseLine{c.value}; };
    b->clearFocus();
    const QImage img = b->grab().toImage();
    const QRect cell = b->CellRect(1, 1).translated(b->ClientOrigin());
    int first = -1, last = -1;
    for (int x = cell.left(); x < cell.right() - 1; ++x) {
      for (int y = cell.top(); y < cell.bottom(); ++y) {
        const QColor p = img.pixelColor(x, y);
        if (p.lightness() > 170) {  // light text on the grey row
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    ASSERT_GE(first, 0);
    const QRect inner = cell.adjusted(1, 0, -3, 0);
    const int start = inner.left() + fm.horizontalAdvance(c.ink) - fm.horizontalAdvance(c.ink.trimmed());
    switch (c.justify) {
      case Justify::kRight: EXPECT_NEAR(last, inner.right(), 2); break;
      case Justify::kCenter: EXPECT_NEAR((first + last) / 2.0, inner.center().x(), 2.5); break;
      case Justify::kLeft: EXPECT_NEAR(first, start, 2); break;
    }
  }
}

TEST_F(BrowseTest, ColumnWidthsFillersAndHiddenColumns) {
  struct Case {
    QStringList headers;
    std::vector<int> sizes;
    std::vector<QRect> cells;  // row 1, columns 1.. (empty: hidden; width -1: the rest)
  } cases[] = {
      // A last width of 0 with a heading fills the rest.
      {{"A", "B"}, {100, 0}, {QRect(0, 0, 100, 0), QRect(100, 0, -1, 0)}},
      // An empty trailing heading of width 0 is a filler: dropped.
      {{"A", "B", ""}, {100, 60, 0}, {QRect(0, 0, 100, 0), QRect(100, 0, 60, 0), QRect()}},
      // Widths 0 and 1 hide a column that is not last.
      {{"A", "B", "C"}, {1, 0, 50}, {QRect(), QRect(), QRect(0, 0, 50, 0)}},
  };
  for (const Case& c : cases) {
    TWBrowse* b = Make(OpenProdes(0), 3, c.headers, c.sizes);
    for (size_t i = 0; i < c.cells.size(); ++i) {
      SCOPED_TRACE(i);
      const QRect r = b->CellRect(1, int(i) + 1);
      EXPECT_EQ(r.isNull(), c.cells[i].isNull());
      if (!r.isNull()) {
        EXPECT_EQ(r.left(), c.cells[i].left());
        EXPECT_EQ(r.width(), c.cells[i].width() < 0 ? b->DataWidth() - r.left() : c.cells[i].width());
      }
    }
    Reset();
  }
}

TEST_F(BrowseTest, LosingTheFocusTurnsTheRowGrey) {
  TWBrowse* b = Make(OpenProdes(5), 6);
  QTest::keyClick(b, Qt::Key_Down);
  const QColor highlight = gui::SysColor(13);
  ASSERT_NE(highlight, QColor(128, 128, 128));
  EXPECT_EQ(Pixel(2), highlight);
  other_->setFocus();
  EXPECT_EQ(Pixel(2), QColor(128, 128, 128));
  EXPECT_EQ(Pixel(1), b->nClrPane);
  b->setFocus();
  EXPECT_EQ(Pixel(2), highlight);
}

// The header band: the two gradient bands, top to bottom.
TEST_F(BrowseTest, HeaderGradient) {
  TWBrowse* b = Make(OpenProdes(1), 3, {"A"}, {50});
  const QImage img = b->grab().toImage();
  const int x = b->ClientOrigin().x() + 100;  // right of the only heading's frame
  const int top = b->ClientOrigin().y(), h = b->RowHeight();
  EXPECT_EQ(img.pixelColor(x, top), QColor(254, 254, 255));
  EXPECT_EQ(img.pixelColor(x, top + h / 2), QColor(212, 219, 237));
  const QColor bottom = img.pixelColor(x, top + h - 1);
  EXPECT_NEAR(bottom.red(), 222, 2);
  EXPECT_NEAR(bottom.blue(), 244, 2);
}

// A thumb drag in a scoped list lands on the key with the thumb's number
// within the scope.
TEST_F(BrowseTest, ThumbDragInAScopedListLandsOnThatKey) {
  CreateIndexedTable("PROPRE");
  WorkAreas::Get().Select(1);
  data::DBOPEN(true, "PROPRE");
  data::ORDADD("PROPRE");
  const int area = WorkAreas::Get().selected();
  WorkArea& w = WorkAreas::Get().Current();
  for (const char* proc : {"A", "B", "C"}) {
    for (int i = 1; i <= (proc[0] == 'B' ? 60 : 7); ++i) {
      data::DBAPP();
      w.Put("PROCEDURA", std::string(proc));
      w.Put("INCOMBENTE", std::string(proc) + Name(i));
      data::DBCOMMIT();
      data::DBUNLOCK();
    }
  }
  w.SetScope("B", "B");
  w.GoTop();
  WorkAreas::Get().Select(1);

  field_ = "INCOMBENTE";
  TWBrowse* b = Make(area, 8);
  QScrollBar* bar = b->VScroll();
  ASSERT_EQ(bar->maximum(), 60);

  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = Qt::Vertical;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.subControls = QStyle::SC_All;
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
  const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, bar);
  const QPoint middle(thumb.center().x(), groove.center().y());
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
  QMouseEvent drag(QEvent::MouseMove, QPointF(middle), QPointF(bar->mapToGlobal(middle)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(bar, &drag);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, middle);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{});

  const int p = bar->value();
  EXPECT_GT(p, 20);
  EXPECT_LT(p, 40);
  EXPECT_EQ(b->Position(), p);
  const std::string expected = "B" + Name(p);
  EXPECT_EQ(Current(), expected);
  const std::vector<std::string> screen = Screen();
  ASSERT_EQ(screen.size(), 8u);
  EXPECT_EQ(screen[size_t(b->nRowPos() - 1)], expected);
  EXPECT_EQ(HighlightedRow(), b->nRowPos());
}

// EDCOL: the popup over the current cell, driven like a user would.
TEST_F(BrowseTest, EdcolAppendsEditsAndCancels) {
  struct Case {
    bool append;
    const char* typed;  // nullptr: cancel with the button
    bool result;
    int added;
    std::string stored;  // the current record's text afterwards
  } cases[] = {
      {true, nullptr, false, 0, Name(1)},
      {true, "ZZ NEW", true, 1, "ZZ NEW"},
      {false, "ZZ OLD", true, 0, "ZZ OLD"},
      {false, nullptr, false, 0, Name(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.append ? "append " : "edit ") + (c.typed ? c.typed : "cancel"));
    TWBrowse* b = Make(OpenProdes(3), 6);
    const int64_t before = b->LogicLen();
    ui_.Answer(kAnswerYes);  // "Annullo le modifiche?" when cancelling a change
    testing::WhenModal([&](QWidget* popup) {
      auto* field = popup->findChild<TGet*>();
      ASSERT_NE(field, nullptr);
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Delete);
      QTest::keyClicks(field, "Q");
      QPushButton* cancel = nullptr;
      for (QPushButton* button : popup->findChildren<QPushButton*>()) {
        if (button->toolTip() == "Annulla") cancel = button;
      }
      ASSERT_NE(cancel, nullptr);
      if (c.typed) {
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
      } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
      }
    });
    EXPECT_EQ(EDCOL(*b, c.append), c.result);
    EXPECT_EQ(b->LogicLen(), before + c.added);
    EXPECT_EQ(TrimRight(Current()), c.stored);
    EXPECT_EQ(WorkAreas::Get().selected(), 1);
    Reset();
  }
}

TEST_F(BrowseTest, EditColumnRefusesAnInvalidValueAndLiesOverTheCell) {
  TWBrowse* b = Make(OpenProdes(2), 6, {"A", "B"}, {100, 0});
  QTest::keyClick(b, Qt::Key_Down);
  QRect placed;
  testing::WhenModal([&](QWidget* popup) {
    placed = QRect(b->mapFromGlobal(popup->pos()), popup->size());
    auto* field = popup->findChild<TGet*>();
    QTest::keyClick(field, Qt::Key_Return);  // empty: refused
    QTest::keyClicks(field, "ok");
    QTest::keyClick(field, Qt::Key_Return);
  });
  const std::optional<Value> v =
      b->EditColumn(std::string(5, ' '), "", [](TGet& g) { return !Trim(Utf8ToCp1252(g.text().toStdString())).empty(); }, false, 2);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(TrimRight(std::get<std::string>(*v)), "ok");
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Campo non valido."});
  const QRect cell = b->CellRect(2, 2).translated(b->ClientOrigin());
  EXPECT_EQ(placed.topLeft(), cell.topLeft());
  EXPECT_EQ(placed.width(), cell.width() - 1);
}

TEST_F(BrowseTest, RefreshAllShowsChangedValuesOnly) {
  DialogTemplate t;
  t.name = "T";
  t.size = QSize(100, 40);
  t.controls = {{101, "edit", "", QRect(5, 5, 40, 12), {}}, {102, "edit", "", QRect(5, 20, 40, 12), {}}};
  TDialog dlg(t, nullptr);
  std::string a = "ONE", bText = "TWO";
  TGet* ga = dlg.Redefine(101, Bind(a));
  TGet* gb = dlg.Redefine(102, Bind(bText));
  ga->Refresh();
  gb->Refresh();
  gb->setCursorPosition(1);
  a = "UNO";
  REFRESHALL(dlg);
  EXPECT_EQ(ga->text(), "UNO");
  EXPECT_EQ(gb->text(), "TWO");
  EXPECT_EQ(gb->cursorPosition(), 1) << "an unchanged field is left alone";
}

}  // namespace
}  // namespace torv::toolkit
