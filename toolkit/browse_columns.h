// The columns of a list: how the widths lay out across a data width, which
// column lies under a point, where a cell is, and how a header band and a
// row of cells are drawn. The browse uses it on screen; it needs no browse,
// so a list printed on paper can lay out and draw the same columns.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

class QFont;
class QPainter;

namespace torv::toolkit {

// A cell shows a text on one line or a picture.
using BrowseCell = std::variant<QString, QPixmap>;
using BrowseLine = std::vector<BrowseCell>;

enum class Justify { kLeft, kRight, kCenter };

// The justification of column `index` (0-based); missing entries are
// left-aligned.
Justify ColumnJustify(const std::vector<Justify>& justify, int index);
// The alignment of a cell's text: as justified, vertically centred.
Qt::Alignment CellAlignment(Justify j);

// A shown column.
struct BrowseColumn {
  int index;  // 0-based into the line and the widths
  int left;   // pixels from the left edge of the data area
  int width;
};

// How a row of cells is painted.
struct RowLook {
  QColor text;
  QColor pane;
  // The highlighted row: filled up to the cell lines, which it does not draw.
  bool selected = false;
  bool cellLines = true;
};

class ColumnLayout {
 public:
  // Widths in pixels. 0 or 1 hides a column, except a last width of 0,
  // which fills the rest of `dataWidth`. Columns that would start at or
  // beyond `dataWidth` are not shown.
  ColumnLayout(const std::vector<int>& widths, int dataWidth);

  // The shown columns, left to right.
  const std::vector<BrowseColumn>& columns() const { return columns_; }
  int dataWidth() const { return dataWidth_; }

  // Column under pixel x (1-based), 0 when none.
  int ColumnAt(int x) const;
  // The cell of column `column` (1-based) in the row that starts at `top`;
  // empty when the column is not shown.
  QRect CellRect(int column, int top, int height) const;

  // Fills `band` with the header gradient and draws each shown column's
  // heading, trimmed and justified as its column, in a raised frame; the
  // heading of column `orderColumn` (1-based, 0: none) carries the order mark.
  void DrawHeader(QPainter& p, const QRect& band, const QStringList& headings,
                  const std::vector<Justify>& justify, int orderColumn, const QColor& text,
                  const QFont& font) const;
  // Draws `line` as the row of cells that starts at `top`: texts on one line
  // (trimmed unless left-justified) and pictures, justified as their columns.
  void DrawRow(QPainter& p, int top, int height, const BrowseLine& line, const std::vector<Justify>& justify,
               const RowLook& look, const QFont& font) const;

 private:
  std::vector<BrowseColumn> columns_;
  int dataWidth_;
};

}  // namespace torv::toolkit
