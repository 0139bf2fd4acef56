/*
 * The list control's behaviour: it takes over a dialog placeholder, sizes its rows, and reads the
 * table of its own work area through data::Protected with that area selected. Three pieces of
 * state move together: pos_ (the current key number, mirrored by the scroll bar), count_ (the last
 * known key count) and rowPos_ (the highlighted screen row). Every move, key, click and wheel
 * handler runs through SafeRun, so an error break marks the browse broken and ends its screen.
 * Painting walks the work area from the top screen row and always returns to the current record.
 * Initiate runs once, at the first show at the latest, before the first stabilize.
 */
#include "toolkit/wbrowse.h"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "data/dbaccess.h"
#include "data/workarea.h"
#include "storage/error.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "util/gui/sysbgcolor.h"

namespace torv::toolkit {

namespace {

// The sunken frame around the client area, and the scroll bar inside it:
// together the 21 pixels the column widths leave at the right.
constexpr int kFrame = 2;
constexpr int kScrollWidth = 17;
// Equals kScrollWidth plus both frame sides: 17 + 2 * 2 = 21.
constexpr int kReserved = 21;

}  // namespace

// The browse takes the placeholder's parent, name, geometry and tab slot (placed just after it, so
// the hidden placeholder drops out of the chain). The placeholder's name is cleared, so only the
// browse carries it, and its deletion is deferred.
TWBrowse* TWBrowse::ReDefine(int id, TDialog& dialog, std::function<BrowseLine()> bLine,
                             QStringList aHeaders, std::vector<int> aColSizes, int area) {
  QWidget* place = dialog.Control(id);
  if (!place) return nullptr;
  auto* b = new TWBrowse(place->parentWidget(), area);
  b->setObjectName(place->objectName());
  b->setGeometry(place->geometry());
  QWidget::setTabOrder(place, b);
  place->hide();
  place->setObjectName(QString());
  place->deleteLater();
  b->bLine = std::move(bLine);
  b->aHeaders = std::move(aHeaders);
  // With no widths, the constructor's {0} stays: one column filling the data width.
  if (!aColSizes.empty()) b->aColSizes = std::move(aColSizes);
  return b;
}

TWBrowse::TWBrowse(QWidget* parent, int area)
    : QWidget(parent), area_(area > 0 ? area : data::WorkAreas::Get().selected()) {
  QFont f("Segoe UI");
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(13);
  setFont(f);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  aColSizes = {0};
  nClrText = gui::SysColor(8);
  nClrPane = gui::SysColor(5);
  nClrForeHead = gui::SysColor(18);
  nClrForeFocus = gui::SysColor(14);
  nClrBackFocus = gui::SysColor(13);
  bKeyDown = [this](QKeyEvent& e) { return DefaultKeyDown(e); };

  vscroll_ = new QScrollBar(Qt::Vertical, this);
  vscroll_->setFocusPolicy(Qt::NoFocus);
  // Range 1..1 until the first SetRange; the bar's minimum is always 1, even for an empty source.
  vscroll_->setRange(1, 1);
  vscroll_->setPageStep(1);  // a thumb of fixed size: no page proportion
  connect(vscroll_, &QAbstractSlider::actionTriggered, this, [this](int action) { ScrollAction(action); });
  PlaceScrollBar();
  data::KEYSEARCH();
}

TWBrowse::~TWBrowse() = default;

data::WorkArea& TWBrowse::workArea() const { return data::WorkAreas::Get().Area(area_); }

// --- Geometry ------------------------------------------------------------

int TWBrowse::RowHeight() const { return QFontMetrics(font()).height() + 1; }
int TWBrowse::HeaderHeight() const { return aHeaders.isEmpty() ? 0 : RowHeight(); }
int TWBrowse::ClientHeight() const { return std::max(0, height() - 2 * kFrame); }
int TWBrowse::DataWidth() const { return std::max(0, width() - kReserved); }

int TWBrowse::nRowCount() const {
  // The header band costs one pixel more than a row. Example: row height 17, control height 200:
  // client 196, minus 18 for the header, 178 / 17 = 10 rows.
  const int header = aHeaders.isEmpty() ? 0 : RowHeight() + 1;
  return std::max(0, (ClientHeight() - header) / RowHeight());
}

int TWBrowse::RowAt(int y) const {
  if (y < 0) return -1;
  // y is in client pixels. Without a header, row 1 starts at y 0, hence the +1. Example with row
  // height 17: y 20 is row 1 with a header and row 2 without.
  return y / RowHeight() + (aHeaders.isEmpty() ? 1 : 0);
}

int TWBrowse::RowTop(int row) const { return HeaderHeight() + (row - 1) * RowHeight(); }

ColumnLayout TWBrowse::Layout() const { return ColumnLayout(aColSizes, DataWidth()); }

std::vector<TWBrowse::Column> TWBrowse::VisibleColumns() const { return Layout().columns(); }

int TWBrowse::nAtCol(int x) const { return Layout().ColumnAt(x); }

QRect TWBrowse::CellRect(int row, int column) const { return Layout().CellRect(column, RowTop(row), RowHeight()); }

QPoint TWBrowse::ClientOrigin() const { return QPoint(kFrame, kFrame); }

Justify TWBrowse::JustifyOf(int index) const { return ColumnJustify(aJustify, index); }

void TWBrowse::PlaceScrollBar() {
  vscroll_->setGeometry(width() - kFrame - kScrollWidth, kFrame, kScrollWidth, ClientHeight());
}

// --- Record source -----------------------------------------------------

int64_t TWBrowse::LogicLen() {
  // An unused area answers 0 without touching the source.
  if (!workArea().Used()) return 0;
  int64_t n = 0;
  data::Protected([&] {
    data::AreaSelection select(area_);
    n = int64_t(workArea().KeyCount());
  });
  return n;
}

int64_t TWBrowse::Skip(int64_t n) {
  if (n == 0 || !workArea().Used()) return 0;
  int64_t moved = 0;
  data::Protected([&] {
    data::AreaSelection select(area_);
    data::WorkArea& w = workArea();
    // The move is measured by key numbers, not by what was asked for. Example: at key 98 of 100,
    // Skip(5) reaches end of file, GoBottom returns to key 100, and the result is 2.
    const int64_t before = int64_t(w.KeyNo());
    w.Skip(n);
    if (w.Eof()) w.GoBottom();
    moved = int64_t(w.KeyNo()) - before;
  });
  return moved;
}

void TWBrowse::SourceGoTop() {
  data::Protected([&] {
    data::AreaSelection select(area_);
    workArea().GoTop();
  });
}

void TWBrowse::SourceGoBottom() {
  data::Protected([&] {
    data::AreaSelection select(area_);
    workArea().GoBottom();
  });
}

void TWBrowse::SetRange(int64_t count) {
  count_ = count;
  // settingScroll_ makes ScrollAction ignore any bar action signalled during our own update.
  settingScroll_ = true;
  vscroll_->setRange(1, int(std::clamp<int64_t>(count, 1, INT32_MAX)));
  settingScroll_ = false;
}

void TWBrowse::SetPos(int64_t pos) {
  // pos_ stays in 0..count_. The bar value is clamped to at least 1 and to the int range of
  // QScrollBar, and the slider is put back on that value.
  pos_ = std::clamp<int64_t>(pos, 0, count_);
  settingScroll_ = true;
  vscroll_->setValue(int(std::clamp<int64_t>(pos_, 1, INT32_MAX)));
  vscroll_->setSliderPosition(vscroll_->value());
  settingScroll_ = false;
}

// --- Lifecycle -----------------------------------------------------------

void TWBrowse::Initiate() {
  if (initiated_) return;
  initiated_ = true;
  // An empty trailing filler keeps the real last column at its width.
  if (aColSizes.size() > 1 && aColSizes.back() == 0 && int(aColSizes.size()) <= aHeaders.size() &&
      aHeaders[int(aColSizes.size()) - 1].isEmpty()) {
    aColSizes.pop_back();
  }
  // Whole rows only: a remainder of 4 pixels or more gains a row, a smaller
  // one is cut off.
  const int h = RowHeight();
  const int header = aHeaders.isEmpty() ? 0 : h + 1;
  int rows = nRowCount();
  int wanted = h * rows + header + 2 * kFrame;
  if (wanted - height() >= 4 && rows > 1) --rows;
  // Example: row height 17, header 18, frame 4, height 200: 10 rows need 192 pixels. The 8 left
  // over are 4 or more, so 11 rows and a height of 209.
  if (height() - wanted >= 4) ++rows;
  wanted = h * rows + header + 2 * kFrame;
  resize(width() + 2, wanted);
  Stabilize(false);
}

void TWBrowse::showEvent(QShowEvent* e) {
  Initiate();
  QWidget::showEvent(e);
}

void TWBrowse::resizeEvent(QResizeEvent* e) {
  PlaceScrollBar();
  // A shrunk control keeps the highlight within the rows that still fit.
  rowPos_ = std::clamp(rowPos_, 1, std::max(1, nRowCount()));
  QWidget::resizeEvent(e);
}

void TWBrowse::Stabilize(bool setFocus) {
  if (!workArea().Used() || !vscroll_) return;
  SafeRun([&] {
    int64_t pos = 0;
    data::Protected([&] {
      data::AreaSelection select(area_);
      data::WorkArea& w = workArea();
      data::OrderReadLock lock(w);
      SetRange(int64_t(w.KeyCount()));
      // A current record deleted meanwhile is left for the next one; at end of file, the last
      // record.
      if (w.Deleted()) w.Skip(1);
      if (w.Eof()) w.GoBottom();
      pos = int64_t(w.KeyNo());
    });
    SetPos(pos);
    KeepOnScreen();
    update();
    Changed();
    if (setFocus) this->setFocus();
  });
}

// The row of the current record: where it was, unless that would leave it
// off screen or rows empty at the bottom.
void TWBrowse::KeepOnScreen() {
  const int rows = std::max(1, nRowCount());
  if (count_ == 0) {
    rowPos_ = 1;
  } else if (rowPos_ > pos_) {
    rowPos_ = int(pos_);
  } else if (count_ < rows) {
    rowPos_ = int(pos_);
  } else if (rows - rowPos_ > count_ - pos_) {
    rowPos_ = int(rows - (count_ - pos_));
  }
  rowPos_ = std::clamp(rowPos_, 1, rows);
}

void STABILIZE(TWBrowse* browse, bool setFocus) {
  if (browse) browse->Stabilize(setFocus);
}

void TWBrowse::Changed() {
  if (bChange) bChange();
  emit changed();
}

// Event handlers are the outermost callers: an error break stops here (its
// message has been shown) and the list screen ends, since its table can no
// longer be trusted.
void TWBrowse::SafeRun(const std::function<void()>& work) {
  // When Recover reports failure, the browse stops for good. The repaint then shows only the
  // header and pane, and the screen is ended.
  if (broken_ || Recover(work)) return;
  broken_ = true;
  update();
  EndScreen(this);
}

// The error a repaint met, reported as any other once the paint is over: a
// modal box in the middle of painting would run the event loop inside it.
void TWBrowse::ReportPaintError() {
  if (!paintError_) return;
  // The error is copied and cleared before rethrowing, so it is reported once, inside Protected,
  // like an error met in a move.
  const storage::StorageError error = *paintError_;
  paintError_.reset();
  SafeRun([&] { data::Protected([&] { throw error; }); });
}

// --- Painting ------------------------------------------------------------

// A repaint never moves the work area off its record: a screen may be
// acting on it right now (an editor or a question open over the list reads
// the record first and writes it on confirmation). Only the position and
// the row are derived again; a record deleted elsewhere stays current,
// unshown, until the screen stabilizes. At end of file the last record
// becomes current.
void TWBrowse::Recount() {
  data::WorkArea& w = workArea();
  const int64_t count = int64_t(w.KeyCount());
  // Nothing changes while the count is the same as at the last look.
  if (count == count_) return;
  SetRange(count);
  if (w.Eof()) {
    if (count > 0) w.GoBottom();
    SetPos(count);
    // At end of file the last record is current, at the lowest row the count allows (at least 1).
    rowPos_ = int(std::max<int64_t>(1, std::min<int64_t>(count, nRowCount())));
  } else {
    // A record without a key (deleted elsewhere) keeps the place it had.
    const int64_t at = int64_t(w.KeyNo());
    // A keyless record keeps the old position, clamped to 1..count (0 when empty). Example: pos
    // 50, count dropping to 40: pos 40.
    SetPos(at > 0 ? at : std::clamp<int64_t>(pos_, std::min<int64_t>(count, 1), count));
    KeepOnScreen();
  }
  update();  // the whole control, not only the region being painted
}

void TWBrowse::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // The sunken frame.
  const QRect outer = rect();
  // Two outer and two inner lines, top-left in one colour and bottom-right in another, draw the
  // sunken frame.
  p.setPen(gui::SysColor(16));
  p.drawLine(outer.topLeft(), outer.topRight());
  p.drawLine(outer.topLeft(), outer.bottomLeft());
  p.setPen(gui::SysColor(20));
  p.drawLine(outer.bottomLeft(), outer.bottomRight());
  p.drawLine(outer.topRight(), outer.bottomRight());
  p.setPen(gui::SysColor(21));
  p.drawLine(1, 1, outer.right() - 1, 1);
  p.drawLine(1, 1, 1, outer.bottom() - 1);
  p.setPen(gui::SysColor(15));
  p.drawLine(1, outer.bottom() - 1, outer.right() - 1, outer.bottom() - 1);
  p.drawLine(outer.right() - 1, 1, outer.right() - 1, outer.bottom() - 1);

