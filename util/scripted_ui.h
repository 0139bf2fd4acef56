// A Ui for tests: it records every box, wait-box change and file dialog in
// order, and answers from queues the test fills beforehand.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/ui.h"

namespace torv {

struct UiEvent {
  enum Kind { kMessage, kWaitOpen, kWaitText, kWaitPos, kWaitPage, kWaitClose, kOpenFile, kSaveFile, kBeep };
  Kind kind;
  std::string text;   // message or wait text (UTF-8, "\n" between lines); chosen file
  int mode = 0;       // message mode
  std::string title;  // message or wait box title
  long number = 0;    // answer code, bar position, page, beep frequency
};

class ScriptedUi : public Ui {
 public:
  // Answers for the next message boxes, in order (kAnswerYes ...). A box
  // with no queued answer takes its default button.
  void Answer(int code) { answers_.push_back(code); }
  // Answers for the next file dialogs; nullopt stands for Cancel.
  void AnswerFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  // Runs while a message box is "up", before it answers (e.g. to look at the
  // screen behind it).
  void OnMessage(std::function<void(const UiEvent&)> hook) { onMessage_ = std::move(hook); }
  // Runs as each wait box opens, once it counts as open (e.g. to end what
  // the program is waiting for).
  void OnWaitOpen(std::function<void(const UiEvent&)> hook) { onWaitOpen_ = std::move(hook); }
  // Presses "&Annulla" of the print box once it shows `page`.
  void CancelPrintAtPage(int page) { cancelAtPage_ = page; }

  const std::vector<UiEvent>& events() const { return events_; }
  // What each file dialog was opened with, in order.
  const std::vector<FileDialogRequest>& dialogs() const { return dialogs_; }
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Messages() const;
  // The latest wait text, nullopt when no wait box is open.
  const std::optional<std::string>& waitText() const { return waitText_; }
  void Clear() { events_.clear(); }

  int Message(const std::string& text, int mode, const std::string& title) override;
  void WaitOpen(const WaitBoxRequest& request) override;
  void WaitSetText(const std::string& text) override;
  void WaitSetPos(long position) override;
  void WaitSetPage(int page) override;
  void WaitClose() override;
  bool WaitCancelled() override { return cancelled_; }
  std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
  void Beep(int hertz, int milliseconds) override;
  void ProcessEvents() override {}
  void WaitForEvents() override {}

  // The answer code a box of `mode` gives when Enter is pressed at once.
  static int DefaultAnswer(int mode);

 private:
  std::optional<std::string> NextFile(UiEvent::Kind kind, const FileDialogRequest& request);

  std::vector<UiEvent> events_;
  std::vector<FileDialogRequest> dialogs_;
  std::deque<int> answers_;
  std::deque<std::optional<std::string>> files_;
  std::function<void(const UiEvent&)> onMessage_;
  std::function<void(const UiEvent&)> onWaitOpen_;
  std::optional<std::string> waitText_;
  int cancelAtPage_ = 0;
  bool cancelled_ = false;
};

}  // namespace torv
