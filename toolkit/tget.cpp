/*
 * A one-line edit field tied to a value through an Accessor pair of get and set closures, shown
 * and edited through a Picture. Bind stores the accessor and picture, derives the length limit
 * from the value's type and calls Refresh. Focus-in switches to the editing form and selects all;
 * focus-out Assigns the text back and shows the display form again. Keys, input-method text and
 * pastes go through TypeText and TypeChar to handlers for numbers, logicals and masked or plain
 * text, which call Changed to run the change callback and mark the enclosing TDialog modified.
 */
#include "toolkit/tget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "toolkit/dialog.h"
#include "util/gui/qtext.h"
#include "util/gui/sysbgcolor.h"
#include "util/text.h"

namespace torv::toolkit {

using gui::FromQ;
using gui::ToQ;

namespace {

// Shared by every field: a numeric field clears it on focus-in and sets it again on focus-out,
// TypeText reads it, and MinusFlag() exposes it.
bool minusFlag = true;

// The setter writes only when the incoming Value holds the same alternative T, so a Value of
// another type leaves the variable unchanged. Both closures capture the variable by reference, so
// it must outlive the accessor.
template <typename T>
Accessor BindTyped(T& v) {
  return {[&v] { return Value{v}; },
          [&v](const Value& x) {
            if (const T* t = std::get_if<T>(&x)) v = *t;
          }};
}

}  // namespace

// Unlike the typed overloads, any alternative is stored, so the bound value may change type.
Accessor Bind(Value& v) {
  return {[&v] { return v; }, [&v](const Value& x) { v = x; }};
}
Accessor Bind(std::string& v) { return BindTyped(v); }
Accessor Bind(Number& v) { return BindTyped(v); }
Accessor Bind(Date& v) { return BindTyped(v); }
Accessor Bind(bool& v) { return BindTyped(v); }

bool MinusFlag() { return minusFlag; }

TGet::TGet(QWidget* parent) : QLineEdit(parent) { gui::SetEntryBackground(this); }

void TGet::Bind(Accessor accessor, const std::string& picture) {
  accessor_ = std::move(accessor);
  // Where the setter accepts it, a nil value becomes an empty string, so the type checks below see
  // a character field.
  if (IsNil(accessor_.get())) accessor_.set(std::string());
  picture_ = Picture(picture);
  const Value v = value();
  int limit = 0;
  // A date gets limit 8 and, without a mask, the mask 99/99/9999 with the existing function
  // letters kept. A number is limited to its transformed width. A string (for example "ABC  " with
  // mask "!!!") is limited to max(5, 3) = 5. Any other type is limited to 1.
  if (IsDate()) {
    if (picture_.mask().empty()) picture_ = Picture("@" + picture_.functions() + " 99/99/9999");
    limit = 8;
  } else if (IsNumeric()) {
    limit = static_cast<int>(Transform(v, picture_).size());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else if (IsCharacter()) {
    width_ = static_cast<int>(std::get<std::string>(v).size());
    limit = std::max<int>(width_, static_cast<int>(picture_.mask().size()));
  } else {
    limit = 1;
  }
  // A limit of 0, such as an empty string with no mask, becomes 32767.
  limit_ = limit > 0 ? limit : 32767;
  setMaxLength(limit_);
  setAcceptDrops(ClipboardAllowed());
  Refresh();
}

void TGet::SetPassword(bool on) {
  setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  // The font is replaced only while the field still uses the application's default font.
  if (on && font() == QApplication::font()) {
    QFont f("Arial");
    f.setPixelSize(14);
    setFont(f);
  }
}

// Without a getter, the field's own text stands as a string, so an unbound field counts as
// character.
Value TGet::value() const { return accessor_.get ? accessor_.get() : Value{FromQ(text())}; }
bool TGet::IsNumeric() const { return std::holds_alternative<Number>(value()); }
bool TGet::IsDate() const { return std::holds_alternative<Date>(value()); }
bool TGet::IsCharacter() const { return std::holds_alternative<std::string>(value()); }

bool TGet::HasBadDate() const { return IsDate() && BadDate(FromQ(text())); }

bool TGet::HasBadNumber() const {
  const Value v = value();
  const Number* n = std::get_if<Number>(&v);
  return n && BadNumber(*n, picture_);
}

// While focused, a valid number is shown with the Z function removed, and an invalid one in its
// editable form. An empty date whose text is a bad date gives nullopt. A character value without
// literals loses its trailing blanks.
std::optional<QString> TGet::Shown() const {
  const Value v = value();
  std::string s;
  if (const Number* n = std::get_if<Number>(&v)) {
    if (!HasBadNumber()) {
      s = Trim(Transform(*n, focused_ ? Active().Without("Z") : Active()));
    } else {
      s = focused_ ? EditableNumber(*n, picture_) : Transform(*n, picture_);
    }
  } else if (const Date* d = std::get_if<Date>(&v)) {
    if (d->empty() && HasBadDate()) return std::nullopt;
    s = d->ToText();
  } else {
    s = Transform(v, Active());
    if (IsCharacter() && !picture_.HasLiterals()) s = TrimRight(s);
  }
  return ToQ(s);
}

void TGet::Refresh() {
  const std::optional<QString> s = Shown();
  // On nullopt, the text the user typed stays unchanged.
  if (!s) return;
  // A number too wide for its picture may edit longer than the picture.
  if (IsNumeric()) setMaxLength(std::max<int>(limit_, static_cast<int>(s->size())));
  setText(*s);
}

// The text is converted by the current value's type. A logical is true only when the text starts
// with T or t. A string is uppercased under the '!' function and right-padded to the width
// recorded by Bind: width 5 turns "AB" into "AB   ". Width 0 leaves the string as typed.
void TGet::Assign() {
  if (!accessor_.set) return;
  std::string t = FromQ(text());
  const Value v = value();
  if (const Number* n = std::get_if<Number>(&v)) {
    accessor_.set(NumberFromText(t, Active(), *n));
  } else if (std::holds_alternative<Date>(v)) {
    accessor_.set(Date::FromText(t));
  } else if (std::holds_alternative<bool>(v)) {
    accessor_.set(!t.empty() && (t[0] == 'T' || t[0] == 't'));
  } else {
    if (picture_.Has('!')) t = Upper(t);
    accessor_.set(width_ > 0 ? PadRight(t, width_) : t);
  }
}

void TGet::Commit() {
  Assign();
  if (onLostFocus_) onLostFocus_(*this);
}

void TGet::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // focused_ stops a second focus-in from reselecting and refreshing. A field without a getter
  // gets none of this handling.
  if (focused_ || !accessor_.get) return;
  focused_ = true;
  if (IsNumeric()) minusFlag = false;
  Refresh();
  selectAll();
  if (onGotFocus_) onGotFocus_(*this);
}

void TGet::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // A context menu of the field itself is no leaving.
  if (!focused_ || e->reason() == Qt::PopupFocusReason) return;
  // Assign runs before focused_ is cleared, so the following Refresh shows the stored value in
  // display form, and onLostFocus_ sees it stored.
  Assign();
  focused_ = false;
  if (IsNumeric()) minusFlag = true;
  Refresh();
  if (onLostFocus_) onLostFocus_(*this);
}

