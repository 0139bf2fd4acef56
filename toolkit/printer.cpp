/*
 * Implements the printer side of print-outs: choosing and opening printers, recording each drawn
 * page, and replaying the records to the preview, a printer or a PDF. The set-up choice lives in
 * one function-local static, which OpenPrinter applies whenever the name matches. A TPrinter opens
 * its device at construction. Between StartPage and EndPage, Say and Line append items to the
 * current RecordedPage, which EndPage either saves to a page file for the preview or plays
 * straight onto the printer. EndPrint then shows the preview or ends. End, also reached from the
 * destructor, deletes the page files and returns the selected table to its saved record.
 */
#include "toolkit/printer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>

#include "data/dbaccess.h"
#include "data/workarea.h"
#include "errors/errorsys.h"
#include "toolkit/guard.h"
#include "toolkit/preview.h"
#include "util/gui/desktop.h"
#include "util/gui/qtext.h"
#include "util/popmsg.h"
#include "util/ui.h"
#include "util/runtemp.h"

namespace torv::toolkit {

namespace {

// The printer chosen with "Imposta stampante...", for the rest of the run.
struct PrinterChoice {
  // False until PSETUP is confirmed; until then the layout and copies below are not applied.
  bool chosen = false;
  // Empty when the virtual PDF printer was chosen.
  std::string name;
  QPageLayout layout;
  int copies = 1;
};

// Created on first use and shared by every TPrinter of the run.
PrinterChoice& Choice() {
  static PrinterChoice c;
  return c;
}

// The stand-in for a machine without printers: A4 at 600 dpi with the
// unprintable sixth of an inch of a real printer all round.
constexpr int kVirtualDpi = 600;
constexpr double kVirtualMarginInch = 1.0 / 6;

// The text as it goes on paper: without the paragraph mark, and with the
// control characters a memo may hold (a tab, a lone CR) drawn as blanks
// rather than as whatever box a font has for them.
std::string Printable(std::string_view text) {
  std::string s(text);
  s.erase(std::remove(s.begin(), s.end(), kParagraphMark), s.end());
  // The cast to unsigned char keeps the bytes of multi-byte characters from being blanked. Each
  // byte below 0x20 becomes a space, so "A\tB" prints as "A B" and keeps its length.
  std::replace_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  return s;
}

// Reports a file that could not be written through the error handler,
// which abandons the work.
[[noreturn]] void FileFailure(int err, int genCode, const QString& path, const char* operation) {
  // Guard runs the throwing lambda under the error handler with the errno, generic code, path and
  // operation.
  errors::Guard([&] { throw storage::StorageError::FromErrno(err, genCode, gui::FromQ(path), operation); });
  // Reached when Guard returns; the break unwinds the caller, which is why the function cannot
  // return.
  throw errors::ErrorBreak(errors::RuntimeError{});  // the handler always abandons a file error
}

}  // namespace

std::vector<std::string> ADEVNAMES() {
  // The empty entry, the virtual printer, stays first after sorting because it sorts before any
  // name.
  std::vector<std::string> names{""};
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(gui::FromQ(n));
  std::sort(names.begin(), names.end());
  return names;
}

std::string CurrentPrinterName() {
  // The set-up choice wins over the system default, even when it was the virtual printer with its
  // empty name.
  if (Choice().chosen) return Choice().name;
  return gui::FromQ(QPrinterInfo::defaultPrinterName());
}

std::unique_ptr<QPrinter> OpenPrinter(const std::string& name) {
  std::unique_ptr<QPrinter> p;
  // An empty name builds a PDF-format printer on A4 portrait at 600 dpi, so print-outs have a page
  // size even with no printer installed.
  if (name.empty()) {
    p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setResolution(kVirtualDpi);
    const double m = kVirtualMarginInch;
    p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(m, m, m, m),
                                 QPageLayout::Inch));
  } else {
    const QPrinterInfo info = QPrinterInfo::printerInfo(gui::ToQ(name));
    // An unknown name gives nullptr, which callers report as a missing printer.
    if (info.isNull()) return nullptr;
    p = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  const PrinterChoice& c = Choice();
  // The set-up paper, orientation and copies apply only when this is the chosen printer; any other
  // name keeps its own defaults.
  if (c.chosen && c.name == name) {
    p->setPageLayout(c.layout);
    p->setCopyCount(c.copies);
  }
  return p;
}

