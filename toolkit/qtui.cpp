/*
 * Implements the Ui interface on Qt. Message builds a QMessageBox from a mode code and maps the
 * button pressed back to an answer code. The Wait calls drive the one TMsgBox held in box_; with
 * no box open they do nothing and WaitCancelled gives false. The file dialogs pass a request to
 * Qt's static dialogs and turn an empty result into nullopt. The event calls pump Qt's loop, and
 * InstallItalianTranslations loads Qt's Italian base texts once per process.
 */
#include "toolkit/qtui.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include "toolkit/msgbox.h"

namespace torv::toolkit {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Qt's file dialogs take name filters separated by ";;"; an empty list gives an empty string.
QString Filters(const std::vector<std::string>& filters) {
  QStringList list;
  for (const std::string& f : filters) list << Q(f);
  return list.join(";;");
}

// Qt's static file dialogs return an empty string when cancelled, so empty becomes nullopt.
std::optional<std::string> Chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

QtUi::QtUi() = default;
QtUi::~QtUi() = default;

int QtUi::Message(const std::string& text, int mode, const std::string& title) {
  using B = QMessageBox;
  B::Icon icon = B::Question;
  B::StandardButtons buttons = B::Ok;
  B::StandardButton def = B::Ok;
  // Info keeps OK only, and every other known mode keeps the Question icon. An unknown mode gets a
  // critical OK/Cancel box. For example, kMsgYesNoDefaultNo gives Yes/No with No as the default,
  // so Enter answers No.
  switch (mode) {
    case kMsgInfo: icon = B::Information; break;
    case kMsgOkCancel: buttons = B::Ok | B::Cancel; break;
    case kMsgYesNoCancel: buttons = B::Yes | B::No | B::Cancel; def = B::Yes; break;
    case kMsgYesNo: buttons = B::Yes | B::No; def = B::Yes; break;
    case kMsgYesNoDefaultNo: buttons = B::Yes | B::No; def = B::No; break;
    default: icon = B::Critical; buttons = B::Ok | B::Cancel; break;
  }
  B box(icon, Q(title), Q(text), buttons, QApplication::activeWindow());
  // Keeps Qt from reading text that contains tags as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(def);
  box.exec();
  // A box closed with no button pressed has a null clicked button, whose standard button falls
  // into the default case.
  switch (box.standardButton(box.clickedButton())) {
    case B::Ok: return kAnswerOk;
    case B::Yes: return kAnswerYes;
    case B::No: return kAnswerNo;
    case B::Cancel: return kAnswerCancel;
    default:  // closed without a button: the safest answer of the box
      if (mode == kMsgInfo) return kAnswerOk;
      return mode == kMsgYesNo || mode == kMsgYesNoDefaultNo ? kAnswerNo : kAnswerCancel;
  }
}

void QtUi::WaitOpen(const WaitBoxRequest& request) {
  // The old box is destroyed before the new one is built, so two wait boxes never exist at once.
  box_.reset();
  box_ = std::make_unique<TMsgBox>(request);
}

void QtUi::WaitSetText(const std::string& text) {
  if (box_) box_->SetMsg(Q(text));
}

void QtUi::WaitSetPos(long position) {
  if (box_) box_->SetPos(position);
}

void QtUi::WaitSetPage(int page) {
  if (box_) box_->SetPage(page);
}

void QtUi::WaitClose() { box_.reset(); }

bool QtUi::WaitCancelled() { return box_ && box_->cancelled(); }

std::optional<std::string> QtUi::OpenFileDialog(const FileDialogRequest& request) {
  return Chosen(QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(request.title), Q(request.folder),
                                             Filters(request.filters)));
}

std::optional<std::string> QtUi::SaveFileDialog(const FileDialogRequest& request) {
  QString start = Q(request.folder);
  // Folder "C:/dati" with name "a.txt" starts at "C:/dati/a.txt"; with no folder it starts at
  // "a.txt".
  if (!request.fileName.empty()) start = start.isEmpty() ? Q(request.fileName) : start + "/" + Q(request.fileName);
  // An existing file is returned without asking, so any overwrite question is the caller's.
  return Chosen(QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(request.title), start,
                                             Filters(request.filters), nullptr,
                                             QFileDialog::DontConfirmOverwrite));
}

// Qt's beep takes no pitch or length, so both are ignored.
void QtUi::Beep(int, int) { QApplication::beep(); }

void QtUi::ProcessEvents() { QApplication::processEvents(); }

void QtUi::WaitForEvents() {
  // A timer wakes the wait up, so a condition that changes without a window
  // event is still seen.
  QTimer wake;
  // The timer's 50 ms events bound the blocking wait below; the timer stops when it goes out of
  // scope on return.
  wake.start(50);
  QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool InstallItalianTranslations() {
  // Once a translator is installed, later calls return true without loading again.
  static QTranslator* translator = nullptr;
  if (translator) return true;
  // Parented to the application object, the translator lives as long as the application.
  auto* t = new QTranslator(QCoreApplication::instance());
  // On failure the pointer stays null, so a later call tries the load again.
  if (!t->load("qtbase_it", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  translator = t;
  return true;
}

}  // namespace torv::toolkit
