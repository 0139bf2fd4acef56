/*
 * Routes every message box, question and wait notice through one replaceable Ui. Until another Ui
 * is set, a console Ui prints to stderr. POPMSG with a mode closes any wait box, shows the modal
 * box and maps the Ui's answer code to a Value. Without a mode it drives the single wait box in
 * waitBox, which the print-progress calls share. Texts pass through MessageDisplayText before
 * reaching the Ui, and each entry point handles pending events.
 */
#include "util/popmsg.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "util/format.h"
#include "util/text.h"
#include "util/ui.h"

namespace torv {

namespace {

// Used until the program installs its own: messages go to stderr, questions
// get their cancelling answer.
class ConsoleUi final : public Ui {
 public:
  // Prints the text and answers as if the box were dismissed: OK for information, No for both
  // Yes/No modes, Cancel for any other mode.
  int Message(const std::string& text, int mode, const std::string& title) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    switch (mode) {
      case kMsgInfo: return kAnswerOk;
      case kMsgYesNo:
      case kMsgYesNoDefaultNo: return kAnswerNo;
      default: return kAnswerCancel;
    }
  }
  void WaitOpen(const WaitBoxRequest&) override {}
  void WaitSetText(const std::string&) override {}
  void WaitSetPos(long) override {}
  void WaitSetPage(int) override {}
  void WaitClose() override {}
  std::optional<std::string> OpenFileDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveFileDialog(const FileDialogRequest&) override { return std::nullopt; }
  void Beep(int, int) override {}
  void ProcessEvents() override {}
  // Sleeps briefly so that STOPUNTIL, which calls this in a loop, does not spin.
  void WaitForEvents() override { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
};

ConsoleUi console;
Ui* current = &console;

// The single wait box. `text` is the caller's text as given (not converted),
// so that whoever reopens the box after a wait of its own shows the same.
struct WaitBox {
  bool open = false;
  std::optional<std::string> text;
  int page = 0;
};
WaitBox waitBox;

// Checks structure only: the lead byte's range gives how many continuation bytes follow, and each
// must have the form 10xxxxxx.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    // Too few bytes remain for the sequence; e.g. a lone 0xC3 as the last byte gives size - i = 1
    // <= 1, so false.
    if (s.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

void CloseWaitBox() {
  if (!waitBox.open) return;
  current->WaitClose();
  // Resetting makes text nullopt, which CurrentWaitText reports as no box open.
  waitBox = WaitBox{};
}

void OpenWaitBox(const PopMsgArgs& a) {
  WaitBoxRequest request;
  request.text = MessageDisplayText(a.text.value_or(""));
  request.title = a.printBox ? "Attendere" : MessageDisplayText(a.title.value_or("Attendere"));
  // The range counts as given only through rangeLow; a missing rangeHigh collapses to rangeLow.
  request.hasRange = a.rangeLow.has_value();
  request.rangeLow = a.rangeLow.value_or(0);
  request.rangeHigh = a.rangeHigh.value_or(request.rangeLow);
  request.printBox = a.printBox;
  waitBox.open = true;
  waitBox.text = a.text.value_or("");
  // A print box starts its counter at 1, which the nextPage branch of POPMSG shows and then
  // increments.
  waitBox.page = a.printBox ? 1 : 0;
  current->WaitOpen(request);
}

Value ShowMessage(const PopMsgArgs& a) {
  CloseWaitBox();
  const int mode = *a.mode;
  if (mode > 1) current->Beep(880, 55);
  // Outside 1 to 6 nothing is shown or returned, though modes above 6 have already beeped.
  if (mode < 1 || mode > 6) {
    current->ProcessEvents();
    return Value{};
  }
  const int code = current->Message(MessageDisplayText(a.text.value_or("")), mode,
                                    MessageDisplayText(a.title.value_or("Attenzione")));
  current->ProcessEvents();
  switch (mode) {
    case kMsgInfo: return Value{};
    case kMsgYesNoCancel: return Number{static_cast<double>(code), 1, 0};
    case kMsgYesNo:
    case kMsgYesNoDefaultNo: return code == kAnswerYes;
    default: return code == kAnswerOk;  // 2 and 6
  }
}

}  // namespace

Ui& CurrentUi() { return *current; }

Ui* SetUi(Ui* ui) {
  Ui* previous = current;
  // Null restores the console Ui; the previous one is returned so the caller can put it back.
  current = ui ? ui : &console;
  return previous;
}

std::string MessageDisplayText(std::string_view text) {
  // Text that is not valid UTF-8 is taken as table bytes and converted; valid UTF-8 passes
  // unchanged.
  std::string s = ValidUtf8(text) ? std::string(text) : Cp1252ToUtf8(O2A(text));
  for (char& c : s) {
    if (c == ';') c = '\n';
  }
  return s;
}

Value POPMSG(const PopMsgArgs& a) {
  if (a.mode) return ShowMessage(a);

  // With no text, print flag or page request the call closes the box; otherwise an absent box is
  // opened from the arguments, even when update is set.
  if (!a.text && !a.printBox && !a.nextPage) {
    CloseWaitBox();
  } else if (!waitBox.open) {
    OpenWaitBox(a);
  } else if (a.update || a.position) {
    if (a.update) {
      waitBox.text = a.text.value_or("");
      current->WaitSetText(MessageDisplayText(*waitBox.text));
    }
    if (a.position) current->WaitSetPos(*a.position);
  } else if (a.nextPage) {
    // The counter starts at 1 and shows the page about to be sent: 1, 2, 3...
    current->WaitSetPage(waitBox.page++);
  }
  current->ProcessEvents();
  return Value{};
}

void POPMSG() { POPMSG(PopMsgArgs{}); }

void OpenPrintProgress(std::string_view document) {
  // Replaces any open wait box; its stored text is empty rather than nullopt, so CurrentWaitText
  // still reports a box.
  CloseWaitBox();
  WaitBoxRequest request;
  request.title = MessageDisplayText(document);
  request.printBox = true;
  request.cancellable = true;
  waitBox.open = true;
  waitBox.text = "";
  waitBox.page = 1;
  current->WaitOpen(request);
  current->ProcessEvents();
}

bool PrintProgressPage(int page) {
  // Without an open box this reports false and calls nothing on the Ui.
  if (!waitBox.open) return false;
  current->WaitSetPage(page);
  current->ProcessEvents();
  return current->WaitCancelled();
}

Value POPMSG(std::string_view text, int mode, std::optional<std::string> title) {
  PopMsgArgs a;
  a.text = std::string(text);
  a.mode = mode;
  a.title = std::move(title);
  return POPMSG(a);
}

void POPWAIT(std::string_view text, std::optional<std::string> title) {
  PopMsgArgs a;
  a.text = std::string(text);
  a.title = std::move(title);
  POPMSG(a);
}

void POPUPDATE(std::string_view text) {
  PopMsgArgs a;
  a.text = std::string(text);
  a.update = true;
  POPMSG(a);
}

bool PopYes(const Value& answer) {
  const bool* b = std::get_if<bool>(&answer);
  return b && *b;
}

int PopChoice(const Value& answer) {
  const Number* n = std::get_if<Number>(&answer);
  // A non-Number answer gives 0; the value is truncated to int.
  return n ? static_cast<int>(n->value) : 0;
}

const std::optional<std::string>& CurrentWaitText() { return waitBox.text; }
bool WaitBoxOpen() { return waitBox.open; }

void STOPUNTIL(const std::function<bool()>& condition) {
  while (!condition()) current->WaitForEvents();
}

}  // namespace torv