bool PSETUP(QWidget* parent) {
  std::unique_ptr<QPrinter> p = OpenPrinter(CurrentPrinterName());
  // Falls back to the virtual printer when the current one is no longer installed, so the dialog
  // always has a device.
  if (!p) p = OpenPrinter("");
  QPrintDialog dialog(p.get(), parent ? parent : QApplication::activeWindow());
  dialog.setWindowTitle("Imposta stampante");
  if (dialog.exec() != QDialog::Accepted) return false;
  PrinterChoice& c = Choice();
  c.chosen = true;
  // A PDF output chosen in the dialog is stored as the empty name, the virtual printer.
  c.name = p->outputFormat() == QPrinter::PdfFormat ? std::string() : gui::FromQ(p->printerName());
  c.layout = p->pageLayout();
  c.copies = p->copyCount();
  return true;
}

void ResetPrinterChoiceForTesting() { Choice() = PrinterChoice{}; }

// --- TPrinter -----------------------------------------------------------

TPrinter::TPrinter(std::string document, bool preview, bool noPrint, std::optional<std::string> printerName)
    : document_(std::move(document)), preview_(preview), noPrint_(noPrint) {
  const std::string name = printerName.value_or(CurrentPrinterName());
  printer_ = OpenPrinter(name);
  if (!printer_) {
    POPMSG("Impossibile trovare la stampante " + name + ".", kMsgInfo);
    ended_ = true;
    return;
  }
  model_ = name;
  // The printable area's origin is the unprintable margin, kept as nXOffset/nYOffset. For the
  // virtual printer, a sixth of an inch at 600 dpi is 100 pixels.
  const QRectF area = printer_->pageRect(QPrinter::DevicePixel);
  xOffset_ = area.x();
  yOffset_ = area.y();
  SetLineFeed(1);
  SETPROW(0);
  // Printing directly opens the painter now, so a printer that refuses the job is found before any
  // page is drawn. On failure both are released, and every drawing call then does nothing.
  if (!preview_) {
    printer_->setDocName(gui::ToQ(document_));
    direct_ = std::make_unique<QPainter>();
    if (!direct_->begin(printer_.get())) {
      direct_.reset();
      printer_.reset();
      POPMSG("Impossibile trovare la stampante " + name + ".", kMsgInfo);
      ended_ = true;
      return;
    }
  }
  OpenPrintProgress(document_);
  // Remembers the selected work area's record so that End can go back to it.
  data::WorkArea& selected = data::WorkAreas::Get().Current();
  if (selected.Used()) recno_ = selected.Recno();
}

TPrinter::~TPrinter() { End(); }

QString TPrinter::PageFile(int page) {
  // An empty ACS_TEMP puts the files in the working directory; page 3 is the folder, the character
  // 127, then "3.WMF".
  const std::string folder = ACS_TEMP().empty() ? std::string("./") : ACS_TEMP();
  return gui::ToQ(folder) + QChar(0x7f) + QString::number(page) + ".WMF";
}

double TPrinter::HorzRes() const { return printer_ ? printer_->pageRect(QPrinter::DevicePixel).width() : 0; }
double TPrinter::VertRes() const { return printer_ ? printer_->pageRect(QPrinter::DevicePixel).height() : 0; }
double TPrinter::nHorzSize() const { return printer_ ? printer_->pageRect(QPrinter::Millimeter).width() : 0; }
double TPrinter::nVertSize() const { return printer_ ? printer_->pageRect(QPrinter::Millimeter).height() : 0; }
double TPrinter::nLogPixelX() const { return printer_ ? printer_->logicalDpiX() : 0; }
double TPrinter::nLogPixelY() const { return printer_ ? printer_->logicalDpiY() : 0; }

QFont TPrinter::Font(const PrintFont& font) const {
  // Without a device, sizes are taken at 600 dpi. Points convert by dpi/72, so 12 points at 600
  // dpi is 100 pixels.
  const double dpi = printer_ ? printer_->logicalDpiY() : kVirtualDpi;
  return PageFont(QString::fromStdString(font.face), font.points * dpi / 72, font.bold);
}

double TPrinter::TextWidth(std::string_view text, const PrintFont& font) const {
  return QFontMetricsF(Font(font)).horizontalAdvance(gui::ToQ(Printable(text)));
}

double TPrinter::FontHeight(const PrintFont& font) const { return QFontMetricsF(Font(font)).height(); }

