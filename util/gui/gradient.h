// Gradient fill, one interpolated colour per pixel line: the browse header,
// shared with the button bar and the message bar.
#pragma once

#include <QColor>
#include <vector>

class QPainter;
class QRect;

namespace torv::gui {

// One band of a gradient: `fraction` of the rectangle's height (or width),
// from `from` to `to`. The last band runs to the far edge.
struct GradientBand {
  double fraction;
  QColor from;
  QColor to;
};
// Splits `r` top to bottom (Qt::Vertical) or left to right into the bands;
// each one-pixel line gets a colour interpolated per channel.
void GradientFill(QPainter& p, const QRect& r, const std::vector<GradientBand>& bands,
                  Qt::Orientation orientation = Qt::Vertical);
// The two bands of the browse header.
const std::vector<GradientBand>& HeaderGradient();

}  // namespace torv::gui
