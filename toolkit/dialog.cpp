/*
 * Builds a modal QDialog from a DialogTemplate, converting the template's dialog units to pixels,
 * and keeps the controls that have ids. It binds edit fields, memos and other controls into a list
 * that also marks the dialog modified. Every close funnels through done(). Confirm and Cancel set
 * the reason before accept or reject. Escape and the close box arrive with reason kNone. done()
 * then runs the screen's own check or VALID, which for a confirmation walks the bound controls
 * through VALID2. Activate runs exec and reports whether a confirmation got through.
 */
#include "toolkit/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "util/gui/qtext.h"
#include "util/gui/sysbgcolor.h"
#include "util/popmsg.h"
#include "util/ui.h"

namespace torv::toolkit {

namespace {

// Any other text, including an unknown one, gives left alignment.
Qt::Alignment AlignmentOf(const QString& align) {
  if (align == "right") return Qt::AlignRight | Qt::AlignVCenter;
  if (align == "center") return Qt::AlignHCenter | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Pictures come from the Qt resource folder images, named `<name>.png`.
QPixmap Image(const QString& name) { return QPixmap(QStringLiteral(":/images/%1.png").arg(name)); }

}  // namespace

std::unique_ptr<TDialog> TDialog::FromResource(const QString& name, QWidget* parent) {
  const std::optional<DialogTemplate> t = LoadTemplate(name);
  if (!t) {
    POPMSG("Resource not found: " + name.toStdString(), kMsgInfo);
    return nullptr;
  }
  return std::make_unique<TDialog>(*t, parent);
}

// units_ comes from the template font, so Build and the fixed size both convert with the same
// metrics.
TDialog::TDialog(const DialogTemplate& t, QWidget* parent) : QDialog(parent), units_(t.Font()) {
  setObjectName(t.name);
  setWindowTitle(t.title);
  setFont(t.Font());
  setModal(true);
  Build(t);
  setFixedSize(units_.X(t.size.width()), units_.Y(t.size.height()));
}

void TDialog::Build(const DialogTemplate& t) {
  for (const ControlTemplate& c : t.controls) {
    QWidget* w = nullptr;
    if (c.kind == "static") {
      auto* l = new QLabel(c.text, this);
      // Static texts are top-aligned rather than centred, so wrapped lines start at the top of
      // their rectangle.
      l->setAlignment((AlignmentOf(c.align) & ~Qt::AlignVCenter) | Qt::AlignTop);
      l->setWordWrap(true);
      w = l;
    } else if (c.kind == "edit") {
      auto* e = new TGet(this);
      e->setAlignment(AlignmentOf(c.align));
      w = e;
    } else if (c.kind == "memo") {
      w = new QPlainTextEdit(this);
      gui::SetEntryBackground(w);
    } else if (c.kind == "button" || c.kind == "defbutton") {
      auto* b = new QPushButton(c.text, this);
      b->setDefault(c.kind == "defbutton");
      w = b;
    } else if (c.kind == "bitmapbutton") {
      auto* b = new QPushButton(this);
      b->setIcon(Image(c.text));
      // The icon is 8 pixels smaller than the button in each direction, which leaves room for the
      // button frame.
      b->setIconSize(units_.Rect(c.rect).size() - QSize(8, 8));
      w = b;
    } else if (c.kind == "radio") {
      w = new QRadioButton(c.text, this);
    } else if (c.kind == "check") {
      w = new QCheckBox(c.text, this);
    } else if (c.kind == "combo") {
      w = new QComboBox(this);
      gui::SetEntryBackground(w);  // its edit part and its list
    } else if (c.kind == "line") {
      auto* f = new QFrame(this);
      f->setFrameShape(QFrame::HLine);
      f->setFrameShadow(QFrame::Sunken);
      w = f;
    } else if (c.kind == "frame") {
      w = new QGroupBox(c.text, this);
    } else if (c.kind == "image") {
      auto* l = new QLabel(this);
      l->setPixmap(Image(c.text));
      l->setScaledContents(true);
      w = l;
    } else {
      // Any kind not listed above also becomes an empty QWidget.
      w = new QWidget(this);  // "custom": a place the screen fills
    }
    QRect r = units_.Rect(c.rect);
    // The line is at least 2 pixels high so the sunken line still shows in a thin rectangle.
    if (c.kind == "line") r.setHeight(std::max(r.height(), 2));
    if (c.kind == "combo") r.setHeight(w->sizeHint().height());  // closed, it is one line
    w->setGeometry(r);
    if (!c.tabStop) {
      w->setFocusPolicy(Qt::ClickFocus);
      // Nor does Enter press it: the dialog would make it the default.
      if (auto* b = qobject_cast<QPushButton*>(w)) b->setAutoDefault(false);
    }
    // A negative id leaves the control unreachable by Control(). A repeated id maps to the later
    // control.
    if (c.id >= 0) {
      w->setObjectName(QStringLiteral("id%1").arg(c.id));
      byId_[c.id] = w;
    }
  }
}

QWidget* TDialog::Control(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

QPushButton* TDialog::Button(int id) const { return ControlAs<QPushButton>(id); }

// Returns nullptr, binding nothing, when `id` is not a TGet. The TGet's own Valid and When become
// its checks in VALID2 and EvalWhen.
TGet* TDialog::Redefine(int id, Accessor accessor, const std::string& picture) {
  TGet* g = Get(id);
  if (!g) return nullptr;
  g->Bind(std::move(accessor), picture);
  bound_.push_back({g, [g] { return g->Valid(); }, [g] { return g->When(); }});
  return g;
}

QPlainTextEdit* TDialog::RedefineMemo(int id, Accessor accessor, bool readOnly) {
  auto* memo = ControlAs<QPlainTextEdit>(id);
  if (!memo) return nullptr;
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A value that is not a string shows as an empty memo.
  const Value v = accessor.get();
  const std::string* text = std::get_if<std::string>(&v);
  memo->setPlainText(gui::ToQ(text ? *text : std::string()).replace("\r\n", "\n"));
  memo->setReadOnly(readOnly);
  // The handler is connected after setPlainText, so loading the text neither writes it back nor
  // marks the dialog modified. An accessor without a setter makes edits display-only.
  connect(memo, &QPlainTextEdit::textChanged, this, [memo, set = accessor.set] {
    if (set) set(gui::FromQ(memo->toPlainText().replace("\n", "\r\n")));
  });
  AddControl(memo);
  return memo;
}

// Check boxes, combo boxes and plain-text edits mark the dialog modified. Any other widget only
// joins the checks. Bound order is call order, and VALID2 reports the first failure in that order.
void TDialog::AddControl(QWidget* w, std::function<bool()> valid, std::function<bool()> when) {
  if (!w) return;
  auto mark = [this] { modified_ = true; };
  if (auto* c = qobject_cast<QCheckBox*>(w)) connect(c, &QCheckBox::toggled, this, mark);
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    connect(c, &QComboBox::currentIndexChanged, this, mark);
    connect(c, &QComboBox::editTextChanged, this, mark);
  }
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) connect(e, &QPlainTextEdit::textChanged, this, mark);
  bound_.push_back({w, std::move(valid), std::move(when)});
}

void TDialog::ConfirmButton(int id) {
  if (QPushButton* b = Button(id)) connect(b, &QPushButton::clicked, this, &TDialog::Confirm);
}

void TDialog::CancelButton(int id) {
  if (QPushButton* b = Button(id)) connect(b, &QPushButton::clicked, this, &TDialog::Cancel);
}

void TDialog::Confirm() {
  reason_ = kConfirm;
  accept();
}

void TDialog::Cancel() {
  reason_ = kCancel;
  reject();
}

bool TDialog::Activate() {
  // Reset on each run, so a reused dialog does not report an earlier confirmation.
  confirmed_ = false;
  exec();
  return confirmed_;
}

void TDialog::EvalWhen() {
  for (const Bound& b : bound_) {
    // Controls already destroyed, which the QPointer turns to null, are skipped.
    if (b.widget && b.when) b.widget->setEnabled(b.when());
  }
}

void TDialog::showEvent(QShowEvent* e) {
  // Runs before the base class shows the dialog, so controls appear already enabled or disabled.
  EvalWhen();
  QDialog::showEvent(e);
}

void TDialog::done(int r) {
  (void)r;  // the reason decides, not the caller's code
  // The reason is read before the check because VALID sets it back to kNone on a confirmation.
  const bool confirming = reason_ == kConfirm;
  // A failed check returns without closing, so the dialog stays open and exec keeps running.
  if (!(check_ ? check_(*this) : VALID(*this, ask_))) return;
  confirmed_ = confirming;
  QDialog::done(confirming ? Accepted : Rejected);
}

void FillCombo(QComboBox* combo, const std::vector<std::string>& items, const std::string& current) {
  for (const std::string& item : items) combo->addItem(gui::ToQ(item));
  // The match is exact and case-sensitive. Example: items {"A", "B"} with current "C" give the
  // list C, A, B with C selected.
  int at = combo->findText(gui::ToQ(current), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at < 0) {
    combo->insertItem(0, gui::ToQ(current));
    at = 0;
  }
  combo->setCurrentIndex(at);
}

bool VALID(TDialog& dialog, bool ask) {
  QWidget* focus = QApplication::focusWidget();
  // Focus in another window is ignored, so only this dialog's control gets the focus back.
  if (focus && focus->window() != &dialog) focus = nullptr;
  if (dialog.reason() != TDialog::kConfirm) {
    // A cancel, Escape or close-box request with no question to ask, or no changes, closes at
    // once.
    if (!ask || !dialog.modified()) return true;
    if (PopYes(POPMSG("Annullo le modifiche?", kMsgYesNoDefaultNo))) return true;
    if (focus) focus->setFocus();
    return false;
  }
  // A later Escape is a cancel again.
  dialog.SetReason(TDialog::kNone);
  // A focused edit field commits its pending text first, so VALID2 checks the value just typed.
  if (auto* g = qobject_cast<TGet*>(focus)) g->Commit();
  return VALID2(dialog);
}

bool VALID2(TDialog& dialog) {
  for (const TDialog::Bound& b : dialog.bound()) {
    QWidget* w = b.widget;
    if (!w || qobject_cast<QLabel*>(w)) continue;
    // A control that its WHEN condition disables is not checked.
    if (b.when && !b.when()) continue;
    auto* g = qobject_cast<TGet*>(w);
    const char* message = nullptr;
    // A bad date is reported before a number that is too large, and either before the control's
    // own rule.
    if (g && g->HasBadDate()) {
      message = "Data non valida.";
    } else if (g && g->HasBadNumber()) {
      message = "Numero troppo grande.";
    } else if (b.valid && !b.valid()) {
      message = "Campo non valido.";
    }
    if (!message) continue;

    // A red line just under the faulty control while the message shows.
    const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    auto* mark = new QWidget(&dialog);
    mark->setObjectName("validMark");
    QPalette pal = mark->palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    mark->setPalette(pal);
    mark->setAutoFillBackground(true);
    mark->setGeometry(r.left(), r.top() + r.height(), r.width() - 1, 2);
    mark->show();
    mark->raise();
    POPMSG(message, kMsgInfo);
    delete mark;
    w->setFocus();
    return false;
  }
  return true;
}

}  // namespace torv::toolkit
