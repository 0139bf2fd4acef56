/*
 * Paints a rectangle as stacked gradient bands, one line per pixel row or column, each with its
 * own pen colour mixed in fixed point out of 1024.
 */
#include "util/gui/gradient.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

namespace torv::gui {

namespace {

QColor Mix(const QColor& a, const QColor& b, int fraction1024) {
  // Moves from x towards y by fraction1024/1024 of the difference: x=200, y=100, fraction 512
  // gives 200 + (-51200 >> 10) = 150.
  auto ch = [fraction1024](int x, int y) { return x + (((y - x) * fraction1024) >> 10); };
  return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

}  // namespace

void GradientFill(QPainter& p, const QRect& r, const std::vector<GradientBand>& bands,
                  Qt::Orientation orientation) {
  const bool vertical = orientation == Qt::Vertical;
  const int extent = vertical ? r.height() : r.width();
  int start = 0;
  for (size_t b = 0; b < bands.size() && start < extent; ++b) {
    const GradientBand& band = bands[b];
    const bool last = b + 1 == bands.size();
    // A band takes its fraction of the extent, clipped to what remains; the last band takes all
    // that remains, so rounding leaves no gap at the far edge: extent 25 with two 0.5 bands gives
    // 12, then 13.
    const int size = last ? extent - start : std::min(extent - start, int(band.fraction * extent));
    for (int i = 0; i < size; ++i) {
      // At most (size-1)/size of the way, so a band's last line stops just short of `to`.
      p.setPen(Mix(band.from, band.to, (i << 10) / std::max(1, size)));
      if (vertical) {
        p.drawLine(r.left(), r.top() + start + i, r.right(), r.top() + start + i);
      } else {
        p.drawLine(r.left() + start + i, r.top(), r.left() + start + i, r.bottom());
      }
    }
    start += size;
  }
}

const std::vector<GradientBand>& HeaderGradient() {
  static const std::vector<GradientBand> bands = {
      {0.5, QColor(254, 254, 255), QColor(232, 236, 246)},
      {0.5, QColor(212, 219, 237), QColor(222, 227, 244)},
  };
  return bands;
}

}  // namespace torv::gui
