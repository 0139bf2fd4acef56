#include "shell/app.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "data/createdb.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "shell/mainwindow.h"
#include "toolkit/qtui.h"
#include "util/files.h"
#include "util/runtemp.h"

namespace torv::shell {

namespace {

namespace fs = std::filesystem;

SavedValues g_mainValues;
bool g_exited = false;

bool QuitAfterStart() {
  const char* v = std::getenv(kQuitAfterStartVariable);
  return v != nullptr && std::string(v) == "1";
}

// Process-wide conventions. Dates are always dd/mm/yy with the epoch 1980,
// tables are always opened through our own driver with its lock scheme, and
// file names are upper case by construction, so nothing of that needs
// setting here. What does: QApplication has just switched the C library to
// the user's locale, and under an Italian locale every number written to a
// table, an index key or TORV.CFG would get a decimal comma.
void SetConventions() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace

void Init(const std::string& dataFolder, const std::string& tempRoot) {
  // A fatal runtime error ends the program through the exit step too.
  errors::SetExitStep(&Exit);
  SetConventions();
  // Leftovers first, so that this run's own folder is made afterwards.
  CleanupLeftovers(dataFolder, tempRoot);
  if (!StartRunTemp(tempRoot)) {
    std::fprintf(stderr, "torv: no temporary folder in %s; using the data folder\n", tempRoot.c_str());
  }
}

ExitStatus LoadStartSettings() {
  // A settings file that cannot be made or read ends the program before any
  // window shows; the write is atomic, so no partial file is left behind.
  if (!MKCFG(kSettingsFile)) {
    std::fprintf(stderr, "torv: cannot write %s\n", kSettingsFile);
    return kExitSettingsNotWritten;
  }
  std::optional<SavedValues> values = LoadSettings(kSettingsFile);
  if (!values) {
    std::fprintf(stderr, "torv: cannot read %s\n", kSettingsFile);
    return kExitSettingsUnreadable;
  }
  g_mainValues = std::move(*values);
  return kExitNormal;
}

int Main() {
  if (const ExitStatus status = LoadStartSettings(); status != kExitNormal) return status;

  MainWindow window;
  // The window manager maximises; where there is none (a bare X server) the
  // window still covers the screen.
  window.setGeometry(window.screen()->availableGeometry());
  window.showMaximized();
  // Painted before the table check, which may take a while behind its wait
  // box; no user input is handled until the check is over. The wait box
  // disables the active window, but right after showing under a window
  // manager there is usually none yet, so the window is disabled here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  window.setEnabled(false);
  const bool tablesReady = data::AGGIORNADATABASE();
  window.setEnabled(true);
  if (!tablesReady) return kExitTablesFailed;

  if (QuitAfterStart()) return kExitNormal;
  // Closing the main window asks nothing: the last window closed ends the loop.
  QApplication::exec();
  return kExitNormal;
}

void Exit() {
  if (g_exited) return;
  g_exited = true;
  // Every table and the view indexes (in the run folder, or in the data
  // folder when there is none), then the run folder itself.
  data::CLOSEALL();
  EndRunTemp();
}

const SavedValues& MainValues() { return g_mainValues; }

int RunProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TORV"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/ICONA.png")));
  // Message boxes read OK / Annulla / Sì / No, and every box, question and
  // wait box of the program is a real window from here on.
  toolkit::InstallItalianTranslations();
  toolkit::QtUi ui;
  ScopedUi useScreen(ui);

  std::error_code ec;
  const std::string dataFolder = fs::current_path(ec).string();
  Init(dataFolder.empty() ? "." : dataFolder, SystemTempFolder());
  const int status = Main();
  Exit();
  return status;
}

}  // namespace torv::shell
