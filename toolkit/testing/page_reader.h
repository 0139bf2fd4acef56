// Reads back what a print-out drew: every text of every recorded page with
// its place on the 66 x 80 page grid. A Capture stands in for the preview
// window, so a test gets the pages of a print-out without showing them.
#pragma once

#include <QFile>
#include <QProcess>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/page.h"
#include "toolkit/preview.h"
#include "toolkit/printer.h"
#include "util/gui/qtext.h"

namespace torv::testing {

struct DrawnText {
  int page = 0;      // 1-based
  double line = 0;   // grid line of the text's top
  double column = 0; // grid column of its anchor, from the page's left edge
  int align = 0;     // 0 left, 1 right (anchor = end), 2 centred
  double right = 0;  // grid column where the text ends, justified or clipped
  bool bold = false;
  std::string text;  // UTF-8
  const toolkit::PageText* item = nullptr;  // valid while the pages are
};

struct DrawnPages {
  double horzRes = 0;
  double vertRes = 0;
  std::vector<toolkit::RecordedPage> pages;

  double LineHeight() const { return vertRes / 66; }
  double ColumnWidth() const { return horzRes / 80; }
  std::vector<DrawnText> Texts() const {
    std::vector<DrawnText> out;
    for (size_t p = 0; p < pages.size(); ++p) {
      for (const auto& item : pages[p].items) {
        const auto* t = std::get_if<toolkit::PageText>(&item);
        if (!t) continue;
        double end = toolkit::TextLeft(*t) + toolkit::TextWidth(*t);  // the font spaces a justified text
        if (t->clip) end = std::min(end, t->clip->right());
        out.push_back({static_cast<int>(p + 1), t->pos.y() / LineHeight(), t->pos.x() / ColumnWidth(), t->align,
                       end / ColumnWidth(), t->bold, t->text.toStdString(), t});
      }
    }
    return out;
  }
  // What a reader sees of a text: the characters that stand whole inside
  // its clip rectangle, if it has one.
  static std::string Visible(const toolkit::PageText& t) {
    QString shown = t.text;
    if (t.clip) {
      const QFontMetricsF metrics(t.Font());
      const double left = toolkit::TextLeft(t);
      while (!shown.isEmpty() && left + metrics.horizontalAdvance(shown) > t.clip->right() + 0.01) shown.chop(1);
    }
    return shown.toStdString();
  }
  // Page `page`'s texts, in drawing order, as "line column text": the grid
  // line, the anchor's grid column from the page's left edge (followed by
  // r for a right-aligned text, whose anchor is its end, or c for a centred
  // one), * before a bold text, and what shows of the text (Visible)
  // without trailing blanks (nor leading ones when right-aligned). A text that goes on from the end of the one
  // before, on its line, is added to that one's entry after " +".
  // Blank texts draw nothing and are left out.
  std::vector<std::string> Layout(int page) const {
    std::vector<std::string> out;
    const toolkit::PageText* previous = nullptr;  // the text drawn just before
    bool previousShown = false;
    for (const DrawnText& t : Texts()) {
      if (t.page != page) continue;
      const std::string shown = Visible(*t.item);
      const size_t end = shown.find_last_not_of(' ');
      // A text printed on from where the one before ended joins it after a +.
      const bool continues = previous && previousShown && t.align == 0 && t.item->pos.y() == previous->pos.y() &&
                             std::abs(t.item->pos.x() - (toolkit::TextLeft(*previous) + toolkit::TextWidth(*previous))) < 0.5;
      previous = t.item;
      previousShown = end != std::string::npos;
      if (!previousShown) continue;
      // The blanks ahead of a right-aligned text (an amount) move no ink.
      const size_t begin = t.align == 1 ? shown.find_first_not_of(' ') : 0;
      const std::string text = std::string(t.bold ? "*" : "") + shown.substr(begin, end + 1 - begin);
      if (continues) {
        out.back() += " +" + text;
        continue;
      }
      char place[64];
      std::snprintf(place, sizeof place, "%g %g%s ", std::round(t.line * 100) / 100, std::round(t.column * 100) / 100,
                    t.align == 1 ? "r" : t.align == 2 ? "c" : "");
      out.push_back(place + text);
    }
    return out;
  }
  // The first text equal to `text`, or nullptr.
  std::optional<DrawnText> Find(const std::string& text) const {
    for (const DrawnText& t : Texts())
      if (t.text == text) return t;
    return std::nullopt;
  }
};

inline DrawnPages ReadPages(const toolkit::TPrinter& printer) {
  DrawnPages out{printer.HorzRes(), printer.VertRes(), {}};
  for (const QString& file : printer.pages()) {
    std::optional<toolkit::RecordedPage> page = toolkit::LoadPage(file);
    out.pages.push_back(page ? std::move(*page) : toolkit::RecordedPage{});
  }
  return out;
}

// Names the next print-out previewed under a PreviewCapture: with
// TORV_SCREENSHOT_DIR set it is also saved there as a PDF and each page
// rendered by pdftoppm to NAME-n.png, to be looked at and kept in the docs.
inline std::string& NextScreenshot() {
  static std::string name;
  return name;
}

inline void SaveScreenshots(toolkit::TPrinter& p, const std::string& name) {
  const char* dir = std::getenv("TORV_SCREENSHOT_DIR");
  if (!dir) return;
  const std::string pdf = std::string(dir) + "/" + name + ".pdf";
  if (!p.SavePDF(pdf)) return;
  QProcess::execute("pdftoppm", {"-png", "-r", "70", QString::fromStdString(pdf),
                                 QString::fromStdString(std::string(dir) + "/" + name)});
  std::remove(pdf.c_str());
}

// While it lives, print-outs "preview" into `pages` (and `files`, the page
// files that existed then) instead of opening the window.
class PreviewCapture {
 public:
  PreviewCapture() {
    toolkit::TPreview::SetShowHook([this](toolkit::TPrinter& p) {
      ++previews;
      pages = ReadPages(p);
      files.clear();
      for (const QString& f : p.pages()) files.push_back(f.toStdString());
      if (!NextScreenshot().empty()) SaveScreenshots(p, std::exchange(NextScreenshot(), {}));
      if (onPreview) onPreview(p);
    });
  }
  ~PreviewCapture() { toolkit::TPreview::SetShowHook({}); }
  PreviewCapture(const PreviewCapture&) = delete;
  PreviewCapture& operator=(const PreviewCapture&) = delete;

  int previews = 0;
  DrawnPages pages;
  std::vector<std::string> files;
  std::function<void(toolkit::TPrinter&)> onPreview;
};

}  // namespace torv::testing
