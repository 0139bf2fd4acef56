// The page grid of the text print-outs: the printable area of a page is 66
// lines by 80 columns whatever the printer, a text is placed by line and
// column counted from the left margin, and the caller decides when a page is
// full. The layer keeps one current row, one line feed and one margin for
// the whole process: only one document is built at a time.
//
// It draws through PrintDevice, which the printer object implements; texts
// are Windows-1252 bytes, positions are device units (printer pixels).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// The paragraph mark: ends the last line of each wrapped paragraph, keeps
// the line from being justified, and is never printed.
inline constexpr char kParagraphMark = '\x7f';

using Rgb = std::uint32_t;  // 0xRRGGBB
inline constexpr Rgb kBlack = 0x000000;

struct PrintFont {
  std::string face = "Arial";
  double points = 10;
  bool bold = false;
};

struct PrintPen {
  double width = 0;  // device units; 0 is the thinnest line the device draws
  Rgb colour = kBlack;
};

enum class TextAlign { kLeft = 0, kRight = 1, kCentre = 2 };

// One text output. Positions are the top of the text.
struct SayRequest {
  double row = 0;
  double col = 0;
  // Drawn at the device's current position instead, which then moves past
  // the text (to its right end when left-aligned, its left end when
  // right-aligned); without an alignment the one of the previous text drawn
  // this way holds.
  bool atCurrentPosition = false;
  std::string text;  // Windows-1252
  PrintFont font = {};
  std::optional<TextAlign> align;  // left when not given
  Rgb colour = kBlack;
  std::optional<Rgb> background;  // opaque when set
  // Clipped output: left-aligned at (row, col), cut to the rectangle from
  // col - 3 to col + clipWidth + 2 and from row to row + 1.5 x font height.
  std::optional<double> clipWidth;
  // Extra space spread over the blanks of the text (the device justification).
  double justifyExtra = 0;
};

class PrintDevice {
 public:
  virtual ~PrintDevice() = default;
  virtual bool HasDevice() const = 0;  // false: a printer that could not be opened
  virtual bool Cancelled() const = 0;
  virtual double HorzRes() const = 0;  // printable width, device units
  virtual double VertRes() const = 0;
  virtual int Page() const = 0;  // 1 on the first page
  virtual double TextWidth(std::string_view text, const PrintFont& font) const = 0;
  virtual double FontHeight(const PrintFont& font) const = 0;
  virtual void SetPos(double row, double col) = 0;
  virtual void Say(const SayRequest& request) = 0;
  virtual void Line(double top, double left, double bottom, double right, const std::optional<PrintPen>& pen) = 0;
};

// --- Process-wide state ----------------------------------------------------

int PrintMargin();  // left margin in columns; 5 at start-up
void SetPrintMargin(int columns);
// Sets the margin for a print-out's duration.
class ScopedPrintMargin {
 public:
  explicit ScopedPrintMargin(int columns) : previous_(PrintMargin()) { SetPrintMargin(columns); }
  ~ScopedPrintMargin() { SetPrintMargin(previous_); }
  ScopedPrintMargin(const ScopedPrintMargin&) = delete;
  ScopedPrintMargin& operator=(const ScopedPrintMargin&) = delete;

 private:
  int previous_;
};

// The current row R (device units; 0 on a fresh page). SETPROW() reads it.
double SETPROW(std::optional<double> row = std::nullopt);
int LineFeed();  // F, lines one new line advances
void SetLineFeed(int lines);

// --- Placing texts ------------------------------------------------------------

struct TextOptions {
  std::optional<double> column = std::nullopt;  // none: a new line
  bool right = false;
  std::optional<double> width = std::nullopt;
  bool centre = false;
  PrintFont font = {};
  std::optional<double> clipWidth = std::nullopt;
  bool justify = false;
  Rgb colour = kBlack;
  std::optional<Rgb> background = std::nullopt;
};

// One text on the current line (column given; 0 continues the text printed
// just before) or on a new line. An empty array is a line feed.
void PRINTTXT(const std::vector<std::string>& texts, PrintDevice& printer, const TextOptions& options = {});
// A bold label on a new line at the margin, then its value in the regular
// face of the same font on that line: at `column`, or right after the label.
void PrintLabelled(PrintDevice& printer, const std::string& label, const std::string& value,
                   std::optional<double> column, const PrintFont& font);
// A rule under the current line: across the page between the margins, or
// from `column` for `length` columns.
void PRINTLINE(PrintDevice& printer, std::optional<double> column = std::nullopt, double length = 0,
               const std::optional<PrintPen>& pen = std::nullopt);

// The longest head of `text` (trailing blanks dropped, cut after its first
// CR LF) that fits in `width` columns.
std::string PLEFT(std::string_view text, double width, const PrintDevice& printer, const PrintFont& font);
// Word-wraps a memo into lines of at most `width` columns (default: the
// space between the margins); each paragraph's last line ends with the mark.
// Stops after `maxLines` lines, for print-outs that show only the first.
std::vector<std::string> AMEMOLINE(std::string_view text, std::optional<double> width, const PrintDevice& printer,
                                   const PrintFont& font, size_t maxLines = SIZE_MAX);
size_t SPACES(std::string_view text);

// "PAG. n" (with a title: the title and today's date too) on line 1,
// without moving the flow of the page.
void SayHeader(const std::optional<std::string>& title, PrintDevice& printer, const PrintFont& font);
// "- n -" centred on line 64.
void SayFooter(PrintDevice& printer, const PrintFont& font);

// The current line, rounded with halves upward: what the print-outs compare
// with their page-break limit.
int CurrentLine(const PrintDevice& printer);

}  // namespace torv
