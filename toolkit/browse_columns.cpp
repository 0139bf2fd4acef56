/*
 * Lays out a list's columns from pixel widths and paints its header band and rows with QPainter.
 * The constructor turns the widths into the shown columns, each with its 0-based index, left edge
 * and width, and stops at the data width. ColumnAt and CellRect map between pixels and 1-based
 * column numbers over those columns. DrawHeader and DrawRow walk the same columns, so a header and
 * its rows line up. ColumnJustify and CellAlignment turn each column's justification into a Qt
 * alignment.
 */
#include "toolkit/browse_columns.h"

#include <QFont>
#include <QPainter>

#include "util/gui/gradient.h"
#include "util/gui/sysbgcolor.h"

namespace torv::toolkit {

Justify ColumnJustify(const std::vector<Justify>& justify, int index) {
  // Passing the vector's end, or a negative index (which wraps to a huge size_t), falls back to
  // left.
  return size_t(index) < justify.size() ? justify[size_t(index)] : Justify::kLeft;
}

Qt::Alignment CellAlignment(Justify j) {
  switch (j) {
    case Justify::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    case Justify::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case Justify::kLeft: break;
  }
  // kLeft and any other value land here.
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Example: widths {80, 0, 120, 0} in a data width of 400. Here `others` is 200. Column 0 sits at 0
// with width 80, and column 1 is hidden. Column 2 sits at 80 with width 120. The last column fills
// 400 - 200 = 200 from 200.
ColumnLayout::ColumnLayout(const std::vector<int>& widths, int dataWidth) : dataWidth_(dataWidth) {
  const int n = int(widths.size());
  int others = 0;
  for (int i = 0; i + 1 < n; ++i) others += widths[size_t(i)];
  int left = 0;
  // Columns are taken only while the next left edge is still inside the data width.
  for (int i = 0; i < n && left < dataWidth; ++i) {
    int w = widths[size_t(i)];
    if (i + 1 == n && w == 0) {
      w = dataWidth - others;  // the last column fills the rest
    } else if (w <= 1) {
      continue;
    }
    // A filling last column whose width comes out at zero or less is dropped.
    if (w <= 0) continue;
    columns_.push_back({i, left, w});
    left += w;
  }
}

int ColumnLayout::ColumnAt(int x) const {
  if (x <= 0) return 0;
  for (const BrowseColumn& c : columns_) {
    // The columns go left to right, so the first whose last pixel lies right of x is the answer.
    if (c.left + c.width - 1 > x) return c.index + 1;
  }
  return 0;
}

QRect ColumnLayout::CellRect(int column, int top, int height) const {
  for (const BrowseColumn& c : columns_) {
    if (c.index + 1 == column) return QRect(c.left, top, c.width, height);
  }
  return {};
}

void ColumnLayout::DrawHeader(QPainter& p, const QRect& band, const QStringList& headings,
                              const std::vector<Justify>& justify, int orderColumn, const QColor& text,
                              const QFont& font) const {
  // The gradient covers the whole band, including any part past the last column.
  gui::GradientFill(p, band, gui::HeaderGradient());
  p.setFont(font);
  for (const BrowseColumn& c : columns_) {
    const QRect cell(c.left, band.top(), c.width, band.height());
    p.setPen(Qt::white);  // raised frame
    p.drawLine(cell.topLeft(), cell.topRight() - QPoint(1, 0));
    p.drawLine(cell.topLeft(), cell.bottomLeft() - QPoint(0, 1));
    p.setPen(gui::SysColor(16));
    p.drawLine(cell.bottomLeft(), cell.bottomRight());
    p.drawLine(cell.topRight(), cell.bottomRight());
    const QString heading = c.index < headings.size() ? headings[c.index].trimmed() : QString();
    p.setPen(text);
    // The text sits 2 pixels inside the left edge and 3 inside the right, clear of the frame
    // lines.
    p.drawText(cell.adjusted(2, 0, -3, 0), CellAlignment(ColumnJustify(justify, c.index)) | Qt::TextSingleLine,
               heading);
    if (c.index + 1 == orderColumn) {
      // The order mark: a small triangle pointing down.
      const int x = cell.right() - 11, y = cell.top() + 4;
      p.setPen(gui::SysColor(16));
      p.drawLine(x, y, x + 6, y);
      p.drawLine(x, y, x + 3, y + 6);
      p.setPen(Qt::white);
      p.drawLine(x + 6, y, x + 3, y + 6);
    }
  }
}

void ColumnLayout::DrawRow(QPainter& p, int top, int height, const BrowseLine& line,
                           const std::vector<Justify>& justify, const RowLook& look, const QFont& font) const {
  p.setFont(font);
  int right = 0;
  for (const BrowseColumn& c : columns_) {
    const QRect cell(c.left, top, c.width, height);
    QRect fill = cell;
    // A selected row with cell lines stops one pixel short of the right edge.
    if (look.selected && look.cellLines) fill.setRight(fill.right() - 1);
    p.fillRect(fill, look.pane);
    // A line shorter than the columns leaves the extra cells filled but empty.
    if (size_t(c.index) < line.size()) {
      const Justify j = ColumnJustify(justify, c.index);
      const QRect inner = cell.adjusted(1, 0, -3, 0);
      if (const QString* s = std::get_if<QString>(&line[size_t(c.index)])) {
        p.setPen(look.text);
        p.drawText(inner, CellAlignment(j) | Qt::TextSingleLine, j == Justify::kLeft ? *s : s->trimmed());
      } else if (const QPixmap* pm = std::get_if<QPixmap>(&line[size_t(c.index)]); pm && !pm->isNull()) {
        // Example: a row 20 high with a 16-pixel picture gives y = top + 2. A right-justified
        // picture ends 2 pixels inside the cell.
        const int y = top + (height - pm->height()) / 2;
        int x = cell.left();
        if (j == Justify::kRight) x = cell.right() - 2 - pm->width();
        if (j == Justify::kCenter) x = cell.left() + (cell.width() - pm->width()) / 2;
        p.drawPixmap(x, y, *pm);
      }
    }
    if (look.cellLines && !look.selected) {
      p.setPen(gui::SysColor(16));
      // Each separator is drawn at the pixel left of its column, so the first column at 0 gets
      // none.
      if (c.left > 0) p.drawLine(c.left - 1, top, c.left - 1, top + height - 1);
      p.drawLine(cell.left(), top + height - 1, cell.right(), top + height - 1);
    }
    right = c.left + c.width;
    // Columns after one that reaches the data width are not drawn.
    if (right >= dataWidth_) break;
  }
  // When the columns end short of the data width, this closes the last cell with a vertical line.
  if (look.cellLines && !look.selected && right > 0 && right < dataWidth_) {
    p.setPen(gui::SysColor(16));
    p.drawLine(right - 1, top, right - 1, top + height - 1);
  }
}

}  // namespace torv::toolkit
