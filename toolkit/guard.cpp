/*
 * Runs data work and catches only errors::ErrorBreak; other exceptions pass through. On a break,
 * EndScreen queues a cancel of the screen's dialog that bypasses TDialog's closing check.
 */
#include "toolkit/guard.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "errors/errorsys.h"
#include "toolkit/dialog.h"

namespace torv::toolkit {

bool Recover(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const errors::ErrorBreak&) {
    return false;
  }
}

void EndScreen(QWidget* screen) {
  if (!screen) return;
  QPointer<QDialog> window = qobject_cast<QDialog*>(screen->window());
  if (!window) return;
  QMetaObject::invokeMethod(
      window,
      [window] {
        // The QPointer turns null if the dialog was destroyed before the queued call ran.
        if (!window) return;
        // No closing check: nothing typed there can be kept now.
        if (auto* d = qobject_cast<TDialog*>(window.data())) d->SetReason(TDialog::kCancel);
        // Calling QDialog::done directly skips TDialog::done, and with it VALID and any question.
        window->QDialog::done(QDialog::Rejected);
      },
      Qt::QueuedConnection);
}

bool ScreenAction(QWidget* screen, const std::function<void()>& work) {
  if (Recover(work)) return true;
  EndScreen(screen);
  return false;
}

}  // namespace torv::toolkit
