/*
 * Handles every runtime error by the rules in DEFERROR, which are checked in a fixed order with
 * the first match deciding: abandon with a message, return a silent default, or end the program
 * after offering an e-mail report. Guard converts a StorageError into a RuntimeError located at
 * Guard's caller and hands it to DEFERROR. The hooks for the program's end, the exit step, work
 * done before a message and opening a URL live in function-local statics. Each is read only when
 * an error is handled, so a replacement takes effect from the next error on. The network-error
 * flag is set only by DEFERROR's two defaults and cleared only through SetNetErr.
 */
#include "errors/errorsys.h"

#include <cstdlib>

#include "util/platform.h"
#include "util/popmsg.h"
#include "util/ui.h"
#include "util/text.h"

namespace torv::errors {

namespace {

// Stays true until SetNetErr(false): nothing in the handler resets it.
bool g_netErr = false;

// Function-local statics are built on first use, so a hook can be set from any file's startup code
// without depending on initialisation order.
std::function<void()>& ExitStep() {
  static std::function<void()> step;
  return step;
}
std::function<void()>& ProgramEnd() {
  static std::function<void()> end;
  return end;
}
std::function<void()>& BeforeMessage() {
  static std::function<void()> release;
  return release;
}

// An empty opener, as after SetUrlOpener(nullptr), makes Fatal skip opening the report.
std::function<void(const std::string&)>& UrlOpener() {
  static std::function<void(const std::string&)> open = [](const std::string& url) {
    platform::OpenUrl(url);
  };
  return open;
}

// The search resumes after the inserted text, so a replacement is never searched again. For
// example, "a;b&c" becomes "a;b%26c" and then "a%0d%0ab%26c".
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// Shows the message (mode 1) and abandons the current operation.
[[noreturn]] void Abandon(const RuntimeError& e, const std::string& text) {
  if (BeforeMessage()) BeforeMessage()();
  POPMSG(text, kMsgInfo);
  throw ErrorBreak(e);
}

[[noreturn]] void Fatal(const RuntimeError& e) {
  if (BeforeMessage()) BeforeMessage()();
  const std::string text = ERRORMESSAGE(e);
  // The message uses ";" as a line break, so ";;" leaves a blank line before the question. Only a
  // yes answer builds and opens the report.
  if (PopYes(POPMSG(text + ";;Inviare rapporto di errore via email?", kMsgOkCancel))) {
    // "&" is encoded as %26 so it cannot end the mailto body parameter, and each ";" becomes
    // %0d%0a, a CR LF line break in the mail.
    std::string body = ReplaceAll(ReplaceAll(text, "&", "%26"), ";", "%0d%0a");
    if (UrlOpener()) UrlOpener()("mailto:?subject=Rapporto di errore&body=Applicazione: " +
                      platform::ProgramPath() + "%0d%0a%0d%0a" + body);
  }
  EndProgram();
}

}  // namespace

RuntimeError RuntimeError::FromStorage(const storage::StorageError& se, std::source_location where) {
  const storage::ErrorInfo& i = se.info();
  RuntimeError e;
  e.subsystem = "TORVDB";
  if (i.subCode != storage::kSubNone) e.subCode = i.subCode;
  e.genCode = i.genCode;
  e.osCode = i.osCode;
  if (!i.description.empty()) e.description = i.description;
  e.fileName = i.fileName;
  e.operation = i.operation;
  e.canDefault = i.canDefault;
  e.function = where.function_name();
  e.line = int(where.line());
  return e;
}

Value DEFERROR(const RuntimeError& e) {
  using namespace storage;
  const std::string x = Upper(e.fileName);
  const int os = e.osCode;
  // A missing sub-code becomes -1, which matches neither the disk-full nor the corruption
  // sub-code.
  const int sub = e.subCode.value_or(-1);
  if (os == kOsNotReady) Abandon(e, "Disco " + x + " non pronto.");
  if (os == kOsSectorNotFound || os == kOsGeneralFailure) Abandon(e, "Disco " + x + " non formattato.");
  if (os == kOsWriteProtect) Abandon(e, "Disco " + x + " protetto da scrittura.");
  if (os == kOsCannotMake) Abandon(e, "Directory " + x + " piena.");
  if (sub == kSubDiskFull) Abandon(e, "Spazio sul disco " + x + " insufficiente.");
  if (os == kOsAccessDenied) Abandon(e, "Impossibile accedere al file " + x + ".");
  if (os == kOsPathNotFound) Abandon(e, "Percorso " + x + " non trovato.");
  if (os == kOsFileNotFound) Abandon(e, "Impossibile aprire il file " + x + ".");
  // Reached only when no operating-system check above matched. A corruption sub-code therefore
  // decides with any general code, as long as the OS code is 0.
  if (sub == kSubCorruption || e.genCode == kGenCorruption)
    Abandon(e, "Il file " + x + " risulta corrotto.");
  if (e.genCode == kGenArg) Abandon(e, ERRORMESSAGE(e));
  if (e.genCode == kGenZeroDiv) return Number{0};
  // canDefault marks a caller that can retry. Without it, the same refusal falls through to Fatal.
  if (e.genCode == kGenOpen && (os == kOsSharingViolation || os == kOsAccessDenied) && e.canDefault) {
    g_netErr = true;
    return false;
  }
  if (e.genCode == kGenAppendLock && e.canDefault) {
    g_netErr = true;
    return false;
  }
  Fatal(e);
}

std::string ERRORMESSAGE(const RuntimeError& e) {
  // Severity 2, the default, and above print "Error"; 1 and below print "Warning".
  std::string s = e.severity > 1 ? "Error " : "Warning ";
  s += e.subsystem.value_or("???");
  s += e.subCode ? "/" + std::to_string(*e.subCode) : std::string("/???");
  if (e.description) s += "  " + *e.description;
  if (!e.fileName.empty()) s += ": " + e.fileName;
  else if (!e.operation.empty()) s += ": " + e.operation;
  s += ";Function: " + e.function + "  Line: " + std::to_string(e.line);
  return s;
}

bool Guard(const std::function<void()>& work, std::source_location where) {
  try {
    work();
    return true;
  } catch (const storage::StorageError& se) {
    // DEFERROR either throws or returns a default. Returning false tells the caller that `work`
    // did not finish.
    DEFERROR(RuntimeError::FromStorage(se, where));
    return false;
  }
}

bool NETERR() { return g_netErr; }
void SetNetErr(bool value) { g_netErr = value; }

void SetProgramEnd(std::function<void()> end) { ProgramEnd() = std::move(end); }
void SetExitStep(std::function<void()> step) { ExitStep() = std::move(step); }
void SetBeforeMessage(std::function<void()> release) { BeforeMessage() = std::move(release); }

void SetUrlOpener(std::function<void(const std::string&)> open) { UrlOpener() = std::move(open); }

void EndProgram() {
  if (ProgramEnd()) ProgramEnd()();  // tests: throws
  // Runs only when ProgramEnd returns, as it does when none is set. The process then exits with
  // status 1.
  if (ExitStep()) ExitStep()();
  std::exit(1);
}

}  // namespace torv::errors