  p.translate(ClientOrigin());
  // The width excludes both frame sides and the scroll bar: the same 21 pixels as DataWidth.
  const QRect client(0, 0, width() - 2 * kFrame - kScrollWidth, ClientHeight());
  p.setClipRect(client);
  p.fillRect(client, nClrPane);
  if (!aHeaders.isEmpty()) DrawHeader(p);
  // Without a line source, after a break, or with an error pending, only the pane and header are
  // drawn.
  if (!bLine || broken_ || paintError_ || !workArea().Used()) return;
  // The painter is already translated, so the dirty rectangle is moved into client pixels too.
  const QRect dirty = e->rect().translated(-ClientOrigin());
  try {
    data::AreaSelection select(area_);
    data::WorkArea& w = workArea();
    data::OrderReadLock lock(w);
    Recount();
    if (count_ == 0 || w.Eof()) return;
    DrawRows(p, dirty);
  } catch (const storage::StorageError& error) {
    paintError_ = error;
    // Queued, so that the report's message box opens after the paint has finished.
    QMetaObject::invokeMethod(this, [this] { ReportPaintError(); }, Qt::QueuedConnection);
  }
}

// Walks the source from the first screen row down to the last row that
// needs painting and back to the current record. Raw order steps: the key
// numbers are not needed here.
void TWBrowse::DrawRows(QPainter& p, const QRect& dirty) {
  data::WorkArea& w = workArea();
  const uint32_t current = w.Recno();
  const int rows = nRowCount();
  // The walk steps back to the record of screen row 1. If fewer records exist above, the highlight
  // rises to match. Example: row 5 but only 2 steps possible: row 3.
  const int back = int(-w.Skip(-(rowPos_ - 1)));
  if (back != rowPos_ - 1) rowPos_ = back + 1;  // records vanished above
  const bool focused = hasFocus();
  for (int row = 1; row <= rows; ++row) {
    const QRect line(0, RowTop(row), DataWidth(), RowHeight());
    // bLine runs only for rows touching the dirty rectangle, but the source still steps through
    // every row above them.
    if (line.intersects(dirty)) DrawRow(p, row, bLine(), row == rowPos_, focused);
    if (row == rows || RowTop(row + 1) > dirty.bottom()) break;
    w.Skip(1);
    if (w.Eof()) break;
  }
  // The work area returns to the record it stood on before the walk.
  w.GoTo(current);
}

