/*
 * Places text on a fixed 66-line by 80-column grid scaled to the device's printable area. The
 * current row, line feed and left margin are file-level globals shared by every call. PRINTTXT
 * moves the row and turns grid columns into a SayRequest; PLEFT finds how much text fits a width,
 * and AMEMOLINE wraps memos with it. SayHeader and SayFooter save the row and margin, draw at
 * fixed lines and restore both.
 */
#include "util/printgrid.h"

#include <algorithm>
#include <cmath>

#include "util/date.h"
#include "util/format.h"

namespace torv {

namespace {

constexpr int kGridLines = 66;
constexpr int kGridColumns = 80;

int gMargin = 5;
double gRow = 0;
int gLineFeed = 1;

// Device units per grid line; e.g. VertRes 6600 gives 100.
double LineHeight(const PrintDevice& p) { return p.VertRes() / kGridLines; }
double ColumnWidth(const PrintDevice& p) { return p.HorzRes() / kGridColumns; }

std::string Join(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ' ';
    out += texts[i];
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

int PrintMargin() { return gMargin; }
void SetPrintMargin(int columns) { gMargin = columns; }

double SETPROW(std::optional<double> row) {
  if (row) gRow = *row;
  return gRow;
}
int LineFeed() { return gLineFeed; }
void SetLineFeed(int lines) { gLineFeed = lines; }

void PRINTTXT(const std::vector<std::string>& texts, PrintDevice& printer, const TextOptions& o) {
  // Column 0 continues after the previous text at the device's current position rather than at
  // grid column 0.
  const bool continuing = o.column && *o.column == 0;
  const double lh = LineHeight(printer);
  const double cw = ColumnWidth(printer);
  // Grid column counted from the page edge: the requested column plus the left margin.
  const double k = o.column.value_or(0) + gMargin;
  // Row 0 marks a fresh page: the flow starts two lines down, and a new line adds F more; e.g. lh
  // 100 and F 1 give row 300.
  if (gRow == 0) gRow = 2 * lh;
  if (!o.column) gRow += gLineFeed * lh;
  // An empty array has already done its line feed and draws nothing.
  if (texts.empty()) return;

  SayRequest say;
  say.text = O2A(Join(texts));
  say.font = o.font;
  say.colour = o.colour;
  say.background = o.background;
  say.row = gRow;
  if (continuing) {
    say.atCurrentPosition = true;
    printer.Say(say);
    return;
  }
  say.col = k * cw;
  if (o.right) {
    // The text's right end sits at column k + width; without a width, the text's byte count stands
    // in.
    const double w = o.width.value_or(static_cast<double>(say.text.size()));
    say.col = (k + w) * cw;
    say.align = TextAlign::kRight;
  } else if (o.centre) {
    // Centred on column k + width / 2, or on the middle of the page without a width.
    say.col = o.width ? (k + *o.width / 2) * cw : printer.HorzRes() / 2;
    say.align = TextAlign::kCentre;
  } else if (o.justify) {
    say.text = std::string(Trim(say.text));
    // Only a line with a blank and without the paragraph mark is spread. The extra is what remains
    // of the clip width, or of the page between both margins, after the text's width; e.g. HorzRes
    // 8000, cw 100, k 10, margin 5 give 8000 - 1500 - width.
    if (!say.text.empty() && say.text.back() != kParagraphMark && say.text.find(' ') != std::string::npos) {
      const double width = printer.TextWidth(say.text, o.font);
      say.justifyExtra =
          o.clipWidth ? *o.clipWidth * cw - width : printer.HorzRes() - (k + gMargin) * cw - width;
    }
  }
  if (o.clipWidth) {
    // A clip width overrides right or centred placement: clipped output is always left-aligned at
    // k.
    say.align = TextAlign::kLeft;
    say.col = k * cw;
    say.clipWidth = *o.clipWidth * cw;
  } else {
    // Moving the device position here lets a following column-0 text continue from where this one
    // ends.
    printer.SetPos(say.row, say.col);
    say.atCurrentPosition = true;
    if (!say.align) say.align = TextAlign::kLeft;
  }
  printer.Say(say);
}

void PrintLabelled(PrintDevice& printer, const std::string& label, const std::string& value,
                   std::optional<double> column, const PrintFont& font) {
  PrintFont bold = font, regular = font;
  bold.bold = true;
  regular.bold = false;
  PRINTTXT({label}, printer, {.font = bold});
  // Column 0 when none is given makes the value continue right after the label.
  PRINTTXT({value}, printer, {.column = column.value_or(0), .font = regular});
}

void PRINTLINE(PrintDevice& printer, std::optional<double> column, double length, const std::optional<PrintPen>& pen) {
  const double lh = LineHeight(printer);
  const double cw = ColumnWidth(printer);
  if (!column) {
    // Full-width rule from the left margin to the same margin measured from the right edge, two
    // units below the line.
    const double y = gRow + lh + 2;
    printer.Line(y, gMargin * cw, y, (1 - gMargin / 80.0) * printer.HorzRes(), pen);
  } else {
    const double y = gRow + lh;
    printer.Line(y, (*column + gMargin) * cw, y, (*column + length + gMargin) * cw, pen);
  }
}

std::string PLEFT(std::string_view text, double width, const PrintDevice& printer, const PrintFont& font) {
  const double limit = width * ColumnWidth(printer);
  // Trailing blanks go; a text of blanks only gives npos + 1, which is 0, so an empty head.
  std::string_view s = text.substr(0, text.find_last_not_of(' ') + 1);
  if (size_t crlf = s.find("\r\n"); crlf != std::string_view::npos) s = s.substr(0, crlf + 2);
  auto fits = [&](size_t n) { return printer.TextWidth(s.substr(0, n), font) <= limit; };
  // Widths grow with the head, so a head that does not fit bounds the
  // answer: a long memo is not measured whole for each of its lines.
  size_t n = 64;
  while (n < s.size() && fits(n)) n *= 2;
  // Then the search steps back 10 at a time and forward one by one; e.g. 300 characters fitting
  // 150: 64 and 128 fit, 256 does not, back to 146, forward to 150.
  n = std::min(n, s.size());
  if (fits(n)) return std::string(s.substr(0, n));
  while (n > 0 && !fits(n)) n = n > 10 ? n - 10 : 0;
  while (n < s.size() && fits(n + 1)) ++n;
  return std::string(s.substr(0, n));
}

std::vector<std::string> AMEMOLINE(std::string_view text, std::optional<double> width, const PrintDevice& printer,
                                   const PrintFont& font, size_t maxLines) {
  const std::string t = O2A(text);
  // Default width: the space between the margins, 70 columns with a margin of 5.
  const double w = width.value_or(80 - 2.0 * gMargin);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < t.size() && lines.size() < maxLines) {
    const size_t start = p;
    std::string piece = PLEFT(std::string_view(t).substr(p), w, printer, font);
    // PLEFT keeps a CR LF only when the whole paragraph head fits, so this ends a paragraph:
    // marked, with the CR LF skipped.
    if (size_t crlf = piece.find("\r\n"); crlf != std::string::npos) {
      lines.push_back(piece.substr(0, crlf) + kParagraphMark);
      p += crlf + 2;
      continue;
    }
    p += piece.size();
    // The piece ends at the text's end or before a blank: a whole-word line, and that blank is
    // skipped.
    if (p >= t.size() || t[p] == ' ') {
      lines.push_back(piece);
      ++p;
      continue;
    }
    // Not even one character fits: nothing more can be placed.
    if (piece.empty()) break;
    // Otherwise the last word was cut mid-way: the line ends at the piece's last blank and the
    // next starts after it.
    if (size_t blank = piece.rfind(' '); blank != std::string::npos) {
      lines.push_back(piece.substr(0, blank));
      p = start + blank + 1;
      continue;
    }
    lines.push_back(piece);  // a word longer than the line, cut hard
  }
  const bool cut = lines.size() >= maxLines && p < t.size();  // the last line goes on: not a paragraph's end
  // The last line gets the mark unless it already has one or the line limit cut the text.
  if (!cut && !lines.empty() && (lines.back().empty() || lines.back().back() != kParagraphMark))
    lines.back() += kParagraphMark;
  return lines;
}

size_t SPACES(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == ' ';
  return n;
}

void SayHeader(const std::optional<std::string>& title, PrintDevice& printer, const PrintFont& font) {
  if (!printer.HasDevice() || printer.Cancelled()) return;
  const int margin = gMargin;
  const double row = gRow;
  // Header texts use a margin of 1 column; the caller's margin and row come back at the end.
  gMargin = 1;
  constexpr double kFirstLine = 0.01;  // not 0, which would mean a fresh page
  if (title) {
    // Each text resets the row, so PRINTTXT's line feed puts all three on the same line, F lines
    // from the top.
    gRow = kFirstLine;
    PRINTTXT({*title}, printer, {.font = font});
    gRow = kFirstLine;
    PRINTTXT({ShownDate(Date::Today())}, printer, {.centre = true, .font = font});
  }
  gRow = kFirstLine;
  // Right end at column 1 + 78 = 79.
  PRINTTXT({"PAG. " + std::to_string(printer.Page())}, printer, {.right = true, .width = 78, .font = font});
  gMargin = margin;
  gRow = row;
}

void SayFooter(PrintDevice& printer, const PrintFont& font) {
  if (!printer.HasDevice() || printer.Cancelled()) return;
  const double row = gRow;
  gRow = 63 * printer.VertRes() / kGridLines;
  PRINTTXT({"- " + std::to_string(printer.Page()) + " -"}, printer, {.centre = true, .font = font});
  gRow = row;
}

int CurrentLine(const PrintDevice& printer) {
  return static_cast<int>(std::floor(gRow * kGridLines / printer.VertRes() + 0.5));
}

}  // namespace torv