// This test gates paste, cut, drops, the context menu's edit actions and the middle-button
// release.
bool TGet::ClipboardAllowed() const { return IsCharacter() && !picture_.HasLiterals() && !isReadOnly(); }

// Positions outside the mask count as editable.
bool TGet::IsLiteralAt(int pos) const {
  const Picture active = Active();
  const std::string& m = active.mask();
  return pos >= 0 && pos < static_cast<int>(m.size()) && !Picture::IsEditPosition(m[pos]);
}

void TGet::Changed() {
  if (onChange_) onChange_(*this);
  if (auto* dlg = qobject_cast<TDialog*>(window())) dlg->SetModified(true);
}

// The text keeps its length. Selected editable positions become blanks and literals stay, so
// selecting all of "12/34" under mask "99/99" leaves "  /  " with the cursor at the start.
void TGet::BlankSelection() {
  if (!hasSelectedText()) return;
  const int start = selectionStart();
  const int end = start + static_cast<int>(selectedText().size());
  QString t = text();
  const Picture active = Active();
  const std::string& m = active.mask();
  for (int i = start; i < end && i < t.size(); ++i) t[i] = IsLiteralAt(i) ? QChar(m[i]) : QChar(' ');
  setText(t);
  setCursorPosition(start);
}

// Unbound fields behave as plain line edits. Paste and cut are consumed even when refused. Undo,
// copy, Escape and Tab reach the base class. Every other key is accepted here, so the base class
// never handles Delete, Backspace or printable text.
void TGet::keyPressEvent(QKeyEvent* e) {
  if (!accessor_.get) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  const int key = e->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter never confirms a dialog from a field: it moves on.
    focusNextChild();
    e->accept();
    return;
  }
  const bool paste = e->matches(QKeySequence::Paste);
  if (paste || e->matches(QKeySequence::Cut)) {
    if (ClipboardAllowed()) {
      if (paste) {
        Paste();
      } else {
        cut();
      }
      Changed();
    }
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Undo)) {
    QLineEdit::keyPressEvent(e);
    Changed();
    return;
  }
  if (e->matches(QKeySequence::Copy) || key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  e->accept();
  if (key == Qt::Key_Delete) {
    DeleteKey();
    return;
  }
  const QString text = e->text();
  if (key == Qt::Key_Backspace) {
    // On a read-only field, Backspace clears only when deleteOnReadOnly_ is set.
    if (isReadOnly()) {
      if (deleteOnReadOnly_) DeleteKey();
    } else {
      Backspace();
    }
    return;
  }
  if (text.isEmpty()) {  // cursor movement and the like
    QLineEdit::keyPressEvent(e);
    return;
  }
  // Control combinations that are not clipboard or undo keys type nothing.
  if (e->modifiers() & Qt::ControlModifier) return;
  TypeText(text);
}