void TWBrowse::DrawHeader(QPainter& p) {
  const QRect band(0, 0, width() - 2 * kFrame - kScrollWidth, RowHeight());
  Layout().DrawHeader(p, band, aHeaders, aJustify, nColOrder, nClrForeHead, font());
}

void TWBrowse::DrawRow(QPainter& p, int row, const BrowseLine& line, bool selected, bool focused) {
  RowLook look{bClrText ? bClrText(row) : nClrText, bClrPane ? bClrPane(row) : nClrPane, selected, lCellLines};
  if (selected) {
    look.text = nClrForeFocus;
    // An unfocused highlight keeps the focus text colour on grey.
    look.pane = focused ? nClrBackFocus : QColor(128, 128, 128);
  }
  Layout().DrawRow(p, RowTop(row), RowHeight(), line, aJustify, look, font());
}

void TWBrowse::RepaintRow(int row) {
  // Row rectangles are in client pixels, so the frame offset is added for update.
  update(QRect(ClientOrigin() + QPoint(0, RowTop(row)), QSize(DataWidth(), RowHeight())));
}

QRect TWBrowse::DataRect() const {
  return QRect(ClientOrigin() + QPoint(0, HeaderHeight()), QSize(DataWidth(), RowHeight() * nRowCount()));
}

