// In-place editing of a browse cell: EditColumn and EDCOL.
#include <QKeyEvent>
#include <QPushButton>

#include "data/dbaccess.h"
#include "data/records.h"
#include "data/workarea.h"
#include "toolkit/dialog.h"
#include "toolkit/tget.h"
#include "toolkit/wbrowse.h"
#include "util/gui/qtext.h"
#include "util/text.h"
#include "util/valid.h"

namespace torv::toolkit {

namespace {

// Dialog ids shared by the template, Redefine and the button lookups below, so the field and both
// buttons must keep distinct ids.
constexpr int kFieldId = 101, kOkId = 102, kCancelId = 103;

// Enter in the field confirms the popup (an ordinary field would move on).
class EnterConfirms : public QObject {
 public:
  EnterConfirms(TDialog& dialog, QObject* parent) : QObject(parent), dialog_(dialog) {}

 protected:
  // Returning true swallows Return and Enter after confirming the dialog, so the field never sees
  // them; every other event gets the default handling.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        dialog_.Confirm();
        return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  TDialog& dialog_;
};

// Builds one edit field aligned like the column, with anything but right or center giving left,
// plus OK and Cancel buttons when asked for.
DialogTemplate PopupTemplate(Justify j, bool withButtons) {
  DialogTemplate t;
  t.name = "EDITCOLUMN";
  t.fontFace = "Segoe UI";
  t.size = QSize(0, 0);  // laid over the cell later
  ControlTemplate field;
  field.id = kFieldId;
  field.kind = "edit";
  field.align = j == Justify::kRight ? "right" : j == Justify::kCenter ? "center" : "left";
  t.controls.push_back(field);
  if (withButtons) {
    t.controls.push_back({kOkId, "bitmapbutton", "OK", {}, {}});
    t.controls.push_back({kCancelId, "bitmapbutton", "CANCEL", {}, {}});
  }
  return t;
}

}  // namespace

// Returns the edited value, or nullopt when no column is visible, the browse is not ready, the
// cell has no rectangle or the popup is not confirmed; column is 1-based and 0 picks the first
// visible one.
std::optional<Value> TWBrowse::EditColumn(Value value, const std::string& picture,
                                          std::function<bool(TGet&)> validation, bool withButtons,
                                          int column) {
  const std::vector<Column> cols = VisibleColumns();
  if (cols.empty() || !Ready()) return std::nullopt;
  if (column == 0) column = cols.front().index + 1;
  const QRect cell = CellRect(rowPos_, column);
  if (cell.isNull()) return std::nullopt;
  // A nil value becomes the text bLine shows in this column, read with the browse's area selected;
  // a non-text entry or a column past the line leaves an empty string.
  if (IsNil(value)) {
    value = std::string();
    BrowseLine line;
    data::Protected([&] {
      data::AreaSelection select(area_);
      if (bLine) line = bLine();
    });
    if (size_t(column - 1) < line.size()) {
      if (const QString* s = std::get_if<QString>(&line[size_t(column - 1)])) {
        value = gui::FromQ(*s);
      }
    }
  }

  const Justify j = JustifyOf(column - 1);
  TDialog dlg(PopupTemplate(j, withButtons), this);
  dlg.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  const int w = cell.width() - 1, h = RowHeight() - 1;
  dlg.setFixedSize(w, h);
  // The cell is in client coordinates, so it is shifted by the client origin and mapped to the
  // screen for the top-level popup.
  dlg.move(mapToGlobal(ClientOrigin() + cell.topLeft()));

  std::string pic = picture;
  // Commas are dropped from the picture, so "999,999" becomes "999999".
  std::erase(pic, ',');
  // The field edits a copy, which is returned only when Activate succeeds.
  Value copy = value;
  TGet* field = dlg.Redefine(kFieldId, Bind(copy), pic);
  field->setFont(font());
  field->setFrame(false);
  field->SetValid(std::move(validation));
  // Left-aligned text moves one pixel left and right-aligned text one pixel right; with buttons,
  // the field gives up its last 28 pixels to them.
  const int shift = j == Justify::kLeft ? -1 : j == Justify::kRight ? 1 : 0;
  field->setGeometry(shift, 0, w - (withButtons ? 28 : 0), h);
  field->installEventFilter(new EnterConfirms(dlg, field));
  if (withButtons) {
    const struct {
      int id;
      int fromRight;
      const char* tip;
    } buttons[] = {{kOkId, 30, "Conferma"}, {kCancelId, 15, "Annulla"}};
    for (const auto& b : buttons) {
      QPushButton* button = dlg.Button(b.id);
      // Buttons are placed from the right edge: with w = 100, OK starts at 70 and Cancel at 85.
      button->setGeometry(w - b.fromRight, -1, 16, 16);
      button->setIconSize(QSize(16, 16));
      button->setFlat(true);
      button->setFocusPolicy(Qt::NoFocus);
      button->setToolTip(QString::fromUtf8(b.tip));
    }
    dlg.ConfirmButton(kOkId);
    dlg.CancelButton(kCancelId);
  }
  field->setFocus();
  if (!dlg.Activate()) return std::nullopt;
  return copy;
}

namespace {

bool Blank(const Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return Trim(*s).empty();
  return IsNil(v);
}

// True only when both values are strings equal up to trailing spaces, so "AB " matches "AB".
bool SameText(const Value& a, const Value& b) {
  const std::string* x = std::get_if<std::string>(&a);
  const std::string* y = std::get_if<std::string>(&b);
  return x && y && TrimRight(*x) == TrimRight(*y);
}

}  // namespace

// Edits the first field of the current record, or of a new blank one on append. Returns false when
// the table is full, when the area is at end of file without append, or when the popup is
// cancelled; otherwise reports the record number through edited, when given, and returns true.
bool EDCOL(TWBrowse& browse, bool append, const std::string& picture, uint32_t* edited) {
  data::AreaSelection select(browse.area());
  data::WorkArea& w = browse.workArea();

  if (append) {
    if (ISFULL(".")) return false;
    // The record is added, committed and unlocked before the popup opens, so it exists to be
    // deleted if the edit is cancelled.
    data::DBAPP();
    data::DBCOMMIT();
    data::DBUNLOCK();
  } else if (w.Eof()) {
    return false;
  }
  // The record is known by its number from here on: whatever moves the list
  // while the popup is open, the value goes where it was edited.
  const uint32_t record = w.Recno();
  const std::string name = w.table().fields().front().name;
  const Value before = w.Get(name);
  if (append) browse.Stabilize();
  const std::optional<Value> after =
      browse.EditColumn(before, picture, [](TGet& g) { return !Blank(g.value()); }, true);
  data::WorkAreas::Get().Select(browse.area());  // the popup's repaints may have run hooks
  data::Protected([&] { w.GoTo(record); });
  if (!after) {
    if (append) data::DBDEL();
    browse.Stabilize();
    return false;
  }
  if (edited) *edited = record;
  // An existing record whose text is unchanged is not rewritten; an appended one always is.
  if (SameText(*after, before) && !append) return true;
  data::WriteRecord(false, record, [&](data::WorkArea& edited) { edited.Put(name, *after); });
  browse.Stabilize();
  return true;
}

}  // namespace torv::toolkit