void TPrinter::StartPage() {
  if (!printer_ || cancel_) return;
  // A true return from the progress box means the user cancelled; the page is not started and
  // later drawing calls do nothing.
  if (PrintProgressPage(page_)) {
    cancel_ = true;
    return;
  }
  // The page is sized in printable pixels. In preview its file name is added now, so pages_.back()
  // is the file EndPage writes.
  current_ = RecordedPage{QSizeF(HorzRes(), VertRes()), {}};
  if (preview_) pages_.push_back(PageFile(page_));
}

void TPrinter::EndPage() {
  // Without a started page, EndPage only advances the page number and resets the row.
  if (printer_ && current_) {
    RecordedPage page = std::move(*current_);
    current_.reset();
    if (preview_) {
      // A page that cannot be saved is dropped, cancels the remaining pages and sets failed_, so
      // Preview opens nothing; FileFailure then abandons the work.
      if (int err = SavePage(page, pages_.back())) {
        // No preview of a document that lost a page.
        pages_.pop_back();
        cancel_ = true;
        failed_ = true;
        FileFailure(err, storage::kGenCreate, PageFile(page_), "create");
      }
    } else if (direct_) {
      // From the second page on only, since begin already started the first sheet.
      if (page_ > 1) printer_->newPage();
      PlayPage(page, *direct_);
    }
  }
  ++page_;
  SETPROW(0);
}

// A line is a sixty-sixth of the page height: with VertRes 6600, moving back 2 lines raises the
// row by 200 pixels.
void TPrinter::Back(double lines) { SETPROW(SETPROW() - lines * VertRes() / 66); }

void TPrinter::EndPrint() {
  if (preview_) {
    Preview();
  } else {
    End();
  }
}

void TPrinter::Preview() {
  if (!printer_ || !preview_) return;
  POPMSG();
  // End follows either way, deleting the page files once the window has closed.
  if (!pages_.empty() && !failed_) TPreview::Show(*this);
  End();
}

void TPrinter::End() {
  // ended_ lets End run once, so the destructor after EndPrint does nothing more.
  if (ended_) return;
  ended_ = true;
  POPMSG();
  // The painter ends before the printer is released, which finishes the direct job.
  if (direct_) direct_->end();
  direct_.reset();
  printer_.reset();
  for (const QString& file : pages_) QFile::remove(file);
  pages_.clear();
  if (recno_) {
    data::WorkArea& area = data::WorkAreas::Get().Current();
    const uint32_t recno = *recno_;
    // Returns to the record only if the current area is still open, with GoTo wrapped in Protected
    // and Recover.
    if (area.Used()) Recover([&] { data::Protected([&] { area.GoTo(recno); }); });
  }
}

// Stored as (col, row), so x is the column.
void TPrinter::SetPos(double row, double col) { position_ = QPointF(col, row); }

void TPrinter::Say(const SayRequest& r) {
  if (!printer_ || cancel_ || !current_) return;
  PageText t;
  const QFont font = Font(r.font);
  t.family = font.family();
  t.pixelSize = font.pixelSize();
  t.bold = r.font.bold;
  t.colour = r.colour;
  t.background = r.background;
  t.justifyExtra = r.justifyExtra;
  t.text = gui::ToQ(Printable(r.text));
  // Text at the current position moves it: left-aligned by the text's width to the right,
  // right-aligned to the left, centred not at all. An explicit align is kept for later calls.
  if (r.atCurrentPosition) {
    if (r.align) positionAlign_ = *r.align;
    t.align = static_cast<int>(positionAlign_);
    t.pos = position_;
    const double width = toolkit::TextWidth(t);
    if (positionAlign_ == TextAlign::kLeft) position_.rx() += width;
    if (positionAlign_ == TextAlign::kRight) position_.rx() -= width;
  } else {
    const TextAlign align = r.align.value_or(TextAlign::kLeft);
    t.align = static_cast<int>(align);
    double x = r.col;
    // With a clip width the anchor moves to the alignment's edge: col 100 with width 50 anchors at
    // 150 right-aligned and at 125 centred.
    if (r.clipWidth && align == TextAlign::kRight) x += *r.clipWidth;
    if (r.clipWidth && align == TextAlign::kCentre) x += *r.clipWidth / 2;
    t.pos = QPointF(x, r.row);
    if (r.clipWidth) t.clip = QRectF(r.col - 3, r.row, *r.clipWidth + 5, 1.5 * QFontMetricsF(font).height());
  }
  current_->items.emplace_back(std::move(t));
}