// --- Moves -----------------------------------------------------------------

bool TWBrowse::Ready() const { return !broken_ && workArea().Used() && count_ > 0; }

void TWBrowse::GoUp() {
  // The source moves first; when it does not move, pos_ and the highlight stay as they were.
  if (!Ready() || pos_ <= 1) return;
  if (Skip(-1) == 0) return;
  SetPos(pos_ - 1);
  // Repainting the old row removes its highlight; the new row is repainted below.
  RepaintRow(rowPos_);
  if (--rowPos_ < 1) {
    rowPos_ = 1;
    // Past the top, the rows already drawn are shifted down one row, so only row 1 needs painting.
    scroll(0, RowHeight(), DataRect());
  }
  RepaintRow(rowPos_);
  Changed();
}

void TWBrowse::GoDown() {
  if (!Ready() || pos_ >= count_) return;
  if (Skip(1) == 0) return;
  SetPos(pos_ + 1);
  RepaintRow(rowPos_);
  if (++rowPos_ > nRowCount()) {
    rowPos_ = std::max(1, nRowCount());
    scroll(0, -RowHeight(), DataRect());
  }
  RepaintRow(rowPos_);
  Changed();
}

void TWBrowse::PageUp() {
  if (!Ready()) return;
  const int n = std::max(1, nRowCount());
  const int64_t moved = -Skip(-n);
  if (moved == 0) return;
  // A short move means the top was reached. Example: pos 7, 10 rows: 6 moved, so pos 1, row 1.
  if (moved < n) {
    SetPos(1);
    rowPos_ = 1;
  } else {
    SetPos(pos_ - n);
    // Otherwise the row is kept, unless fewer records now lie above it. Example: pos 15, row 8:
    // pos 5, row 5.
    rowPos_ = int(std::min<int64_t>(rowPos_, pos_));
  }
  update();
  Changed();
}

