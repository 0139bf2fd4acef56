// TDialog: a modal dialog built from a template (toolkit/templates.h), its
// controls found by id, with the closing protocol every editor shares:
//
// - a closing reason: none, confirm (1) or cancel (2). Confirm() and
//   Cancel() set it before asking the dialog to end; Escape and the close box
//   ask with no reason;
// - a modified flag, set by the change of any bound control;
// - the bound controls in binding order, each with an optional validity rule
//   and WHEN condition;
// - the closing check, VALID(dialog, askOnCancel) unless the screen gives
//   its own: a cancel after changes asks "Annullo le modifiche?" (No is the
//   default), a confirm passes only when VALID2 accepts every control.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/templates.h"
#include "toolkit/tget.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace torv::toolkit {

class TDialog : public QDialog {
  Q_OBJECT

 public:
  enum Reason { kNone = 0, kConfirm = 1, kCancel = 2 };

  // The dialog of template `name`; when there is none, "Resource not found:
  // NAME" is shown and nullptr returned.
  static std::unique_ptr<TDialog> FromResource(const QString& name, QWidget* parent = nullptr);
  TDialog(const DialogTemplate& t, QWidget* parent);

  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
  TGet* Get(int id) const { return ControlAs<TGet>(id); }
  QPushButton* Button(int id) const;
  const DialogUnits& units() const { return units_; }

  // Binds edit field `id` to a variable; it joins the controls the
  // confirmation checks, in binding order.
  TGet* Redefine(int id, Accessor accessor, const std::string& picture = {});
  // Binds multi-line edit `id` to a text variable. Stored lines are kept
  // apart by CR LF, as every workstation writes them; the control shows LF.
  // With `readOnly` the text can be read and scrolled, not changed.
  QPlainTextEdit* RedefineMemo(int id, Accessor accessor, bool readOnly = false);
  // Any other control the confirmation checks (check box, combo box...).
  // Its changes mark the dialog modified.
  void AddControl(QWidget* w, std::function<bool()> valid = {}, std::function<bool()> when = {});

  // Buttons: `id` confirms or cancels the dialog.
  void ConfirmButton(int id);
  void CancelButton(int id);
  void Confirm();
  void Cancel();

  Reason reason() const { return reason_; }
  void SetReason(Reason r) { reason_ = r; }
  bool modified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }
  // Lists and viewers close without asking; editors ask (the default).
  void SetAskOnCancel(bool ask) { ask_ = ask; }
  bool askOnCancel() const { return ask_; }
  void SetValid(std::function<bool(TDialog&)> check) { check_ = std::move(check); }

  // Runs the dialog; true when it ended by a confirmation that passed.
  bool Activate();
  bool confirmed() const { return confirmed_; }

  // Enables each bound control by its WHEN condition.
  void EvalWhen();

  struct Bound {
    QPointer<QWidget> widget;
    std::function<bool()> valid;
    std::function<bool()> when;
  };
  const std::vector<Bound>& bound() const { return bound_; }

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Build(const DialogTemplate& t);

  DialogUnits units_;
  std::map<int, QWidget*> byId_;
  std::vector<Bound> bound_;
  std::function<bool(TDialog&)> check_;
  Reason reason_ = kNone;
  bool modified_ = false;
  bool ask_ = true;
  bool confirmed_ = false;
};

// Fills a combo box with `items` (Windows-1252 texts) and selects
// `current`; a text not among the items goes at the top, selected, so that
// a record keeps a text its list no longer holds.
void FillCombo(QComboBox* combo, const std::vector<std::string>& items, const std::string& current);

// The closing check: may the dialog close?
bool VALID(TDialog& dialog, bool ask);
// The confirmation check: walks the bound controls in order and stops at the
// first that fails ("Data non valida.", "Numero troppo grande.", "Campo non
// valido."): a red mark under it while the message shows, then the focus.
bool VALID2(TDialog& dialog);

}  // namespace torv::toolkit
