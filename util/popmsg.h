// POPMSG: every message box, question and wait notice of the program.
//
// With a mode it shows a modal box (closing any wait box first):
//   1 information, OK               -> nothing
//   2 question, OK / Cancel         -> true when OK
//   3 question, Yes / No / Cancel   -> 6, 7 or 2 (2 also when the box is closed)
//   4 question, Yes / No            -> true when Yes
//   5 question, Yes / No, No default-> true when Yes
//   6 stop, OK / Cancel             -> true when OK
// Any other mode shows nothing and returns nothing. Every mode above 1 beeps.
// Without a mode it opens, updates or closes the single wait box.
//
// Texts are the program's UTF-8 literals or Windows-1252 bytes from the
// tables (with the accented vowels of the old DOS code page turned into
// Windows ones); ";" starts a new line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/value.h"

namespace torv {

struct PopMsgArgs {
  std::optional<std::string> text;
  std::optional<int> mode;
  std::optional<std::string> title;
  bool update = false;
  std::optional<long> rangeLow;
  std::optional<long> rangeHigh;
  std::optional<long> position;
  bool printBox = false;
  bool nextPage = false;
};

// The whole call; the overloads below are the common shapes.
Value POPMSG(const PopMsgArgs& args);

// POPMSG(): closes the wait box if one is open.
void POPMSG();
// A modal box (or, for mode 0 and modes above 6, nothing).
Value POPMSG(std::string_view text, int mode, std::optional<std::string> title = std::nullopt);
// Opens the wait box with `text` when none is open; otherwise leaves it alone.
void POPWAIT(std::string_view text, std::optional<std::string> title = std::nullopt);
// Changes the text of the open wait box (the update flag).
void POPUPDATE(std::string_view text);

// The answer of a question box as a truth value (false for nothing).
bool PopYes(const Value& answer);
// The numeric answer of a mode-3 box (0 for nothing).
int PopChoice(const Value& answer);

// The progress box of a print-out being built, as the wait box: captioned
// with the document's name, showing the page being built and a working
// "&Annulla". POPMSG() closes it.
void OpenPrintProgress(std::string_view document);
// Shows `page` and handles pending window events, so "&Annulla" can be
// pressed; true once it was.
bool PrintProgressPage(int page);

// The text the wait box shows: nullopt when no box is open, "" for a box
// opened without text. The table layer reopens the box with it after a wait.
const std::optional<std::string>& CurrentWaitText();
bool WaitBoxOpen();

// The text as the box shows it: UTF-8, ";" turned into line breaks.
std::string MessageDisplayText(std::string_view text);

// Waits, keeping the window system alive, until `condition` answers true.
void STOPUNTIL(const std::function<bool()>& condition);

}  // namespace torv
