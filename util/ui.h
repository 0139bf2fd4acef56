// The one door through which the program talks to the person at the screen:
// message boxes, the wait box, file dialogs, beeps and event pumping. The data
// layer has no window system, so it reaches the screen only through the
// current Ui; the Qt program installs a real one, tests install a ScriptedUi.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace torv {

// The answer codes of a message box, as the system numbers them.
enum Answer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// The kinds of modal box (POPMSG's mode).
enum MessageMode : int {
  kMsgInfo = 1,            // information, OK
  kMsgOkCancel = 2,        // question, OK / Cancel
  kMsgYesNoCancel = 3,     // question, Yes / No / Cancel
  kMsgYesNo = 4,           // question, Yes / No
  kMsgYesNoDefaultNo = 5,  // question, Yes / No, No the default
  kMsgStop = 6,            // stop, OK / Cancel
};

// What a wait box shows when it opens. Texts are UTF-8 with "\n" between lines.
struct WaitBoxRequest {
  std::string text;   // empty for a box opened without text
  std::string title;  // "Attendere" unless the caller gave one
  bool hasRange = false;
  long rangeLow = 0;
  long rangeHigh = 0;
  bool printBox = false;  // the page counter box used while printing
  // The print box of a print-out being built: captioned with the title,
  // its "&Annulla" working (see WaitCancelled).
  bool cancellable = false;
};

struct FileDialogRequest {
  std::string title;
  std::string folder;                // where the dialog starts; empty: current folder
  std::string fileName;              // proposed name (save dialogs)
  std::vector<std::string> filters;  // e.g. "Archivi ZIP (*.zip)"
};

class Ui {
 public:
  virtual ~Ui() = default;

  // A modal box; mode 1..6 as POPMSG knows them. Returns the Answer code.
  virtual int Message(const std::string& text, int mode, const std::string& title) = 0;

  // The single modeless wait box. WaitOpen is called only while none is open.
  virtual void WaitOpen(const WaitBoxRequest& request) = 0;
  virtual void WaitSetText(const std::string& text) = 0;  // re-fits the width
  virtual void WaitSetPos(long position) = 0;
  virtual void WaitSetPage(int page) = 0;  // print box page counter
  virtual void WaitClose() = 0;
  // True once the user pressed "&Annulla" in a cancellable print box.
  virtual bool WaitCancelled() { return false; }

  virtual std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
  // The dialog itself asks nothing about an existing file: the caller does.
  virtual std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) = 0;

  virtual void Beep(int hertz, int milliseconds) = 0;
  // Handles the window events that are pending, without waiting.
  virtual void ProcessEvents() = 0;
  // Waits for at least one window event (or a short while), then handles
  // every pending one.
  virtual void WaitForEvents() = 0;
};

// The Ui in use. Before SetUi, a console Ui writes messages to stderr and
// answers every question with its cancelling choice (Cancel or No), so a
// program without a screen never agrees to anything by accident.
Ui& CurrentUi();
// Installs `ui` (not owned; nullptr restores the console Ui). Returns the
// previous one so that tests can put it back.
Ui* SetUi(Ui* ui);

// Installs a Ui for the life of a scope.
class ScopedUi {
 public:
  explicit ScopedUi(Ui& ui) : previous_(SetUi(&ui)) {}
  ~ScopedUi() { SetUi(previous_); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  Ui* previous_;
};

}  // namespace torv
