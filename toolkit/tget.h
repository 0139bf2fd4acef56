// TGet: the single-line edit field of every dialog, bound to one working
// variable through a get/set accessor, with a picture that formats the value
// and filters the keys (see toolkit/picture.h).
//
// Display: numbers formatted with the picture, blanks trimmed ("@E" amounts
// edit without thousands separators while focused); a number too wide for its
// picture shows as the picture's row of "*", and in full while focused so
// that it can be corrected; dates "dd/mm/yy"; a text that does not read as a
// date stays on screen as typed so that the confirmation check can report it.
// Keys: fields with literals ("99:99", dates) overwrite and skip the
// literals; numeric fields take digits, one "," (or ".") and never "-" (the
// shared minus flag is off while a numeric field has the focus); Enter moves
// to the next control; cut and paste work only in plain character fields.
#pragma once

#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/picture.h"
#include "util/value.h"

namespace torv::toolkit {

// Reads and writes the working variable a field edits.
struct Accessor {
  std::function<Value()> get;
  std::function<void(const Value&)> set;
};
Accessor Bind(Value& v);
Accessor Bind(std::string& v);  // Windows-1252 bytes
Accessor Bind(Number& v);
Accessor Bind(Date& v);
Accessor Bind(bool& v);

// The minus flag shared by every edit field of the process.
bool MinusFlag();

class TGet : public QLineEdit {
  Q_OBJECT

 public:
  explicit TGet(QWidget* parent = nullptr);

  // Binds the variable and the picture; a variable that holds nothing is set
  // to an empty string first. Sets the text length limit once.
  void Bind(Accessor accessor, const std::string& picture = {});

  void SetValid(std::function<bool(TGet&)> rule) { valid_ = std::move(rule); }
  void SetWhen(std::function<bool()> when) { when_ = std::move(when); }
  void SetOnChange(std::function<void(TGet&)> hook) { onChange_ = std::move(hook); }
  void SetOnGotFocus(std::function<void(TGet&)> hook) { onGotFocus_ = std::move(hook); }
  void SetOnLostFocus(std::function<void(TGet&)> hook) { onLostFocus_ = std::move(hook); }
  void SetDeleteOnReadOnly(bool on) { deleteOnReadOnly_ = on; }
  void SetPassword(bool on);
  // The code text that goes with the value; cleared with the value.
  void SetCode(std::string code) { code_ = std::move(code); }
  const std::string& code() const { return code_; }

  Value value() const;
  const Picture& picture() const { return picture_; }
  bool IsNumeric() const;
  bool IsDate() const;
  bool IsCharacter() const;

  // Shows the value again.
  void Refresh();
  // The text Refresh would show; nothing while a bad date stays as typed for
  // the confirmation check.
  std::optional<QString> Shown() const;
  // Turns the text into a value and stores it.
  void Assign();
  // The two tests of the confirmation check.
  bool HasBadDate() const;
  bool HasBadNumber() const;
  bool Valid() { return !valid_ || valid_(*this); }
  bool When() const { return !when_ || when_(); }
  // Assign and the lost-focus hook: what the confirmation runs on the field
  // that has the focus, so that its text counts.
  void Commit();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  bool ClipboardAllowed() const;
  // Typed text, from a key or from an input method's commit: the same
  // filter for both.
  void TypeText(const QString& text);
  void TypeChar(QChar c);
  void TypeMasked(QChar c);
  void TypeNumeric(QChar c);
  void TypeLogical(QChar c);
  void Backspace();
  void DeleteKey();
  void Paste();
  void BlankSelection();
  void Changed();
  bool IsLiteralAt(int pos) const;

  // The picture in force: while focused, without thousands separators.
  Picture Active() const { return focused_ ? picture_.Without(",") : picture_; }

  Accessor accessor_;
  Picture picture_;  // as bound
  int width_ = 0;  // character fields: the variable's width
  int limit_ = 0;  // the text length limit set by Bind
  std::function<bool(TGet&)> valid_;
  std::function<bool()> when_;
  std::function<void(TGet&)> onChange_, onGotFocus_, onLostFocus_;
  bool deleteOnReadOnly_ = false;
  bool focused_ = false;
  std::string code_;
};

}  // namespace torv::toolkit
