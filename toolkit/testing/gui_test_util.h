// Helpers for GUI tests that drive modal dialogs with real events.
//
// A dialog is shown before the platform makes it the active window, and on
// a busy machine the gap is long: keys sent meanwhile reach a field that has
// no focus, so a dialog's check of the focused field sees nothing typed. So
// every helper here waits for the window to be active (asking again when an
// activation gets lost), and none waits for ever: a dialog that never comes
// or never goes is a test failure within seconds, not a hung test binary.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace torv::testing {

// How long a dialog may take to come, to become active or to go.
inline constexpr int kDialogWaitMs = 10000;

inline std::string TitleOf(QWidget* w) {
  return w ? "\"" + w->windowTitle().toStdString() + "\" (" + w->metaObject()->className() + ")" : "(none)";
}

// Waits until `w` is the active window, asking for it again now and then.
inline bool WaitActive(QWidget* w, int ms = kDialogWaitMs) {
  QElapsedTimer clock;
  clock.start();
  for (int round = 0; !w->isActiveWindow(); ++round) {
    if (clock.elapsed() > ms || !w->isVisible()) return false;
    if (round % 10 == 0) {
      QApplication::setActiveWindow(w);
      w->activateWindow();
    }
    QTest::qWait(10);
  }
  return true;
}

// Gives `field` the keyboard focus and waits until it has it, its window
// active. A failure names the field.
inline bool FocusOn(QWidget* field, Qt::FocusReason reason = Qt::OtherFocusReason, int ms = kDialogWaitMs) {
  QElapsedTimer clock;
  clock.start();
  if (!WaitActive(field->window(), ms)) {
    ADD_FAILURE() << "window " << TitleOf(field->window()) << " never became active";
    return false;
  }
  for (int round = 0; !field->hasFocus(); ++round) {
    if (clock.elapsed() > ms) {
      ADD_FAILURE() << "field " << field->metaObject()->className() << " of " << TitleOf(field->window())
                    << " never got the focus";
      return false;
    }
    if (round % 10 == 0) field->setFocus(reason);
    QTest::qWait(round == 0 ? 0 : 10);
  }
  return true;
}

// Closes a dialog the test left open, past any check of its own, so the
// code that opened it goes on and the test ends.
inline void ForceClose(QWidget* w) {
  if (auto* d = qobject_cast<QDialog*>(w)) d->QDialog::done(QDialog::Rejected);
  else w->hide();
}

namespace internal {
// Watchers still running, each marked when it waits for a dialog to come.
// The test main cancels them when a test ends, so one test's wait never
// acts on the next test's dialogs.
inline std::map<QTimer*, bool>& Watchers() {
  static std::map<QTimer*, bool> all;
  return all;
}
inline void Finish(QTimer* t) {
  Watchers().erase(t);
  t->deleteLater();
}
// Runs `tick` every 10 ms until it returns true. The timer is stopped while
// `tick` runs, since an action's own event loops would run it again.
inline void Watch(bool awaitingDialog, std::function<bool()> tick) {
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  Watchers()[timer] = awaitingDialog;
  QObject::connect(timer, &QTimer::timeout, [timer, tick] {
    if (tick()) Finish(timer);
    else timer->start(10);
  });
  timer->start(10);
}
}  // namespace internal

// Cancels every wait still pending; true when one was still waiting for a
// dialog to come. The test main calls it at the end of each test and then
// fails the test.
inline bool CancelPendingWaits() {
  bool awaiting = false;
  for (auto [t, a] : std::map<QTimer*, bool>(internal::Watchers())) {
    awaiting |= a;
    t->stop();
    internal::Finish(t);
  }
  return awaiting;
}

// Runs `act` on the next modal window that shows up (a message box or a
// dialog run with exec), from inside its own event loop, once that window
// is active. `act` should close the window: one still open some seconds
// after it is closed by force and the test fails, naming it.
inline void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis = nullptr) {
  QElapsedTimer clock;
  clock.start();
  internal::Watch(true, [act, notThis, clock] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == notThis || !w->isVisible()) {
      if (clock.elapsed() <= kDialogWaitMs) return false;
      ADD_FAILURE() << "no dialog came within " << kDialogWaitMs / 1000 << " s (the open one is " << TitleOf(w)
                    << ")";
      return true;
    }
    if (!WaitActive(w)) {
      ADD_FAILURE() << "dialog " << TitleOf(w) << " never became active";
      ForceClose(w);
      return true;
    }
    QPointer<QWidget> shown(w);
    const std::string title = TitleOf(w);
    act(w);
    if (!shown || !shown->isVisible()) return true;
    QElapsedTimer left;
    left.start();
    internal::Watch(false, [shown, title, left] {
      if (!shown || !shown->isVisible()) return true;
      if (left.elapsed() <= kDialogWaitMs) return false;
      ADD_FAILURE() << "dialog " << title << " still open " << kDialogWaitMs / 1000
                    << " s after the test acted on it (a lost key or click?); closed by force";
      ForceClose(shown);
      return true;
    });
    return true;
  });
}

// Shows a top-level widget and makes it the active window, so that focus
// and key events reach its children as they would on a desktop.
inline void ShowActive(QWidget* w) {
  w->show();
  if (!WaitActive(w)) ADD_FAILURE() << "window " << TitleOf(w) << " never became active";
}

}  // namespace torv::testing
