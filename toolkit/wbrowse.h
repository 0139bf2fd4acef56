// TWBrowse: the list control of every list screen. A grid that shows the
// records of a table open in a work area, in its controlling order and
// within its scopes, one record per row, under an optional header band.
//
// Invariants:
// - the highlighted row (nRowPos) always shows the work area's current
//   record; every screen action works on the record under the highlight;
// - the vertical scroll bar's value is the current record's key number in
//   the order (1 .. KeyCount); positions come from the index, so a table of
//   a million records browses like one of ten;
// - only the rows on screen are read, while painting; there is no copy of
//   the table in memory;
// - every source operation runs in the browse's own work area and selects
//   the caller's area again afterwards, also when an error break passes.
//
// bLine and the colour hooks run while painting, with the browse's work area
// selected and positioned on the row's record: a screen reads its fields
// with data::WorkAreas::Get().Current().
//
// After changing the data a screen calls Stabilize(); a repaint alone also
// notices a changed record count (records added or deleted elsewhere), but
// never moves the work area off the record it stands on.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/error.h"
#include "toolkit/browse_columns.h"
#include "util/value.h"

class QPainter;
class QScrollBar;

namespace torv::data {
class WorkArea;
}

namespace torv::toolkit {

class TDialog;
class TGet;

// --- Browse -------------------------------------------------------------
// Where a mouse hook was triggered: the pointer in the browse's pixels, the
// keyboard modifiers, the screen row (0 = header band) and the column
// (1-based, 0 = none).
struct BrowseClick {
  QPoint pos;
  Qt::KeyboardModifiers modifiers;
  int row = 0;
  int column = 0;
};

class TWBrowse : public QWidget {
  Q_OBJECT

 public:
  // Replaces the "custom" control `id` of `dialog` (same place, size and tab
  // order) by a browse over the table of work area `area` (0: the selected
  // one). Font "Segoe UI" 13 px, default colours, one filling column unless
  // widths are given. Empties the incremental-search text. nullptr when the
  // dialog has no control `id`.
  static TWBrowse* ReDefine(int id, TDialog& dialog, std::function<BrowseLine()> bLine,
                            QStringList aHeaders = {}, std::vector<int> aColSizes = {},
                            int area = 0);

  // A browse placed directly in a window (`New`); set the geometry yourself.
  explicit TWBrowse(QWidget* parent = nullptr, int area = 0);
  ~TWBrowse() override;

  // --- Configuration: set before the browse is first shown ---------------
  std::function<BrowseLine()> bLine;
  // Column headings; empty: no header band.
  QStringList aHeaders;
  // Column widths in pixels. 0 or 1 hides a column, except a last width of
  // 0, which fills the rest of the width. A last column of width 0 whose
  // heading is "" is dropped when the browse starts: a filler that keeps the
  // real last column at its width.
  std::vector<int> aColSizes;
  // Per column; missing entries are left-aligned.
  std::vector<Justify> aJustify;
  // Per column: run when that heading is clicked (missing or empty: none).
  std::vector<std::function<void(TWBrowse&, const QPoint&)>> aActions;
  // Column whose heading carries the order mark (1-based, 0: none).
  int nColOrder = 0;
  bool lCellLines = true;

  QColor nClrText;       // system colour 8
  QColor nClrPane;       // system colour 5
  QColor nClrForeHead;   // system colour 18
  QColor nClrForeFocus;  // system colour 14
  QColor nClrBackFocus;  // system colour 13
  // Optional per-row colours (screen row, 1-based); they win over the fixed ones.
  std::function<QColor(int row)> bClrText, bClrPane;

  // --- Hooks -------------------------------------------------------------
  // After the current record changed by a move of the browse.
  std::function<void()> bChange;
  // Double click on a record row; also Enter by the default key hook (with
  // pos 0,0, no modifiers, row 0 and column 0).
  std::function<void(const BrowseClick&)> bLDblClick;
  std::function<void(const BrowseClick&)> bLClicked;
  std::function<void(const BrowseClick&)> bRClicked;
  // Keys that are not navigation, Esc or Tab. Answers true when it used the
  // key; others go on to the owner dialog. Default: Enter runs bLDblClick.
  std::function<bool(QKeyEvent&)> bKeyDown;
  // Typed characters (codes 32..126 and 8 for Backspace), when set.
  std::function<void(int keyCode)> bKeyChar;

  // Removes the empty filler column, snaps the height to whole rows and
  // stabilizes without taking the focus. Runs once, at the first show at
  // the latest; later calls do nothing.
  void Initiate();

  // Re-reads the record count and the current record's position (moving
  // off a record that was deleted meanwhile), keeps the current record on
  // screen, repaints, runs bChange and, with setFocus, takes the focus.
  void Stabilize(bool setFocus = true);

