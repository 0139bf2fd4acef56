// TMsgBox: the single modeless wait box. It shows a warning icon and a text,
// optionally a progress bar, or (as a print box) the running page number.
// Neither Esc nor the window's close request closes it; only End does. The
// window that was active when it opened stays disabled until then (and after,
// when it was disabled already).
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <memory>

#include "util/ui.h"

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace torv::toolkit {

class TMsgBox {
 public:
  // New: builds the box and shows it.
  explicit TMsgBox(const WaitBoxRequest& request);
  ~TMsgBox();  // End
  TMsgBox(const TMsgBox&) = delete;
  TMsgBox& operator=(const TMsgBox&) = delete;

  void End();
  // Shows `text`; unless keepSize, fits the width to it (never the height).
  void SetMsg(const QString& text, bool keepSize = false);
  void SetPos(long position);
  // Print box: the page being sent.
  void SetPage(int page);

  // Width in pixels of the widest line (hard line breaks only, trailing
  // blanks not measured).
  static int MaxWidth(const QString& text, const QFont& font);
  // The font of the wait box: Segoe UI, 15 pixels.
  static QFont BoxFont();

  QDialog* dialog() const { return dialog_; }
  QLabel* label() const { return label_; }
  QProgressBar* bar() const { return bar_; }
  // A cancellable print box: its "&Annulla" was pressed.
  bool cancelled() const { return cancelled_; }

 private:
  void OpenWait(const WaitBoxRequest& request);
  void OpenPrint(const WaitBoxRequest& request);
  void PlaceBar();
  void Centre();

  QPointer<QWidget> owner_;
  QDialog* dialog_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QString current_;
  bool weDisabledOwner_ = false;  // End enables the owner again
  bool ending_ = false;
  bool cancelled_ = false;
};

}  // namespace torv::toolkit
