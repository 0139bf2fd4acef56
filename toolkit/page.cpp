/*
 * Stores a recorded page in a binary file, reads it back and draws it. SavePage writes through
 * QSaveFile with little-endian order and double precision, so the target path changes only when
 * the whole page has been written. LoadPage reads the same layout and checks every length, number
 * and kind tag, returning nothing rather than a partial page when anything is off or bytes are
 * left over. PageFont, PageText::Font, TextWidth and TextLeft build and measure text with the same
 * font PlayPage draws with, so positions measured at build time match the replay.
 */
#include "toolkit/page.h"

#include <QDataStream>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace torv::toolkit {

namespace {

// Written as its first 8 bytes, without the terminator.
constexpr char kMagic[] = "TORVPAGE";
constexpr quint32 kVersion = 1;
enum : quint8 { kText = 1, kLine = 2 };

// The length is the UTF-8 byte count, not the character count.
void WriteString(QDataStream& out, const QString& s) {
  const QByteArray bytes = s.toUtf8();
  out << static_cast<quint32>(bytes.size());
  out.writeRawData(bytes.constData(), static_cast<int>(bytes.size()));
}

// A length beyond the bytes left is damage, never a reason to allocate.
bool ReadString(QDataStream& in, QString& s) {
  quint32 n = 0;
  in >> n;
  // A length larger than what is left in the file is rejected before the buffer is allocated.
  if (in.status() != QDataStream::Ok || n > static_cast<quint64>(in.device()->bytesAvailable())) return false;
  QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
  if (in.readRawData(bytes.data(), static_cast<int>(n)) != static_cast<int>(n)) return false;
  s = QString::fromUtf8(bytes);
  return true;
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

void WriteItem(QDataStream& out, const PageText& t) {
  out << quint8(kText) << t.pos.x() << t.pos.y() << quint8(t.align);
  WriteString(out, t.family);
  // Background and clip are written whether present or not (zeros when absent) after their flag
  // bytes, so every text item has the same field sequence for ReadText.
  out << t.pixelSize << quint8(t.bold) << quint32(t.colour & 0xffffff) << quint8(t.background.has_value())
      << quint32(t.background.value_or(0) & 0xffffff) << quint8(t.clip.has_value());
  const QRectF clip = t.clip.value_or(QRectF());
  out << clip.x() << clip.y() << clip.width() << clip.height() << t.justifyExtra;
  WriteString(out, t.text);
}

void WriteItem(QDataStream& out, const PageLine& l) {
  out << quint8(kLine) << l.line.x1() << l.line.y1() << l.line.x2() << l.line.y2() << l.width
      << quint32(l.colour & 0xffffff);
}

// All fields are read first and checked afterwards; a short read leaves the stream in error, which
// LoadPage catches after the item.
bool ReadText(QDataStream& in, PageText& t) {
  double x = 0, y = 0, cx = 0, cy = 0, cw = 0, ch = 0;
  quint8 align = 0, bold = 0, opaque = 0, clipped = 0;
  quint32 colour = 0, background = 0;
  in >> x >> y >> align;
  if (!ReadString(in, t.family)) return false;
  in >> t.pixelSize >> bold >> colour >> opaque >> background >> clipped >> cx >> cy >> cw >> ch >> t.justifyExtra;
  if (!ReadString(in, t.text)) return false;
  // The pixel size must lie in (0, 1e5]; alignment accepts only 0, 1 and 2.
  if (align > 2 || !Finite({x, y, cx, cy, cw, ch, t.pixelSize, t.justifyExtra}) || t.pixelSize <= 0 ||
      t.pixelSize > 1e5)
    return false;
  t.pos = {x, y};
  t.align = align;
  t.bold = bold != 0;
  // qRgb sets alpha to 255, so stored colours are always opaque.
  t.colour = qRgb(qRed(colour), qGreen(colour), qBlue(colour));
  if (opaque) t.background = qRgb(qRed(background), qGreen(background), qBlue(background));
  if (clipped) t.clip = QRectF(cx, cy, cw, ch);
  return true;
}

bool ReadLine(QDataStream& in, PageLine& l) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  quint32 colour = 0;
  in >> x1 >> y1 >> x2 >> y2 >> l.width >> colour;
  if (!Finite({x1, y1, x2, y2, l.width})) return false;
  l.line = QLineF(x1, y1, x2, y2);
  l.colour = qRgb(qRed(colour), qGreen(colour), qBlue(colour));
  return true;
}

}  // namespace