void TWBrowse::PageDown() {
  if (!Ready()) return;
  const int n = std::max(1, nRowCount());
  const int64_t moved = Skip(n);
  if (moved == 0) return;
  if (moved < n) {
    SetPos(pos_ + moved);
    // Example: 100 keys, 10 rows, pos 95: 5 moved, so pos 100 on row 10.
    rowPos_ = int(std::min<int64_t>(count_, n));
  } else {
    SetPos(pos_ + n);
    if (n - rowPos_ > count_ - pos_) rowPos_ = int(n - (count_ - pos_));  // no empty rows at the bottom
  }
  update();
  Changed();
}

void TWBrowse::GoTop() {
  // A failed step back shows the source is already at the top; nothing is done then.
  if (!Ready() || Skip(-1) == 0) return;
  SourceGoTop();
  SetPos(1);
  rowPos_ = 1;
  update();
  Changed();
}

void TWBrowse::GoBottom() {
  if (!Ready() || Skip(1) == 0) return;
  SourceGoBottom();
  SetPos(count_);
  rowPos_ = int(std::min<int64_t>(count_, std::max(1, nRowCount())));
  update();
  Changed();
}

void TWBrowse::ThumbTo(int p) {
  if (!Ready()) return;
  data::Protected([&] {
    data::AreaSelection select(area_);
    // A key number that cannot be reached leaves the source at its last record.
    if (!workArea().GoToKeyNo(uint64_t(std::clamp<int64_t>(p, 1, count_)))) workArea().GoBottom();
  });
  SetPos(p);
  const int rows = std::max(1, nRowCount());
  if (rowPos_ > pos_ || count_ <= rows) {
    rowPos_ = int(pos_);
  } else if (rows - rowPos_ > count_ - pos_) {
    rowPos_ = int(rows - (count_ - pos_));
  }
  update();
  Changed();
}

