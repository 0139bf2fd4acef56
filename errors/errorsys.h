// The runtime error handler. Every error the program meets is sorted here:
// disk and file problems become a plain Italian message and an error break
// that abandons the current operation; a refusal because another workstation
// holds a file becomes the network-error flag; a division by zero yields 0;
// anything else is a programming error: a technical message, the offer of an
// e-mail report, and the end of the program.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

#include "storage/error.h"
#include "util/value.h"

namespace torv::errors {

struct RuntimeError {
  int severity = 2;                        // above 1: error, else warning
  std::optional<std::string> subsystem;    // e.g. "TORVDB", "DBCMD"
  std::optional<int> subCode;
  int genCode = 0;
  int osCode = 0;
  std::optional<std::string> description;
  std::string fileName;
  std::string operation;
  bool canDefault = false;
  // The innermost function of the program's own code that met the error.
  std::string function;
  int line = 0;

  static RuntimeError FromStorage(const storage::StorageError& e,
                                  std::source_location where = std::source_location::current());
};

// Unwinds to the nearest recovery point (each screen catches it, closes what
// it opened and returns). Carries the error that caused it.
class ErrorBreak : public std::runtime_error {
 public:
  explicit ErrorBreak(RuntimeError e) : std::runtime_error("error break"), error_(std::move(e)) {}
  const RuntimeError& error() const { return error_; }

 private:
  RuntimeError error_;
};

// Sorts the error. Returns only in the defaulting cases (0 for a division by
// zero, false for a sharing refusal or a failed append lock, with the
// network-error flag set); throws ErrorBreak to abandon; ends the program
// for anything else.
Value DEFERROR(const RuntimeError& e);
// The technical text: "Error TORVDB/1012  description: FILE;Function: f  Line: n".
std::string ERRORMESSAGE(const RuntimeError& e);

// Runs `work`; a StorageError it throws goes through DEFERROR, located at
// the caller. Returns true when `work` finished, false when DEFERROR chose a
// default result.
bool Guard(const std::function<void()>& work,
           std::source_location where = std::source_location::current());

// The network-error flag the table layer polls after an open.
bool NETERR();
void SetNetErr(bool value);

// How the program ends after a fatal error: by default the exit step
// registered with SetExitStep runs and the process exits with status 1.
// Tests replace it with something that throws.
void SetProgramEnd(std::function<void()> end);
void SetExitStep(std::function<void()> step);
[[noreturn]] void EndProgram();
// Runs before the handler shows a message that abandons the operation or
// ends the program: the table layer releases this workstation's locks
// there, so nobody waits on them while the box is open.
void SetBeforeMessage(std::function<void()> release);
// Who opens the "mailto:" address of an error report (the desktop by
// default; tests record it).
void SetUrlOpener(std::function<void(const std::string&)> open);

}  // namespace torv::errors
