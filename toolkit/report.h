// TReport: the list print-outs. The records of the selected work area, in
// its current order and scope from the top, become a columnar list with
// heading, title and footer lines on every page, column titles, group
// footers, column totals and page breaks of its own.
//
// Everything is measured in the pixels of the report's printer. Font and
// column indexes count from 1, as the callers' lists are written: font 1 is
// the body font. Alignments are 1 left, 2 right, 3 centred.
//
//   TReport r;
//   r.New({.document = "Pratiche", .header = {[&r] { return r.oHeader.SayHdr("PRATICHE"); }}});
//   r.AddColumn({[] { return std::string("Codice"); }}, {[&area] { return area.Get("CODICE"); }});
//   r.Activate();
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/picture.h"
#include "util/printgrid.h"
#include "util/value.h"

namespace torv::toolkit {

class TPrinter;
class TReport;

using TextBlock = std::function<std::string()>;  // Windows-1252 text
using ValueBlock = std::function<Value()>;

inline constexpr int kRptLeft = 1;
inline constexpr int kRptRight = 2;
inline constexpr int kRptCentre = 3;

// One column of the list, or the heading, title or footer lines (one value
// line each). The per-line lists may be shorter than the lines: a missing
// entry takes the default (no picture, left, body font, black).
class TRLine {
 public:
  explicit TRLine(TReport* report) : oReport(report) {}

  std::vector<TextBlock> aTitle;
  std::vector<ValueBlock> aData;  // printed on successive lines
  std::vector<Picture> aPicture;
  std::vector<int> aPad;                     // alignment per value line; the first also aligns titles and total
  std::vector<int> aFontTitle;               // font index per title line
  std::vector<std::function<int()>> aFont;   // font index per value line
  std::vector<std::function<Rgb()>> aColor;  // colour per value line
  double nCol = 0;                           // left edge
  double nWidth = 0;
  int nSize = 0;  // width in characters; 0: measured on the first record
  bool lTotal = false;
  bool lFooter = false;
  Number nTotal;

  void SayTitle(size_t line, double row);
  // Prints value line `line` and returns the value it showed.
  Value Say(size_t line, double row);
  void SayTotal(double row);
  // From inside a heading line: the title at the left, today's date in the
  // middle and the page number at the right, on the heading row. Returns ""
  // so that the line itself prints nothing more.
  std::string SayHdr(const std::string& title);

  int Align(size_t line) const;
  int FontIndex(size_t line) const;
  int TitleFont(size_t line) const;

 private:
  void Out(double row, const std::string& text, int font, int align, Rgb colour = kBlack);

  TReport* oReport;
};

struct TRGroup {
  TextBlock bGroup;   // the key
  TextBlock bFooter;  // none: no footer text
  std::function<int()> bFont;
  bool lEject = false;  // a new page after each group
  std::string cValue;   // the key of the group being printed
};

// The "= {}" let callers name only what they set without -Wextra warnings.
struct ReportSetup {
  std::string document = {};
  std::vector<TextBlock> header = {};
  int headerAlign = kRptLeft;
  std::vector<TextBlock> title = {};
  int titleAlign = kRptCentre;
  std::vector<TextBlock> footer = {};
  int footerAlign = kRptLeft;
  std::vector<PrintFont> fonts = {};  // empty: Arial 8
  bool summary = false;
  TPrinter* printer = nullptr;  // none: the report's own, previewed or printed at the end
  bool preview = true;
};

struct ReportHooks {
  std::function<bool()> forRecord = {};  // which records print
  std::function<bool()> whileTrue = {};  // the list ends when false
  std::function<void()> init = {}, end = {}, startPage = {}, endPage = {}, endGroup = {}, startLine = {}, endLine = {},
                        change = {};
};

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  void New(ReportSetup setup);
  // `pictures`: the first one shows every value line, none shows them plain.
  // `size`: the width in characters; 0 measures the first record's values.
  // `align` 0: left, but a single value line that is a number goes right and
  // one that is a date is centred.
  TRLine& AddColumn(std::vector<TextBlock> titles, std::vector<ValueBlock> values,
                    const std::vector<std::string>& pictures = {}, int size = 0, bool total = false, int align = 0,
                    int font = 1);
  TRGroup& AddGroup(TextBlock key, TextBlock footer = {}, std::function<int()> font = {}, bool eject = false);
  void SetColTitFont(int font);

  // Prints the whole list; with the report's own printer, then opens the
  // preview (or ends the job). A borrowed printer is left open.
  void Activate(ReportHooks hooks = {});

  // Free text at column `column`'s left edge on the current row.
  void Say(int column, const std::string& text, int font = 1, int align = kRptLeft);
  void Line();  // a rule across the page just above the current row
  void EndLine() { nRow += nLineHeight; }
  void BackLine() { nRow -= nLineHeight; }
  // A new page, without the page hooks, when the next line would not fit
  // above the footer lines.
  void StartLine();
  bool NeedNewPage() const;

  const PrintFont& Font(int index) const;  // an unknown index gives font 1

  std::vector<PrintFont> aFont;
  TRLine oHeader{this}, oTitle{this}, oFooter{this};
  std::deque<TRLine> aColumns;  // a deque: AddColumn's references stay valid
  std::deque<TRGroup> aGroups;
  bool lSummary = false;
  bool lPreview = true;
  TPrinter* oDevice = nullptr;

  // The records: the current one (0 at end of file), to the top, n records
  // on (how many were passed; 0 at the end), back to a remembered one.
  std::function<uint32_t()> bRecno;
  std::function<void()> bGoTop;
  std::function<int64_t(int64_t)> bSkip;
  std::function<void(uint32_t)> bGoTo;

  double nTopMargin = 0, nLeftMargin = 0, nLineHeight = 0, nLineWidth = 0;
  double nRow = 0;
  bool lSeparator = false;  // a rule under every record
  std::string cGrandTotal;  // the totals line's caption; empty: no totals line
  bool lTotal = false;
  int nTitleFont = 1;  // the column titles' font
  std::function<void()> bStartPage, bEndPage, bEndGroup;

 private:
  friend class TRLine;
  // Every text of the list: clipped to `width` from `col`, aligned in it.
  void Text(double row, double col, double width, const std::string& text, int font, int align, Rgb colour = kBlack);
  void Stabilize();
  void Build(uint32_t start, const ReportHooks& hooks);
  void EndPage(bool withRule);
  void NewPage(bool hooks);
  void PrintLines(TRLine& lines);
  void PrintFooters();
  void PrintColumnTitles();
  void PrintRecord(const ReportHooks& hooks);
  void AddTotals();
  bool CheckGroups(bool final);
  void PrintTotals();

  std::unique_ptr<TPrinter> ownPrinter_;
};

}  // namespace torv::toolkit