void TWBrowse::ScrollAction(int action) {
  if (settingScroll_) return;
  // The bar never moves by itself: its value is always the key number.
  const int requested = vscroll_->sliderPosition();
  SetPos(pos_);
  SafeRun([&] {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: GoUp(); break;
      case QAbstractSlider::SliderSingleStepAdd: GoDown(); break;
      case QAbstractSlider::SliderPageStepSub: PageUp(); break;
      case QAbstractSlider::SliderPageStepAdd: PageDown(); break;
      case QAbstractSlider::SliderMove: ThumbTo(requested); break;
      default: break;  // thumb release, to top, to bottom: nothing more
    }
  });
}

void TWBrowse::KeySearch(int keyCode) {
  SafeRun([&] {
    data::Protected([&] {
      data::AreaSelection select(area_);
      // KEYSEARCH is given Stabilize, so the browse follows the record found.
      data::KEYSEARCH([this] { Stabilize(false); }, keyCode);
    });
  });
}

// --- Focus, keys, mouse ------------------------------------------------------

void TWBrowse::focusInEvent(QFocusEvent* e) {
  // The highlight's colour depends on the focus, so that row is repainted.
  RepaintRow(rowPos_);
  QWidget::focusInEvent(e);
}

void TWBrowse::focusOutEvent(QFocusEvent* e) {
  RepaintRow(rowPos_);
  QWidget::focusOutEvent(e);
}

bool TWBrowse::DefaultKeyDown(QKeyEvent& e) {
  if (e.key() != Qt::Key_Return && e.key() != Qt::Key_Enter) return false;
  // Enter is always used up, even when no double-click hook is set.
  if (bLDblClick) bLDblClick(BrowseClick{QPoint(0, 0), Qt::NoModifier, 0, 0});
  return true;
}

