/*
 * Shows a modeless wait box and disables the window that was active when it opened. The box is
 * built in code (warning icon, label, optional progress bar) or loaded from the "PRINTDLG"
 * resource, then centred on the primary screen. The ending_ flag is shared: WaitDialog holds a
 * reference to it and the print dialog's validator returns it, so Esc and close requests are
 * refused until End sets it. End enables the owner again, deletes the dialog and clears the widget
 * pointers, after which SetMsg, SetPos and SetPage do nothing.
 */
#include "toolkit/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "toolkit/dialog.h"

namespace torv::toolkit {

namespace {

// A dialog that only its owner can close.
class WaitDialog : public QDialog {
 public:
  // The flag is held by reference and read on every close attempt, so setting it in End takes
  // effect at once; End deletes this dialog before the box, and so the flag, goes away.
  WaitDialog(QWidget* parent, const bool& ending) : QDialog(parent), ending_(ending) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (ending_) {
      QDialog::closeEvent(e);
    } else {
      e->ignore();
    }
  }
  // QDialog routes Esc and its own close path through reject, so refusing here keeps the box open
  // until End.
  void reject() override {
    if (ending_) QDialog::reject();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Swallowed before QDialog's handler, which would otherwise reject.
    if (e->key() == Qt::Key_Escape) {
      e->accept();
      return;
    }
    QDialog::keyPressEvent(e);
  }

 private:
  const bool& ending_;
};

}  // namespace

QFont TMsgBox::BoxFont() {
  QFont f("Segoe UI");
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(15);
  return f;
}

int TMsgBox::MaxWidth(const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  int widest = 0;
  // Empty text still splits into one empty line, giving width 0.
  for (QString line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    // Only the first 1024 characters of a line are measured, and trailing blanks go after that
    // cut, so "ab   " measures as "ab".
    line = line.left(1024);
    while (line.endsWith(' ')) line.chop(1);
    widest = std::max(widest, fm.horizontalAdvance(line));
  }
  return widest;
}

// QPointer turns owner_ null if the active window is destroyed while the box is up, so End's
// enable is skipped.
TMsgBox::TMsgBox(const WaitBoxRequest& request) : owner_(QApplication::activeWindow()) {
  if (request.printBox) {
    OpenPrint(request);
  } else {
    OpenWait(request);
  }
  if (owner_) {
    // An owner that someone else disabled (the main window during the table
    // check) is theirs to enable again.
    weDisabledOwner_ = owner_->isEnabled();
    owner_->setEnabled(false);
    // Qt disables a parent's child windows with it. The box keeps its owner
    // as parent, so it stays on top of it, but must itself stay live: drawn
    // normally and taking its own keys, which it then refuses.
    if (dialog_) dialog_->setEnabled(true);
  }
}

TMsgBox::~TMsgBox() { End(); }

void TMsgBox::OpenWait(const WaitBoxRequest& request) {
  const QFont font = BoxFont();
  const int charHeight = QFontMetrics(font).height();
  const QString text = QString::fromStdString(request.text);
  // Without text the box still gets one line and 100 pixels of width.
  int lines = 1, width = 100;
  if (!text.isEmpty()) {
    lines = static_cast<int>(text.split('\n').size());
    width = MaxWidth(text, font);
  }
  // The bar takes one extra text line of height.
  if (request.hasRange) {
    ++lines;
    width += 5;
  }
  current_ = text;

  auto* dlg = new WaitDialog(owner_, ending_);
  dialog_ = dlg;
  // Caption without a system menu: there is no close button.
  dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dlg->setWindowTitle(QString::fromStdString(request.title));
  dlg->setFont(font);
  dlg->setCursor(Qt::WaitCursor);
  // Example: two lines, widest 200 px, charHeight 20 and no range give 310 x 140; with a range, 3
  // lines and width 205 give 315 x 160.
  dlg->setFixedSize(width + 110, (lines + 5) * charHeight);

  auto* icon = new QLabel(dlg);
  icon->setPixmap(dlg->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setGeometry(8, 8, 32, 32);
  label_ = new QLabel(text, dlg);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setGeometry(65, 25, width + 20, lines * charHeight);
  if (request.hasRange) {
    bar_ = new QProgressBar(dlg);
    bar_->setRange(static_cast<int>(request.rangeLow), static_cast<int>(request.rangeHigh));
    bar_->setValue(static_cast<int>(request.rangeLow));
    PlaceBar();
  }
  Centre();
  dlg->show();
}

void TMsgBox::OpenPrint(const WaitBoxRequest& request) {
  std::unique_ptr<TDialog> dlg = TDialog::FromResource("PRINTDLG", owner_);
  // Without the resource dialog_ stays null: nothing is shown, the owner is not disabled, and End
  // returns at once.
  if (!dlg) return;
  dlg->setWindowTitle(request.cancellable ? QString::fromStdString(request.title) : QString("Attendere"));
  dlg->SetValid([this](TDialog&) { return ending_; });
  auto* cancel = dlg->ControlAs<QPushButton>(201);
  if (request.cancellable && cancel) {
    QObject::connect(cancel, &QPushButton::clicked, [this] { cancelled_ = true; });
  } else {
    if (cancel) cancel->hide();  // sending pages to a printer cannot be stopped halfway
    // The cancel button's strip is cut off the bottom, 33 pixels.
    dlg->setFixedHeight(dlg->height() - 33);
  }
  dlg->setModal(false);
  label_ = dlg->ControlAs<QLabel>(102);
  // The box now owns the dialog through a raw pointer; End deletes it.
  dialog_ = dlg.release();
  Centre();
  dialog_->show();
}

void TMsgBox::PlaceBar() {
  // Anchored to the bottom: 73 pixels up and 45 narrower than the box, so it is placed again after
  // SetMsg changes the width.
  if (bar_) bar_->setGeometry(15, dialog_->height() - 73, dialog_->width() - 45, 20);
}

void TMsgBox::Centre() {
  const QScreen* screen = QApplication::primaryScreen();
  if (!screen) return;
  QRect r = dialog_->frameGeometry();
  r.moveCenter(screen->availableGeometry().center());
  dialog_->move(r.topLeft());
}

// A second call, including the destructor's after an explicit End, returns here.
void TMsgBox::End() {
  if (!dialog_) return;
  // Only when the box did the disabling, so a window disabled by someone else stays disabled.
  if (owner_ && weDisabledOwner_) owner_->setEnabled(true);
  QApplication::processEvents();
  // Set before the delete, so any close the deletion triggers is let through.
  ending_ = true;
  delete dialog_;
  dialog_ = nullptr;
  label_ = nullptr;
  bar_ = nullptr;
}

void TMsgBox::SetMsg(const QString& text, bool keepSize) {
  if (!label_) return;
  label_->setText(text);
  if (!keepSize) {
    const QFont screenFont = QApplication::font();
    if (MaxWidth(text, screenFont) != MaxWidth(current_, screenFont)) {
      const int width = MaxWidth(text, label_->font()) + 108;
      dialog_->setFixedWidth(width);
      label_->resize(width - 88, label_->height());
      Centre();
      PlaceBar();
      dialog_->update();
    }
  }
  // Recorded even with keepSize, so the next comparison is against the text actually shown.
  current_ = text;
}

void TMsgBox::SetPos(long position) {
  // The long position is truncated to int for the bar.
  if (bar_) bar_->setValue(static_cast<int>(position));
}

void TMsgBox::SetPage(int page) {
  if (label_) label_->setText(QString::number(page));
}

}  // namespace torv::toolkit