  // --- Moves (each one runs bChange when the record changed) --------------
  void GoUp();
  void GoDown();
  void PageUp();
  void PageDown();
  void GoTop();
  void GoBottom();
  // The thumb dragged to position p: the p-th key of the order, in scope.
  void ThumbTo(int p);
  // Moves the source by n records; returns how many it moved (signed).
  int64_t Skip(int64_t n);

  // An incremental-search character (KEYSEARCH) on the browse's table; the
  // browse follows the record found. A bKeyChar for screens that search.
  void KeySearch(int keyCode);

  // --- In-place editing ----------------------------------------------------
  // Edits the current cell of column `column` (default: the first shown) in
  // a borderless popup laid over it. `value` nothing: the cell's text. With
  // buttons, "Conferma" and "Annulla" bitmap buttons sit at its right end.
  // Returns the new value, or nothing when cancelled.
  std::optional<Value> EditColumn(Value value = {}, const std::string& picture = {},
                                  std::function<bool(TGet&)> validation = {},
                                  bool withButtons = false, int column = 0);

  // --- Geometry and state ----------------------------------------------------
  int RowHeight() const;     // character height + 1
  int HeaderHeight() const;  // 0 without headings, else RowHeight()
  int nRowCount() const;     // whole rows that fit
  int nRowPos() const { return rowPos_; }
  // Column under pixel x (1-based), 0 when none.
  int nAtCol(int x) const;
  // Screen row under pixel y: 0 for the header band, 1.. for data rows.
  int RowAt(int y) const;
  // The cell rectangle of screen row `row` (1-based) and column `column`,
  // in client pixels; empty when the column is not shown.
  QRect CellRect(int row, int column) const;
  // Where the client area starts in the widget (inside the sunken frame).
  QPoint ClientOrigin() const;
  // Width of the data area: the control less the 21 pixels of the scroll bar.
  int DataWidth() const;
  // The current record's key number (the scroll bar's value); 0 when empty.
  int Position() const { return int(pos_); }
  QScrollBar* VScroll() const { return vscroll_; }
  int area() const { return area_; }
  data::WorkArea& workArea() const;
  // The record count of the source (the keys in scope).
  int64_t LogicLen();

 signals:
  // The current record changed (after bChange).
  void changed();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  using Column = BrowseColumn;

  // Record source, in the browse's own work area.
  void SourceGoTop();
  void SourceGoBottom();

  // Client area: inside the 2-pixel sunken frame, left of the scroll bar.
  int ClientHeight() const;
  int RowTop(int row) const;
  QRect DataRect() const;  // widget pixels of the data rows
  ColumnLayout Layout() const;  // the widths over the data width
  std::vector<Column> VisibleColumns() const;
  Justify JustifyOf(int index) const;

  void DrawHeader(QPainter& p);
  void DrawRows(QPainter& p, const QRect& dirty);
  void DrawRow(QPainter& p, int row, const BrowseLine& line, bool selected, bool focused);
  void RepaintRow(int row);
  void Recount();       // the count check of every repaint
  void KeepOnScreen();  // the current record's row after pos_ or count_ changed

  bool Ready() const;  // a source with records, not broken
  void MoveRow(int row);
  void Changed();
  void Clicked(QMouseEvent* e, bool right);
  BrowseClick ClickAt(QMouseEvent* e) const;
  void ScrollAction(int action);
  void PlaceScrollBar();
  void SetRange(int64_t count);
  void SetPos(int64_t pos);
  bool DefaultKeyDown(QKeyEvent& e);
  void SafeRun(const std::function<void()>& work);
  void ReportPaintError();

  int area_;
  QScrollBar* vscroll_ = nullptr;
  int rowPos_ = 1;
  int64_t pos_ = 0;    // key number of the current record, 0 when empty
  int64_t count_ = 0;  // keys in scope at the last look
  bool initiated_ = false;
  bool broken_ = false;         // an error break hit the source: show nothing more
  std::optional<storage::StorageError> paintError_;  // met while painting, not reported yet
  bool settingScroll_ = false;  // our own scroll-bar updates are no user actions
};

// Stabilize for callers that hold the browse in a variable (may be null).
void STABILIZE(TWBrowse* browse, bool setFocus = true);

// Edits the first field of the current record in place. With `append` a
// blank record is appended first and deleted again when the edit is
// cancelled. The value is written to the record that was edited, by its
// number, wherever the list stands meanwhile. True when a value was
// confirmed; then `edited` (when given) receives that record's number.
bool EDCOL(TWBrowse& browse, bool append, const std::string& picture = {}, uint32_t* edited = nullptr);

}  // namespace torv::toolkit