QFont PageFont(const QString& family, double pixelSize, bool bold) {
  // Print-outs ask for Arial; Liberation Sans has its metrics.
  static const bool substituted = [] {
    if (!QFontDatabase::hasFamily("Arial")) QFont::insertSubstitution("Arial", "Liberation Sans");
    return true;
  }();
  (void)substituted;
  QFont f(family);
  // Rounded to whole pixels and at least 1: 11.6 gives 12, 0.4 gives 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  f.setBold(bold);
  // Widths are measured once, when the page is built, and must hold on
  // every device the page is replayed on.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

QFont PageText::Font() const {
  QFont f = PageFont(family, pixelSize, bold);
  if (justifyExtra != 0 && !text.isEmpty()) {
    const int blanks = static_cast<int>(text.count(' '));
    // The extra width is spread over the blanks as word spacing: 30 units over 3 blanks add 10 to
    // each; a text without blanks gets none.
    if (blanks > 0) f.setWordSpacing(justifyExtra / blanks);
  }
  return f;
}

// Uses Font(), word spacing included, so it matches what PlayPage draws.
double TextWidth(const PageText& text) { return QFontMetricsF(text.Font()).horizontalAdvance(text.text); }

double TextLeft(const PageText& text) {
  switch (text.align) {
    // Right alignment: x is the right end. Centred, x 500 and width 120 give left 440.
    case 1: return text.pos.x() - TextWidth(text);
    case 2: return text.pos.x() - TextWidth(text) / 2;
    default: return text.pos.x();
  }
}

int SavePage(const RecordedPage& page, const QString& path) {
  QSaveFile file(path);
  // errno is cleared before opening, so a failure reports the errno it set, or EIO when none was
  // set.
  auto failed = [] { return errno != 0 ? errno : EIO; };
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) return failed();
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out.setFloatingPointPrecision(QDataStream::DoublePrecision);
  out.writeRawData(kMagic, 8);
  out << kVersion << page.size.width() << page.size.height() << static_cast<quint32>(page.items.size());
  for (const auto& item : page.items) std::visit([&](const auto& i) { WriteItem(out, i); }, item);
  // commit renames the temporary file into place only when the stream had no error.
  if (out.status() != QDataStream::Ok || !file.commit()) return failed();
  return 0;
}

std::optional<RecordedPage> LoadPage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QDataStream in(&file);
  in.setByteOrder(QDataStream::LittleEndian);
  in.setFloatingPointPrecision(QDataStream::DoublePrecision);
  char magic[8];
  if (in.readRawData(magic, 8) != 8 || std::memcmp(magic, kMagic, 8) != 0) return std::nullopt;
  quint32 version = 0, count = 0;
  double w = 0, h = 0;
  in >> version >> w >> h >> count;
  // Only version 1 and a finite, positive page size are accepted.
  if (in.status() != QDataStream::Ok || version != kVersion || !Finite({w, h}) || w <= 0 || h <= 0) return std::nullopt;
  RecordedPage page;
  page.size = {w, h};
  // Every item takes more than 8 bytes: a count beyond that is damage.
  if (count > file.size() / 8) return std::nullopt;
  page.items.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    quint8 kind = 0;
    in >> kind;
    if (kind == kText) {
      PageText t;
      if (!ReadText(in, t)) return std::nullopt;
      page.items.emplace_back(std::move(t));
    } else if (kind == kLine) {
      PageLine l;
      if (!ReadLine(in, l)) return std::nullopt;
      page.items.emplace_back(l);
    } else {
      return std::nullopt;
    }
    if (in.status() != QDataStream::Ok) return std::nullopt;
  }
  // Trailing bytes after the last item make the whole file invalid.
  if (!in.atEnd()) return std::nullopt;
  return page;
}

void PlayPage(const RecordedPage& page, QPainter& painter) {
  for (const auto& item : page.items) {
    if (const PageLine* l = std::get_if<PageLine>(&item)) {
      QPen pen{QColor(l->colour)};
      pen.setWidthF(l->width);
      // Flat caps end each line exactly at its end points, without extending by half the pen
      // width.
      pen.setCapStyle(Qt::FlatCap);
      painter.setPen(pen);
      painter.drawLine(l->line);
      continue;
    }
    const PageText& t = std::get<PageText>(item);
    const QFont font = t.Font();
    const QFontMetricsF metrics(font);
    const double left = TextLeft(t);
    // Saved and restored around each text, so its clip does not reach later items.
    painter.save();
    if (t.clip) painter.setClipRect(*t.clip, Qt::IntersectClip);
    // The background box spans the measured width and the font's full height from the text's top.
    if (t.background) painter.fillRect(QRectF(left, t.pos.y(), TextWidth(t), metrics.height()), QColor(*t.background));
    painter.setFont(font);
    painter.setPen(QColor(t.colour));
    // pos.y is the top of the text, so the baseline lies one ascent below it.
    painter.drawText(QPointF(left, t.pos.y() + metrics.ascent()), t.text);
    painter.restore();
  }
}

}  // namespace torv::toolkit