void TGet::inputMethodEvent(QInputMethodEvent* e) {
  if (!accessor_.get || e->commitString().isEmpty()) {
    QLineEdit::inputMethodEvent(e);
    return;
  }
  TypeText(e->commitString());
  e->accept();
}

void TGet::TypeText(const QString& text) {
  if (isReadOnly()) return;
  for (QChar c : text) {
    if (c == '-' && !minusFlag) continue;  // no numeric field takes a minus
    if (!c.isPrint()) continue;
    TypeChar(c);
  }
}

// Without a mask, the '9' function admits digits only. With a mask, the character must fit the
// mask letter at the insertion point, and nothing is taken past the mask. Changed runs only if
// insert actually altered the text, which maxLength can prevent.
void TGet::TypeChar(QChar c) {
  if (IsNumeric()) return TypeNumeric(c);
  if (std::holds_alternative<bool>(value())) return TypeLogical(c);
  const Picture p = Active();
  if (p.Has('!')) c = c.toUpper();
  if (p.HasLiterals()) return TypeMasked(c);
  const std::string ch = FromQ(QString(c));
  const int at = hasSelectedText() ? selectionStart() : cursorPosition();
  if (p.mask().empty()) {
    if (p.Has('9') && !c.isDigit()) return;
  } else if (at < static_cast<int>(p.mask().size())) {
    const char m = p.mask()[at];
    if (!p.Accepts(m, ch[0])) return;
    if (m == '!') c = c.toUpper();
  } else {
    return;  // past the mask
  }
  const QString before = this->text();
  insert(QString(c));
  if (this->text() != before) Changed();
}

// Typing overwrites and skips literals. With mask "99/99", text "1 /  " and the cursor at 1,
// typing '2' gives "12/  " with the cursor moved past '/' to 3.
void TGet::TypeMasked(QChar c) {
  const Picture p = Active();
  QString t = text();
  int pos = hasSelectedText() ? selectionStart() : cursorPosition();
  while (pos < t.size() && IsLiteralAt(pos)) ++pos;
  if (pos >= t.size() || pos >= static_cast<int>(p.mask().size())) return;  // typing past the picture
  const char m = p.mask()[pos];
  if (!p.Accepts(m, FromQ(QString(c))[0])) return;
  if (m == '!') c = c.toUpper();
  BlankSelection();
  t = text();
  t[pos] = c;
  ++pos;
  while (pos < t.size() && IsLiteralAt(pos)) ++pos;
  setText(t);
  setCursorPosition(pos);
  Changed();
}

// '.' is taken as the decimal comma. Only one comma is allowed, and a minus is allowed only once
// and only at position 0. The length is capped by maxLength, which Refresh may have widened.
void TGet::TypeNumeric(QChar c) {
  if (hasSelectedText()) del();
  if (c == '.') c = ',';
  const QString t = text();
  if (c == ',' && t.contains(',')) return;
  if (c == '-' && (t.contains('-') || cursorPosition() != 0)) return;
  if (!c.isDigit() && c != ',' && c != '-') return;
  if (t.size() >= maxLength()) return;
  insert(QString(c));
  Changed();
}

