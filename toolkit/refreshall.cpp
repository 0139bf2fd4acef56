#include "toolkit/refreshall.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "toolkit/dialog.h"
#include "toolkit/tget.h"

namespace torv::toolkit {

namespace {

QString TrimmedRight(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
  return s.left(n);
}

}  // namespace

void REFRESHALL(TDialog& dialog) {
  // Showing a value runs change hooks, which may call here again.
  static bool running = false;
  if (running) return;
  running = true;
  struct Done {
    ~Done() { running = false; }
  } done;

  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (auto* g = qobject_cast<TGet*>(w)) {
      const std::optional<QString> shown = g->Shown();
      if (shown && TrimmedRight(*shown) != TrimmedRight(g->text())) g->Refresh();
    } else if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w)) {
      continue;  // lists own their rows; a combo box is read back on confirmation
    } else {
      w->update();
    }
  }
}

}  // namespace torv::toolkit
