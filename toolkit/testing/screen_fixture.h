// A data folder with the tables of the office's screens, the scripted Ui,
// and helpers to drive the screens' modal dialogs with real key events.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/tests/data_fixture.h"
#include "toolkit/dialog.h"
#include "toolkit/testing/gui_test_util.h"
#include "toolkit/wbrowse.h"
#include "util/gui/qtext.h"
#include "util/text.h"

namespace torv::testing {

using Record = std::map<std::string, Value>;

class ScreenTest : public data::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    for (const char* t : {"SCHEDE", "PRESTAZ", "PRATICHE", "PARCELLE", "SCADENZE"}) CreateIndexedTable(t);
  }

  // Adds a record to `table` (open in a scope of its own, with all its tags).
  static void Add(const std::string& table, const Record& fields) {
    std::vector<std::string> tags;
    for (const data::TagDef& tag : data::FindTable(table)->tags) tags.push_back(tag.name);
    data::ScopedTable t(table, tags);
    t.Select();
    data::DBAPP();
    for (const auto& [name, value] : fields) t->Put(name, value);
    data::DBCOMMIT();
    data::DBUNLOCK();
  }
  // `field` of every live record of `table` in the order of its first tag.
  static std::vector<Value> Column(const std::string& table, const std::string& tag, const std::string& field) {
    data::ScopedTable t(table, {tag});
    std::vector<Value> out;
    for (t->GoTop(); !t->Eof(); t->Skip(1)) out.push_back(t->Get(field));
    return out;
  }
  static std::vector<std::string> Texts(const std::string& table, const std::string& field) {
    std::vector<std::string> out;
    for (const Value& v : Column(table, table, field)) out.push_back(TrimRight(std::get<std::string>(v)));
    return out;
  }
  // Closes every table and makes `table` new and empty, for the next case.
  static void Recreate(const std::string& table) {
    data::CLOSEALL();
    for (const char* ext : {".DBF", ".DBT"}) std::filesystem::remove(table + ext);
    CreateIndexedTable(table);
  }
  // Opens `table` in the selected area as its screen does.
  static void OpenHere(const std::string& table) {
    data::DBOPEN(false, table);
    data::ORDADD(table);
  }
};

inline toolkit::TDialog* AsDialog(QWidget* w) {
  auto* d = qobject_cast<toolkit::TDialog*>(w);
  EXPECT_NE(d, nullptr);
  return d;
}

// Gives a control the focus as a click would.
inline void Focus(QWidget* w) { FocusOn(w, Qt::MouseFocusReason); }

// Key presses for each character of `text`, as a keyboard sends them: a
// letter beyond ASCII arrives as a key carrying its text.
inline void KeyClicks(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    if (ch.unicode() < 128) {
      QTest::keyClick(w, ch.toLatin1());
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

// Types into an edit field of the dialog as a person would: focus (which
// selects the whole text), then the keys, replacing what was there.
inline void Type(toolkit::TDialog* d, int id, const QString& keys) {
  toolkit::TGet* g = d->Get(id);
  Focus(g);
  if (keys.isEmpty()) QTest::keyClick(g, Qt::Key_Delete);
  else KeyClicks(g, keys);
}

inline void Click(toolkit::TDialog* d, int id) { QTest::mouseClick(d->Button(id), Qt::LeftButton); }

// The list screens' browse.
inline toolkit::TWBrowse* Browse(toolkit::TDialog* d) {
  auto* b = d->findChild<toolkit::TWBrowse*>();
  EXPECT_NE(b, nullptr);
  return b;
}

// Which of "&Modifica" and "&Elimina" are enabled, as a pair.
inline std::pair<bool, bool> ChangeAndDelete(toolkit::TDialog* d) {
  return {d->Button(203)->isEnabled(), d->Button(204)->isEnabled()};
}

// Runs `screen` and answers, from inside it, that no dialog should have
// shown up (over `open`, a dialog already showing): a dialog that does is
// closed and reported, however late.
inline bool ShowsNoDialog(const std::function<void()>& screen, QWidget* open = nullptr) {
  bool shown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget(); w && w != open) {
      shown = true;
      ForceClose(w);
    }
  });
  poll.start(10);
  screen();
  QTest::qWait(400);
  return !shown;
}

// Every row of a list screen's browse as its cells (trailing blanks cut)
// joined by "|", first to last; the list stays where it was.
inline std::vector<std::string> Rows(toolkit::TDialog* d) {
  toolkit::TWBrowse* b = Browse(d);
  data::WorkArea& w = b->workArea();
  data::AreaSelection select(w.number());
  const uint32_t at = w.Recno();
  const bool atEnd = w.Eof();
  std::vector<std::string> out;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) {
    QStringList cells;
    for (const toolkit::BrowseCell& c : b->bLine()) cells << gui::ToQ(TrimRight(gui::FromQ(std::get<QString>(c))));
    out.push_back(gui::FromQ(cells.join("|")));
  }
  if (atEnd) w.GoBottom(), w.Skip(1);
  else w.GoTo(at);
  return out;
}

// The id of the control that has the focus, -1 for none.
inline int FocusId(toolkit::TDialog* d) {
  QWidget* f = QApplication::focusWidget();
  for (int id = 100; id < 300; ++id)
    if (f && d->Control(id) == f) return id;
  return -1;
}

// After a confirmation that editor `d` refused: `message` alone was told
// and the editor stays, the focus on the faulty control `focus`. Then the
// editor is cancelled, a question about the changes answered Yes.
inline void ExpectRefusedThenCancel(ScriptedUi& ui, toolkit::TDialog* d, const std::string& message, int focus) {
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(FocusId(d), focus);
  ui.Answer(kAnswerYes);
  QTest::keyClick(d, Qt::Key_Escape);
}

}  // namespace torv::testing