void TPrinter::Line(double top, double left, double bottom, double right, const std::optional<PrintPen>& pen) {
  if (!printer_ || cancel_ || !current_) return;
  PageLine l;
  // QLineF takes x before y, so (left, top) and (right, bottom) are the end points.
  l.line = QLineF(left, top, right, bottom);
  const PrintPen p = pen.value_or(PrintPen{});
  // The thinnest pen is one device pixel, as the printer draws it.
  l.width = p.width > 0 ? p.width : 1;
  l.colour = p.colour;
  current_->items.emplace_back(l);
}

// --- PDF and mail -----------------------------------------------------------

namespace {

QString PdfName(const std::string& document) { return gui::ToQ(document) + ".pdf"; }

// A mailed PDF stays in the run folder until the run ends: the mail program
// reads its attachment when the mail is sent, not when it opens. Two mails of
// one document never share a file.
QString MailFile(const std::string& document) {
  // An empty ACS_TEMP uses the working directory.
  const QString folder = ACS_TEMP().empty() ? QDir::currentPath() + "/" : gui::ToQ(ACS_TEMP());
  QString path = folder + PdfName(document);
  // The first free name wins: if Report.pdf exists, Report (2).pdf, then Report (3).pdf.
  for (int n = 2; QFileInfo::exists(path); ++n) path = folder + gui::ToQ(document) + " (" + QString::number(n) + ").pdf";
  return path;
}

}  // namespace

bool TPrinter::SavePDF(std::optional<std::string> file, bool fromPreview, bool mail) {
  if (!fromPreview) POPMSG();
  // With nothing recorded or no device, nothing is written and the result is false.
  if (pages_.empty() || !printer_) return false;
  QString path;
  if (file) {
    path = gui::ToQ(*file);
  } else if (mail) {
    path = MailFile(document_);
  } else {
    FileDialogRequest request;
    request.title = "Salva in";
    request.filters = {"File PDF (*.pdf)"};
    request.fileName = gui::FromQ(PdfName(document_));
    std::optional<std::string> chosen = CurrentUi().SaveFileDialog(request);
    // A cancelled or empty choice writes nothing.
    if (!chosen || chosen->empty()) return false;
    path = gui::ToQ(*chosen);
    // ".pdf" first, so the question is about the file that will be replaced.
    if (QFileInfo(path).suffix().compare("pdf", Qt::CaseInsensitive) != 0) path += ".pdf";
    if (QFileInfo::exists(path) &&
        !PopYes(POPMSG("Il file " + gui::FromQ(QFileInfo(path).fileName()) + " già esiste. Lo sovrascrivo?",
                       kMsgOkCancel)))
      return false;
  }

  POPWAIT("Generazione PDF in corso...");
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
  // export leaves an existing file as it was.
  QSaveFile out(path);
  errno = 0;
  if (!out.open(QIODevice::WriteOnly)) {
    // When open leaves errno at 0, EACCES is reported.
    const int err = errno ? errno : EACCES;
    POPMSG();
    FileFailure(err, storage::kGenCreate, path, "create");
  }
  {
    QPdfWriter pdf(&out);
    pdf.setTitle(gui::ToQ(document_));
    pdf.setCreator("TORV");
    // The PDF takes the printer's resolution and layout, so its pages match the recorded size.
    pdf.setResolution(printer_->resolution());
    pdf.setPageLayout(printer_->pageLayout());
    QPainter painter;
    if (painter.begin(&pdf)) {
      for (size_t i = 0; i < pages_.size(); ++i) {
        if (i > 0) pdf.newPage();
        if (std::optional<RecordedPage> page = LoadPage(pages_[i])) {
          painter.save();
          // Each page is scaled from its recorded size to the PDF page. The restore keeps the
          // scales from accumulating across pages.
          painter.scale(pdf.width() / page->size.width(), pdf.height() / page->size.height());
          PlayPage(*page, painter);
          painter.restore();
        }
      }
      painter.end();
    }
  }
  errno = 0;
  // commit moves the temporary file into place; a failure is reported as a write error, with EIO
  // when errno is unset.
  if (!out.commit()) {
    const int err = errno ? errno : EIO;
    POPMSG();
    FileFailure(err, storage::kGenWrite, path, "write");
  }
  POPMSG();

  const std::string saved = gui::FromQ(path);
  // A saved file opens in the desktop's viewer; a mailed one goes to the mail program as an
  // attachment.
  if (!mail) {
    gui::OpenWithDesktop(saved);
  } else if (!gui::ComposeMailWith(saved)) {
    QFile::remove(path);  // no mail program: nothing will read it
  }
  return true;
}

}  // namespace torv::toolkit
