// The start-up table check runs behind a disabled main window: under a window
// manager the freshly shown window is seldom the active one yet, so the wait
// box alone would disable nothing and the menus would work during the check.
// The window is up, maximised and titled, before the check starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "data/dbaccess.h"
#include "shell/app.h"
#include "shell/mainwindow.h"
#include "util/scripted_ui.h"

namespace torv::shell {
namespace {

namespace fs = std::filesystem;

MainWindow* TheMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w)) return m;
  }
  return nullptr;
}

// Looks at the main window whenever the check opens its wait box, and once
// more from the event loop that follows the check (nothing pumps events
// during the check under a scripted Ui), which it then ends.
class CheckWatcher : public ScriptedUi {
 public:
  void WaitOpen(const WaitBoxRequest& request) override {
    ScriptedUi::WaitOpen(request);
    if (MainWindow* window = TheMainWindow()) {
      enabledAtWaitBox.push_back(window->isEnabled());
      shownMaximised |= window->isVisible() && window->windowState().testFlag(Qt::WindowMaximized);
      title = window->windowTitle().toStdString();
    } else {
      noWindow = true;
    }
    if (opened_++ > 0) return;
    QTimer::singleShot(0, [this] {
      MainWindow* after = TheMainWindow();
      enabledAfter = after && after->isEnabled();
      QApplication::quit();
    });
  }

  std::vector<bool> enabledAtWaitBox;
  bool shownMaximised = false;
  std::string title;
  bool noWindow = false;
  bool enabledAfter = false;

 private:
  int opened_ = 0;
};

TEST(TableCheckTest, MainWindowIsDisabledWhileTheCheckRuns) {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("torv-tablecheck-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  ::unsetenv(kQuitAfterStartVariable);

  CheckWatcher ui;
  {
    ScopedUi scope(ui);
    QTimer stuck;  // ends the event loop if the check never showed its box
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QApplication::quit(); });
    stuck.start(60000);
    EXPECT_EQ(Main(), kExitNormal);
  }
  data::CLOSEALL();
  fs::current_path(old);
  fs::remove_all(dir);

  EXPECT_FALSE(ui.noWindow);
  EXPECT_TRUE(ui.shownMaximised) << "the main window is shown maximised before the check";
  EXPECT_EQ(ui.title, "TORV");
  ASSERT_FALSE(ui.enabledAtWaitBox.empty()) << "the check showed no wait box";
  for (bool enabled : ui.enabledAtWaitBox) EXPECT_FALSE(enabled);
  EXPECT_TRUE(ui.enabledAfter);
}

}  // namespace
}  // namespace torv::shell
