// The program from process start to process end: the start-up step (Init),
// the entry routine (Main) and the exit step (Exit). RunProgram runs them in
// that order; tests run the real program as a process.
#pragma once

#include <string>

#include "util/settings.h"

namespace torv::shell {

// Exit statuses of the process. The user sees none of them; they tell a
// caller (a script, a test) how the run ended.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitSettingsNotWritten = 2,  // TORV.CFG was missing and could not be made
  kExitSettingsUnreadable = 3,  // TORV.CFG exists but could not be read
  kExitTablesFailed = 4,        // the table check failed
};

// Start-up step, once before Main: process-wide conventions, the clean-up of
// what earlier runs left in the data folder and in the system temporary
// folder `tempRoot`, then this run's own temporary folder (ACS_TEMP).
void Init(const std::string& dataFolder, const std::string& tempRoot);

// The settings part of Main: makes sure TORV.CFG exists and loads its saved
// values into MainValues. kExitNormal, or the status the program ends with.
ExitStatus LoadStartSettings();

// Entry routine: makes sure TORV.CFG exists, loads the saved values, shows
// the main window maximised, runs the table check and then the event loop
// until the window is closed. Needs a QApplication. Returns the exit status.
int Main();

// Exit step, after Main and whenever the program ends from inside (Init
// hands it to the error handler, whose errors::EndProgram runs it): closes
// the tables and erases this run's temporary files. Runs once; later calls
// do nothing.
void Exit();

// The saved values Main loaded at start-up. Screens that read the settings
// afresh load their own copy over these.
const SavedValues& MainValues();

// Set to "1" only by tests: the program returns right after the main window
// is shown and the tables are checked, instead of running the event loop.
inline constexpr const char* kQuitAfterStartVariable = "TORV_QUIT_AFTER_START";

int RunProgram(int argc, char** argv);

}  // namespace torv::shell