void TWBrowse::keyPressEvent(QKeyEvent* e) {
  void (TWBrowse::*move)() = nullptr;
  switch (e->key()) {
    case Qt::Key_Home: move = &TWBrowse::GoTop; break;
    case Qt::Key_End: move = &TWBrowse::GoBottom; break;
    case Qt::Key_Up: move = &TWBrowse::GoUp; break;
    case Qt::Key_Down: move = &TWBrowse::GoDown; break;
    case Qt::Key_PageUp: move = &TWBrowse::PageUp; break;
    case Qt::Key_PageDown: move = &TWBrowse::PageDown; break;
    case Qt::Key_Left:
    case Qt::Key_Right: break;  // no horizontal scrolling in this program
    // Ignored, so Escape goes on to the owner dialog.
    case Qt::Key_Escape: e->ignore(); return;
    default: {
      SafeRun([&] {
        if (bKeyDown && bKeyDown(*e)) return;
        int code = 0;
        if (e->key() == Qt::Key_Backspace) {
          code = 8;
        } else if (e->text().size() == 1 && e->text()[0].unicode() >= 32 && e->text()[0].unicode() <= 126) {
          code = e->text()[0].unicode();
        }
        if (bKeyChar && code) {
          bKeyChar(code);
        } else {
          e->ignore();
        }
      });
      return;
    }
  }
  SafeRun([&] {
    if (move) (this->*move)();
  });
  // After each navigation key, KEYSEARCH with no arguments empties the search text, so a later
  // character starts a new search.
  data::KEYSEARCH();
}

BrowseClick TWBrowse::ClickAt(QMouseEvent* e) const {
  const QPoint pos = e->position().toPoint() - ClientOrigin();
  return BrowseClick{pos, e->modifiers(), RowAt(pos.y()), nAtCol(pos.x())};
}

void TWBrowse::MoveRow(int row) {
  // Row 0 (the header) and the current row move nothing. The highlight follows the records
  // actually moved, clamped to the rows on screen.
  if (row <= 0 || row == rowPos_) return;
  const int64_t moved = Skip(row - rowPos_);
  if (moved == 0) return;
  RepaintRow(rowPos_);
  SetPos(pos_ + moved);
  rowPos_ = std::clamp(int(rowPos_ + moved), 1, std::max(1, nRowCount()));
  RepaintRow(rowPos_);
  Changed();
}

void TWBrowse::Clicked(QMouseEvent* e, bool right) {
  setFocus(Qt::MouseFocusReason);
  const BrowseClick click = ClickAt(e);
  // Above the client area, below the last record, or outside every column: no effect. Header
  // clicks (row 0) pass.
  if (broken_ || click.row < 0 || click.row > count_ || click.column == 0) return;
  if (click.row > nRowCount()) return;
  SafeRun([&] {
    MoveRow(click.row);
    // A header click runs that column's action; the hooks below run only for record rows.
    if (click.row == 0 && !right) {
      const size_t i = size_t(click.column - 1);
      if (i < aActions.size() && aActions[i]) aActions[i](*this, click.pos);
    }
    const auto& hook = right ? bRClicked : bLClicked;
    if (click.row > 0 && hook) hook(click);
  });
}

void TWBrowse::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Clicked(e, false);
  if (e->button() == Qt::RightButton) Clicked(e, true);
}

void TWBrowse::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const BrowseClick click = ClickAt(e);
  // Unlike a single click, a double click on the header is ignored.
  if (broken_ || click.row < 1 || click.row > count_ || click.row > nRowCount() || click.column == 0) return;
  SafeRun([&] {
    MoveRow(click.row);  // normally done by the first click already
    if (bLDblClick) bLDblClick(click);
  });
}

void TWBrowse::wheelEvent(QWheelEvent* e) {
  // Turning the wheel forward moves up. With the middle button held it moves by pages, and a zero
  // delta does nothing.
  const bool forward = e->angleDelta().y() > 0;
  const bool page = e->buttons() & Qt::MiddleButton;
  SafeRun([&] {
    if (forward) {
      page ? PageUp() : GoUp();
    } else if (e->angleDelta().y() < 0) {
      page ? PageDown() : GoDown();
    }
  });
}

}  // namespace torv::toolkit
