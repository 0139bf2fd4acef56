// TPrinter: every print-out is drawn through one of these, in the pixels of
// the printer it is built for. Previewing, each page is recorded to a file
// of the run folder (the character 127, the page number, ".WMF") and the
// preview replays the files onto the screen, a printer or a PDF; the files
// go when the printer object ends.
//
// A printer that cannot be opened leaves the object without a device: every
// drawing call then does nothing and no preview opens. After "&Annulla" in
// the progress box the remaining pages are not built.
#pragma once

#include <QFont>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/page.h"
#include "util/printgrid.h"

class QPainter;
class QPrinter;
class QWidget;

namespace torv::toolkit {

// Installed printers (an empty name first), sorted.
std::vector<std::string> ADEVNAMES();
// The system's printer set-up dialog; the printer chosen there, with its
// paper, orientation and copies, is used until the program ends. True when
// the user confirmed.
bool PSETUP(QWidget* parent = nullptr);
// The name of the printer print-outs use now; empty for the built-in
// virtual A4 printer that stands in when no printer is installed.
std::string CurrentPrinterName();
// Opens a printer by name (empty: the virtual one) in high resolution;
// nullptr when no such printer is installed.
std::unique_ptr<QPrinter> OpenPrinter(const std::string& name);
// Forgets the printer chosen with PSETUP (tests).
void ResetPrinterChoiceForTesting();

class TPrinter : public PrintDevice {
 public:
  // New. Without a name, the current printer.
  explicit TPrinter(std::string document, bool preview = true, bool noPrint = false,
                    std::optional<std::string> printerName = std::nullopt);
  ~TPrinter() override;  // End, if not ended yet
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  void StartPage();
  void EndPage();
  void Back(double lines);  // moves the current print row up
  void EndPrint();          // the preview, or End when printing directly
  void Preview();           // returns when the preview window has closed
  void End();

  // A font for this printer: the size taken in points.
  QFont Font(const PrintFont& font) const;

  // Writes the recorded pages as a PDF (`file`, or asks for one) and opens
  // it, or hands it to the mail program. False when nothing was written.
  bool SavePDF(std::optional<std::string> file = std::nullopt, bool fromPreview = false, bool mail = false);

  // PrintDevice
  bool HasDevice() const override { return printer_ != nullptr; }
  bool Cancelled() const override { return cancel_; }
  double HorzRes() const override;
  double VertRes() const override;
  int Page() const override { return page_; }
  double TextWidth(std::string_view text, const PrintFont& font) const override;
  double FontHeight(const PrintFont& font) const override;
  void SetPos(double row, double col) override;
  void Say(const SayRequest& request) override;
  void Line(double top, double left, double bottom, double right, const std::optional<PrintPen>& pen) override;

  double nHorzSize() const;  // printable area in millimetres
  double nVertSize() const;
  double nLogPixelX() const;
  double nLogPixelY() const;
  double nXOffset() const { return xOffset_; }
  double nYOffset() const { return yOffset_; }

  const std::string& document() const { return document_; }
  const std::string& model() const { return model_; }  // cModel
  bool noPrint() const { return noPrint_; }
  // aMeta: the recorded page files, in page order.
  const std::vector<QString>& pages() const { return pages_; }
  QPrinter* printer() const { return printer_.get(); }
  // The full path of page n's file (ACS_TEMP, 127, n, ".WMF").
  static QString PageFile(int page);

 private:
  void FlushPage();

  std::string document_;
  std::string model_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> direct_;  // printing directly, not previewing
  bool preview_ = true;
  bool noPrint_ = false;
  bool cancel_ = false;
  bool ended_ = false;
  int page_ = 1;
  double xOffset_ = 0;
  double yOffset_ = 0;
  std::vector<QString> pages_;
  std::optional<RecordedPage> current_;  // the page being drawn
  QPointF position_;                     // the device's current position
  TextAlign positionAlign_ = TextAlign::kLeft;
  std::optional<uint32_t> recno_;  // the selected table's record at New
  bool failed_ = false;            // a page could not be recorded: no preview
};

}  // namespace torv::toolkit
