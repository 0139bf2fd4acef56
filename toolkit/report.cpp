/*
 * Turns the records of a work area into a paged list on a TPrinter. New sets the fonts and the
 * printer, which is borrowed or owned. It also binds record-moving closures to the work area
 * selected at that moment, takes margins from font 1 and fills the heading, title and footer line
 * sets. AddColumn and AddGroup then describe the columns and groups. Activate lays the columns out
 * from the current record in Stabilize and has Build walk the records from the top. Build prints
 * each record, adds totals, closes groups when their key changes and breaks pages before the
 * footer area. Every text goes through Text, which clips it to its width.
 */
#include "toolkit/report.h"

#include <algorithm>
#include <optional>

#include "data/dbaccess.h"
#include "data/workarea.h"
#include "toolkit/guard.h"
#include "toolkit/printer.h"
#include "util/popmsg.h"

namespace torv::toolkit {

namespace {

template <typename T>
T At(const std::vector<T>& list, size_t i, T fallback) {
  // The per-line lists may be shorter than the lines; a missing entry takes the fallback.
  return i < list.size() ? list[i] : fallback;
}

TextAlign ToTextAlign(int align) {
  return align == kRptRight ? TextAlign::kRight : align == kRptCentre ? TextAlign::kCentre : TextAlign::kLeft;
}

// A run of n 'B's serves as the gauge for a width of n characters.
std::string Bs(size_t n) { return std::string(n, 'B'); }

// What a value line shows: an empty date shows nothing rather than slashes.
std::string Shown(const Value& value, const Picture& picture) {
  // An empty date prints nothing rather than its empty picture.
  if (const auto* d = std::get_if<Date>(&value); d && d->empty()) return "";
  return Transform(value, picture);
}

}  // namespace

// --- TRLine --------------------------------------------------------------

int TRLine::Align(size_t line) const { return At(aPad, line, kRptLeft); }

// A missing or empty font function gives font 1.
int TRLine::FontIndex(size_t line) const { return line < aFont.size() && aFont[line] ? aFont[line]() : 1; }

int TRLine::TitleFont(size_t line) const { return At(aFontTitle, line, 1); }

void TRLine::Out(double row, const std::string& text, int font, int align, Rgb colour) {
  oReport->Text(row, nCol, nWidth, text, font, align, colour);
}

void TRLine::SayTitle(size_t line, double row) { Out(row, aTitle[line](), TitleFont(line), Align(0)); }

Value TRLine::Say(size_t line, double row) {
  const Value value = aData[line]();
  const Rgb colour = line < aColor.size() && aColor[line] ? aColor[line]() : kBlack;
  Out(row, Shown(value, At(aPicture, line, Picture())), FontIndex(line), Align(line), colour);
  return value;
}

void TRLine::SayTotal(double row) { Out(row, Transform(nTotal, At(aPicture, 0, Picture())), TitleFont(0), Align(0)); }

std::string TRLine::SayHdr(const std::string& title) {
  TPrinter& printer = *oReport->oDevice;
  // A footer heading goes two top margins above the page bottom: with VertRes 6000 and margin 55
  // that is row 5890.
  const double row = lFooter ? printer.VertRes() - 2 * oReport->nTopMargin : oReport->nTopMargin;
  const int font = FontIndex(0);
  Out(row, title, font, kRptLeft);
  Out(row, Date::Today().ToText(), font, kRptCentre);
  Out(row, "PAG. " + std::to_string(printer.Page()), font, kRptRight);
  return "";
}

// --- TReport -------------------------------------------------------------

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::New(ReportSetup setup) {
  // With no fonts given, a single Arial 8 becomes font 1, so aFont is never empty after New.
  aFont = setup.fonts.empty() ? std::vector<PrintFont>{PrintFont{"Arial", 8, false}} : std::move(setup.fonts);
  // Courier New runs wider than the faces the lists are laid out for.
  for (PrintFont& f : aFont) {
    // A 10-point Courier New is drawn at 7.79 points.
    if (f.face == "Courier New") f.points *= 0.779;
  }
  lSummary = setup.summary;
  lPreview = setup.preview;
  if (setup.printer) {
    oDevice = setup.printer;
  } else {
    ownPrinter_ = std::make_unique<TPrinter>(setup.document, setup.preview);
    oDevice = ownPrinter_.get();
  }

  // The work area selected now, whatever a hook selects while printing.
  const int area = data::WorkAreas::Get().selected();
  auto work = [area]() -> data::WorkArea& { return data::WorkAreas::Get().Area(area); };
  bRecno = [work] {
    data::WorkArea& a = work();
    // Gives 0 when the area is unused or at end of file.
    return a.Used() && !a.Eof() ? a.Recno() : 0;
  };
  bGoTop = [work] { data::Protected([&] { work().GoTop(); }); };
  // The area's own count of records passed is what the key numbers would
  // tell, without counting keys at every step.
  bSkip = [work](int64_t n) {
    int64_t moved = 0;
    data::Protected([&] {
      moved = work().Skip(n);
      // A skip that ends at end of file counts as 0 records passed, which ends Build's loop.
      if (work().Eof()) moved = 0;
    });
    return moved;
  };
  bGoTo = [work](uint32_t recno) {
    data::Protected([&] {
      data::WorkArea& a = work();
      if (!a.Used()) return;
      // Record 0 stands for end of file, so GoBottom then Skip(1) puts the area past the last
      // record, where bRecno again gives 0.
      if (recno != 0) {
        a.GoTo(recno);
      } else {
        a.GoBottom();
        a.Skip(1);
      }
    });
  };

  // With a font-1 height of 50, both the top margin and the line height are 55.
  nTopMargin = nLineHeight = 1.1 * oDevice->FontHeight(Font(1));
  // The left margin is two 'B' widths, and the line width leaves the same margin on the right.
  nLeftMargin = 2 * oDevice->TextWidth("B", Font(1));
  nLineWidth = oDevice->HorzRes() - 2 * nLeftMargin;
  nRow = nTopMargin;

  // Each text line becomes a value block, and every line of the set shares one alignment and the
  // full line width.
  auto lineSet = [this](TRLine& set, const std::vector<TextBlock>& lines, int align) {
    set.aData.clear();
    for (const TextBlock& text : lines) set.aData.push_back([text] { return Value(text()); });
    set.aPad.assign(lines.size(), align);
    set.nCol = nLeftMargin;
    set.nWidth = nLineWidth;
  };
  lineSet(oHeader, setup.header, setup.headerAlign);
  lineSet(oTitle, setup.title, setup.titleAlign);
  lineSet(oFooter, setup.footer, setup.footerAlign);
  // Makes SayHdr put this set's heading at the page bottom.
  oFooter.lFooter = true;
}

TRLine& TReport::AddColumn(std::vector<TextBlock> titles, std::vector<ValueBlock> values,
                           const std::vector<std::string>& pictures, int size, bool total, int align, int font) {
  // A deque keeps references returned by earlier AddColumn calls valid.
  TRLine& c = aColumns.emplace_back(this);
  c.aFontTitle.assign(titles.size(), nTitleFont);
  c.aTitle = std::move(titles);
  // Only the first picture is used, and it is copied to every value line.
  c.aPicture.assign(values.size(), Picture(pictures.empty() ? std::string() : pictures.front()));
  c.aPad.assign(values.size(), align == 0 ? kRptLeft : align);
  // Every value line of the column uses the same fixed font.
  c.aFont.assign(values.size(), [font] { return font; });
  c.aData = std::move(values);
  c.nSize = size;
  c.lTotal = total;
  return c;
}

TRGroup& TReport::AddGroup(TextBlock key, TextBlock footer, std::function<int()> font, bool eject) {
  return aGroups.emplace_back(TRGroup{std::move(key), std::move(footer), std::move(font), eject, {}});
}

void TReport::SetColTitFont(int font) {
  nTitleFont = font;
  // Columns already added are changed too, not only later ones.
  for (TRLine& c : aColumns) c.aFontTitle.assign(c.aTitle.size(), font);
}

const PrintFont& TReport::Font(int index) const {
  // With two fonts, index 0 or 3 falls back to aFont[0].
  return aFont[index >= 1 && size_t(index) <= aFont.size() ? index - 1 : 0];
}

// Widths from the current record's values, then the columns side by side,
// the last ones cut at the right margin.
void TReport::Stabilize() {
  double col = nLeftMargin;
  const double right = nLeftMargin + nLineWidth;
  for (TRLine& c : aColumns) {
    const PrintFont& font = Font(c.FontIndex(0));
    const Value first = c.aData.empty() ? Value() : c.aData.front()();
    const bool date = std::holds_alternative<Date>(first);
    // A column with a single number line is aligned right and one with a single date line is
    // centred, whatever align it was given.
    if (c.aData.size() == 1 && std::holds_alternative<Number>(first)) c.aPad[0] = kRptRight;
    if (c.aData.size() == 1 && date) c.aPad[0] = kRptCentre;

    double width = 0;
    if (c.nSize > 0) {
      // A date column of fewer than 8 characters is widened to 8: nSize 5 measures "BBBBBBBB".
      width = oDevice->TextWidth(Bs(size_t(date && c.nSize <= 7 ? 8 : c.nSize)), font);
    } else {
      for (size_t i = 0; i < c.aData.size(); ++i) {
        const Value v = i == 0 ? first : c.aData[i]();
        // The width is as many 'B's as the current record's formatted value has characters, taking
        // the widest line.
        width = std::max(width, oDevice->TextWidth(Bs(Transform(v, At(c.aPicture, i, Picture())).size()), font));
      }
    }
    for (size_t i = 0; i < c.aTitle.size(); ++i)
      width = std::max(width, oDevice->TextWidth(c.aTitle[i](), Font(c.TitleFont(i))));

    c.nCol = col;
    // The last columns are cut at the right margin; one starting beyond it gets a width of zero or
    // less, and Text then skips its texts.
    c.nWidth = std::min(width, right - col);
    // The next column starts after the uncut width plus a gap of one 'B'.
    col += width + oDevice->TextWidth("B", font);
  }
}

void TReport::Activate(ReportHooks hooks) {
  if (hooks.startPage) bStartPage = hooks.startPage;
  if (hooks.endPage) bEndPage = hooks.endPage;
  if (hooks.endGroup) bEndGroup = hooks.endGroup;
  // Without a device only the page and group hooks are kept.
  if (!oDevice->HasDevice()) return;  // the printer has told the user already

  // Stays empty if reading the record number fails, so no return move is tried.
  std::optional<uint32_t> start;
  const bool built = Recover([&] {
    start = bRecno();
    lTotal = !cGrandTotal.empty();
    Stabilize();
    Build(*start, hooks);
  });
  // An abandoned list keeps the page it was drawing for the preview.
  if (!built) Recover([&] { oDevice->EndPage(); });
  // Returns the area to the record that was current before the list.
  if (start) Recover([&] { bGoTo(*start); });
  // Only an owned printer is ended here.
  if (ownPrinter_) {
    POPMSG();
    Recover([&] { oDevice->EndPrint(); });
  }
}

void TReport::Build(uint32_t start, const ReportHooks& hooks) {
  oDevice->StartPage();
  if (bStartPage) bStartPage();
  nRow = nTopMargin;
  PrintLines(oHeader);
  PrintLines(oTitle);
  PrintColumnTitles();
  if (hooks.init) hooks.init();

  bGoTop();
  // Keys are read on the top record, so the first record never ends a group.
  for (TRGroup& g : aGroups) g.cValue = g.bGroup();
  // A start of 0 means the area was unused or at end of file, so no record rows are printed.
  if (start != 0) {
    do {
      if (hooks.whileTrue && !hooks.whileTrue()) break;
      // Inside the do-while, continue still runs the skip in the loop condition, so a rejected
      // record is passed over.
      if (hooks.forRecord && !hooks.forRecord()) continue;
      const bool groupEnded = CheckGroups(false);
      // The rule comes before the break only when no group ended, since CheckGroups has already
      // drawn one.
      if (NeedNewPage()) EndPage(!groupEnded);
      if (hooks.startLine) hooks.startLine();
      if (!lSummary) PrintRecord(hooks);
      // Totals count in summary mode too, where rows are not printed.
      AddTotals();
      if (hooks.endLine) hooks.endLine();
    } while (bSkip(1) != 0 && !oDevice->Cancelled());
  }

  // The final call closes every group; a closing rule is drawn when none ended, and always in
  // summary mode.
  if (!CheckGroups(true) || lSummary) Line();
  if (lTotal) {
    StartLine();  // the totals never land on the footer lines
    PrintTotals();
  }
  if (bEndPage) bEndPage();
  if (hooks.end) hooks.end();
  PrintFooters();
  oDevice->EndPage();
}

bool TReport::NeedNewPage() const {
  // With VertRes 6000, top margin 55 and two footer lines, the limit is 5835, and a line starting
  // at nRow needs nRow plus the font height within it.
  const double limit = oDevice->VertRes() - nTopMargin * static_cast<double>(oFooter.aData.size() + 1);
  return nRow + oDevice->FontHeight(Font(1)) > limit;
}

void TReport::NewPage(bool hooks) {
  // Footers are drawn before the page is ended.
  PrintFooters();
  oDevice->EndPage();
  oDevice->StartPage();
  if (hooks && bStartPage) bStartPage();
  nRow = nTopMargin;
  PrintLines(oHeader);
  PrintLines(oTitle);
  PrintColumnTitles();
}

void TReport::EndPage(bool withRule) {
  if (withRule) Line();
  if (bEndPage) bEndPage();
  NewPage(true);
}

void TReport::StartLine() {
  if (NeedNewPage()) NewPage(false);
}

void TReport::PrintLines(TRLine& lines) {
  for (size_t i = 0; i < lines.aData.size(); ++i) {
    lines.Say(i, nRow);
    EndLine();
  }
}

void TReport::PrintFooters() {
  // Footers start at the same row NeedNewPage uses as its limit, one line height apart.
  double row = oDevice->VertRes() - nTopMargin * static_cast<double>(oFooter.aData.size() + 1);
  for (size_t i = 0; i < oFooter.aData.size(); ++i, row += nLineHeight) oFooter.Say(i, row);
}

void TReport::PrintColumnTitles() {
  size_t lines = 0;
  for (TRLine& c : aColumns) {
    // Title lines stack down each column, and the row moves past the column with the most of them.
    for (size_t i = 0; i < c.aTitle.size(); ++i) c.SayTitle(i, nRow + static_cast<double>(i) * nLineHeight);
    lines = std::max(lines, c.aTitle.size());
  }
  nRow += static_cast<double>(lines) * nLineHeight;
  Line();
}

void TReport::PrintRecord(const ReportHooks& hooks) {
  size_t lines = 0;
  for (TRLine& c : aColumns) {
    for (size_t i = 0; i < c.aData.size(); ++i) c.Say(i, nRow + static_cast<double>(i) * nLineHeight);
    lines = std::max(lines, c.aData.size());
  }
  nRow += static_cast<double>(lines) * nLineHeight;
  // The change hook runs with the row already moved past the record.
  if (hooks.change) hooks.change();
  if (lSeparator) Line();
}

// Every record the list takes counts, printed or summarised.
void TReport::AddTotals() {
  for (TRLine& c : aColumns) {
    if (!c.lTotal || c.aData.empty()) continue;
    // Only the first value line adds to the total; values that are not numbers are ignored, and
    // the digit counts widen to the largest seen.
    const Value v = c.aData.front()();
    if (const auto* n = std::get_if<Number>(&v)) {
      c.nTotal.value += n->value;
      c.nTotal.intDigits = std::max(c.nTotal.intDigits, n->intDigits);
      c.nTotal.decimals = std::max(c.nTotal.decimals, n->decimals);
    }
  }
}

// Ends the groups whose key changed on this record (all of them at the
// end of the list), inner groups before the ones around them. True when a
// group ended.
bool TReport::CheckGroups(bool final) {
  bool ended = false;
  // Groups added later are treated as inner ones and end first.
  for (auto g = aGroups.rbegin(); g != aGroups.rend(); ++g) {
    // At the end every group ends, with its stored key.
    const std::string key = final ? g->cValue : g->bGroup();
    if (!final && key == g->cValue) continue;
    ended = true;
    if (!lSummary) Line();
    if (g->bFooter) {
      StartLine();
      Text(nRow, nLeftMargin, nLineWidth, g->bFooter(), g->bFont ? g->bFont() : 1, kRptLeft);
    }
    if (bEndGroup) bEndGroup();
    // Outside summary mode the footer row is closed, then a blank line follows if it fits. In
    // summary mode, except at the end, there is only the one advance when it fits.
    if (!lSummary || final) EndLine();
    if (!NeedNewPage()) EndLine();
    if (g->lEject && !final) EndPage(false);
    // The stored key changes only after the footer and the hook, so both still see the ending
    // group's key in cValue.
    g->cValue = key;
  }
  return ended;
}

void TReport::PrintTotals() {
  if (aColumns.empty()) return;
  // The caption runs across the whole line at the left, and the totals print over it in their
  // columns.
  Text(nRow, nLeftMargin, nLineWidth, cGrandTotal, aColumns.front().TitleFont(0), kRptLeft);
  for (TRLine& c : aColumns) {
    if (c.lTotal) c.SayTotal(nRow);
  }
  EndLine();
}

void TReport::Say(int column, const std::string& text, int font, int align) {
  const TRLine& c = aColumns.at(size_t(column - 1));
  // Left-aligned text may run from the column's edge to the right margin; other alignments keep to
  // the column's width.
  Text(nRow, c.nCol, align == kRptLeft ? nLeftMargin + nLineWidth - c.nCol : c.nWidth, text, font, align);
}

void TReport::Text(double row, double col, double width, const std::string& text, int font, int align, Rgb colour) {
  // A column pushed past the right margin has nothing left to show.
  if (text.empty() || width <= 0) return;
  SayRequest r;
  r.row = row;
  r.col = col;
  r.text = text;
  r.font = Font(font);
  r.align = ToTextAlign(align);
  r.colour = colour;
  r.clipWidth = width;
  oDevice->Say(r);
}

void TReport::Line() {
  // The rule sits a twelfth of a line height above the row: at row 500 with height 55 that is
  // 495.42.
  const double row = nRow - nLineHeight / 12;
  oDevice->Line(row, nLeftMargin, row, oDevice->HorzRes() - nLeftMargin, std::nullopt);
}

}  // namespace torv::toolkit
