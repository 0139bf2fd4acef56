/*
 * Records each Ui call as a UiEvent in order and answers message boxes and file dialogs from
 * queues the test fills, falling back to default answers when they are empty. Hooks let a test act
 * while a box is up or as a wait box opens. The print box's cancel flag is raised once a chosen
 * page is shown.
 */
#include "util/scripted_ui.h"

namespace torv {

std::vector<std::string> ScriptedUi::Messages() const {
  std::vector<std::string> out;
  for (const UiEvent& e : events_) {
    if (e.kind == UiEvent::kMessage) out.push_back(e.text);
  }
  return out;
}

int ScriptedUi::DefaultAnswer(int mode) {
  switch (mode) {
    // Yes for modes 3 and 4, No for mode 5, OK for any other.
    case kMsgYesNoCancel:
    case kMsgYesNo: return kAnswerYes;
    case kMsgYesNoDefaultNo: return kAnswerNo;
    default: return kAnswerOk;
  }
}

int ScriptedUi::Message(const std::string& text, int mode, const std::string& title) {
  int code = DefaultAnswer(mode);
  // A queued answer is used once and replaces the default.
  if (!answers_.empty()) {
    code = answers_.front();
    answers_.pop_front();
  }
  UiEvent e{UiEvent::kMessage, text, mode, title, code};
  // The hook runs before this event is recorded, so events() does not yet hold it.
  if (onMessage_) onMessage_(e);
  events_.push_back(std::move(e));
  return code;
}

void ScriptedUi::WaitOpen(const WaitBoxRequest& request) {
  waitText_ = request.text;
  // Each new wait box starts not cancelled; number records 1 for a print box.
  cancelled_ = false;
  events_.push_back({UiEvent::kWaitOpen, request.text, 0, request.title, request.printBox ? 1 : 0});
  if (onWaitOpen_) onWaitOpen_(UiEvent(events_.back()));  // a copy: the hook may clear the events
}

void ScriptedUi::WaitSetText(const std::string& text) {
  waitText_ = text;
  events_.push_back({UiEvent::kWaitText, text, 0, {}, 0});
}

void ScriptedUi::WaitSetPos(long position) { events_.push_back({UiEvent::kWaitPos, {}, 0, {}, position}); }

void ScriptedUi::WaitSetPage(int page) {
  events_.push_back({UiEvent::kWaitPage, {}, 0, {}, page});
  // A cancelAtPage_ of 0 never cancels; otherwise any page at or beyond it does, and the flag
  // stays until the next WaitOpen.
  if (cancelAtPage_ > 0 && page >= cancelAtPage_) cancelled_ = true;
}

void ScriptedUi::WaitClose() {
  waitText_.reset();
  events_.push_back({UiEvent::kWaitClose, {}, 0, {}, 0});
}

std::optional<std::string> ScriptedUi::NextFile(UiEvent::Kind kind, const FileDialogRequest& request) {
  std::optional<std::string> path;
  if (!files_.empty()) {
    path = files_.front();
    files_.pop_front();
  }
  // number is 1 when a file was chosen and 0 for Cancel, whose text is empty.
  events_.push_back({kind, path.value_or(""), 0, request.title, path ? 1 : 0});
  dialogs_.push_back(request);
  return path;
}

std::optional<std::string> ScriptedUi::OpenFileDialog(const FileDialogRequest& request) {
  return NextFile(UiEvent::kOpenFile, request);
}

std::optional<std::string> ScriptedUi::SaveFileDialog(const FileDialogRequest& request) {
  return NextFile(UiEvent::kSaveFile, request);
}

void ScriptedUi::Beep(int hertz, int milliseconds) {
  // The duration goes in mode and the frequency in number.
  events_.push_back({UiEvent::kBeep, {}, milliseconds, {}, hertz});
}

}  // namespace torv
