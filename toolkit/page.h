// A recorded page: what a print-out drew on one page, kept in a file of the
// run folder while the preview is open and replayed onto the screen, a
// printer or a PDF at any scale. Coordinates are the pixels of the printer
// the document was built for, from the top-left of its printable area.
//
// File layout (little-endian, written by this program only):
//   "TORVPAGE" | u32 version (1) | f64 width | f64 height | u32 item count
//   then per item a u8 kind:
//     1 text: f64 x | f64 y | u8 alignment (0 left, 1 right, 2 centre: x is
//       the left end, right end or centre) | font | u32 colour (0xRRGGBB)
//       | u8 opaque | u32 background | u8 clipped | f64 clip x, y, w, h
//       | f64 extra space spread over the blanks | string text
//     2 line: f64 x1, y1, x2, y2 | f64 pen width | u32 colour
//   font: string family | f64 pixel size | u8 bold
//   string: u32 byte length | UTF-8 bytes
// A file that does not read whole is no page at all: the preview shows it
// blank, never half drawn.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace torv::toolkit {

// A font of a recorded page: sized in device pixels, measured the same on
// every device (no hinting, no kerning).
QFont PageFont(const QString& family, double pixelSize, bool bold);

struct PageText {
  QPointF pos;  // the anchor; y is the top of the text
  int align = 0;
  QString family;
  double pixelSize = 0;
  bool bold = false;
  QRgb colour = 0;
  std::optional<QRgb> background;
  std::optional<QRectF> clip;
  double justifyExtra = 0;
  QString text;

  QFont Font() const;
};

struct PageLine {
  QLineF line;
  double width = 0;
  QRgb colour = 0;
};

struct RecordedPage {
  QSizeF size;
  std::vector<std::variant<PageText, PageLine>> items;
};

// Writes the page whole (a temporary name renamed into place); 0, or the
// errno of the failure.
int SavePage(const RecordedPage& page, const QString& path);
// nullopt when the file is missing or damaged.
std::optional<RecordedPage> LoadPage(const QString& path);

// The left end of a text and its width, as it will be drawn.
double TextLeft(const PageText& text);
double TextWidth(const PageText& text);

// Draws the page in page units on `painter`, whose transform maps them
// onto the target.
void PlayPage(const RecordedPage& page, QPainter& painter);

}  // namespace torv::toolkit