void TGet::TypeLogical(QChar c) {
  // One character: nothing goes after it, T or F only takes its place.
  if (!hasSelectedText() && cursorPosition() >= text().size()) return;
  c = c.toUpper();
  if (c != 'T' && c != 'F') return;
  setText(QString(c));
  setCursorPosition(1);
  Changed();
}

// Numeric, unmasked and logical fields use ordinary deletion; a logical deletes only a selection.
// A masked field blanks the character before the cursor after stepping back over literals. With
// "12/34" and the cursor at 3, it steps to 2, blanks position 1 to give "1 /34", and leaves the
// cursor at 1.
void TGet::Backspace() {
  if (IsNumeric() || !Active().HasLiterals() || std::holds_alternative<bool>(value())) {
    const QString before = text();
    if (std::holds_alternative<bool>(value())) {
      if (hasSelectedText()) del();
    } else {
      backspace();
    }
    if (text() != before) Changed();
    return;
  }
  int pos = cursorPosition();
  if (hasSelectedText()) {
    BlankSelection();
    pos = cursorPosition();
    while (pos > 0 && IsLiteralAt(pos - 1)) --pos;
    setCursorPosition(pos);
    Changed();
    return;
  }
  while (pos > 0 && IsLiteralAt(pos - 1)) --pos;
  if (pos == 0) return;
  QString t = text();
  t[pos - 1] = ' ';
  setText(t);
  setCursorPosition(pos - 1);
  Changed();
}

void TGet::DeleteKey() {
  // On a read-only field with deleteOnReadOnly_ set, code_ is cleared, the value becomes width_
  // blanks and the whole text is reselected.
  if (isReadOnly()) {
    if (!deleteOnReadOnly_) return;
    code_.clear();
    if (accessor_.set) accessor_.set(std::string(width_, ' '));
    Refresh();
    selectAll();
    Changed();
    return;
  }
  if (!IsNumeric() && Active().HasLiterals()) {
    if (!hasSelectedText()) {
      const int pos = cursorPosition();
      if (pos >= text().size() || IsLiteralAt(pos)) return;
      setSelection(pos, 1);
    }
    const int pos = selectionStart();
    BlankSelection();
    setCursorPosition(pos);
  } else {
    del();
  }
  Changed();
}

// Only the clipboard's first line is used, and unprintable characters become blanks. Each
// character is checked against the mask letter at the position it would land on, with 'X' used
// beyond the mask. A refused character is skipped without advancing that position.
void TGet::Paste() {
  QString in = QApplication::clipboard()->text();
  in = in.left(in.indexOf('\n') < 0 ? in.size() : in.indexOf('\n'));
  const Picture p = Active();
  int at = hasSelectedText() ? selectionStart() : cursorPosition();
  QString out;
  for (QChar c : in) {
    if (!c.isPrint()) c = ' ';
    if (p.Has('!')) c = c.toUpper();
    const char m = at < static_cast<int>(p.mask().size()) ? p.mask()[at] : 'X';
    if (!p.Accepts(m, FromQ(QString(c))[0])) continue;
    out += c;
    ++at;
  }
  insert(out);
}

// The standard actions are matched by object name. When the clipboard is not allowed, cut, paste
// and delete are disabled. Paste is rewired through Paste so the mask filter applies, and every
// matched action also triggers Changed.
void TGet::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  const bool allowed = ClipboardAllowed();
  for (QAction* a : menu->actions()) {
    const QString name = a->objectName();
    if (name != "edit-cut" && name != "edit-paste" && name != "edit-delete" && name != "edit-undo") continue;
    if (!allowed && name != "edit-undo") {
      a->setEnabled(false);
    } else if (name == "edit-paste") {
      a->disconnect();
      connect(a, &QAction::triggered, this, [this] { Paste(); });
    }
    connect(a, &QAction::triggered, this, [this] { Changed(); });
  }
  menu->exec(e->globalPos());
  delete menu;
}

void TGet::mouseReleaseEvent(QMouseEvent* e) {
  // The middle button pastes the selection on X11.
  if (e->button() == Qt::MiddleButton && !ClipboardAllowed()) {
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

}  // namespace torv::toolkit
