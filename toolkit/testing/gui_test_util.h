// Helpers for GUI tests that drive modal dialogs with real events.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace torv::testing {

// Runs `act` on the next modal window that shows up (a message box or a
// dialog run with exec), from inside its own event loop.
inline void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis = nullptr) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act, notThis] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == notThis || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start(10);
}

// Shows a top-level widget and makes it the active window, so that focus
// and key events reach its children as they would on a desktop.
inline void ShowActive(QWidget* w) {
  w->show();
  QApplication::setActiveWindow(w);
  w->activateWindow();
  (void)QTest::qWaitForWindowActive(w);
}

}  // namespace torv::testing
