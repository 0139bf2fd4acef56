// The edit field and the dialog protocol, driven by real key events.
#include "toolkit/tget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTest>

#include "toolkit/dialog.h"
#include "toolkit/testing/gui_test_util.h"
#include "util/popmsg.h"
#include "util/scripted_ui.h"
#include "util/text.h"

namespace torv::toolkit {
namespace {

constexpr char kTemplate[] = R"({
  "name": "PROVA", "title": "Prova", "width": 200, "height": 120,
  "font": { "face": "MS Sans Serif", "size": 8 },
  "controls": [
    { "id": 101, "kind": "edit", "align": "right", "x": 10, "y": 10, "w": 80, "h": 13 },
    { "id": 102, "kind": "edit", "x": 10, "y": 26, "w": 40, "h": 13 },
    { "id": 103, "kind": "edit", "x": 10, "y": 42, "w": 40, "h": 13 },
    { "id": 104, "kind": "edit", "x": 10, "y": 58, "w": 80, "h": 13 },
    { "id": 105, "kind": "edit", "align": "right", "x": 10, "y": 74, "w": 40, "h": 13 },
    { "id": 106, "kind": "edit", "x": 100, "y": 10, "w": 10, "h": 13 },
    { "id": 107, "kind": "edit", "x": 100, "y": 26, "w": 60, "h": 13 },
    { "id": 108, "kind": "edit", "x": 100, "y": 42, "w": 60, "h": 13 },
    { "id": 109, "kind": "edit", "align": "right", "x": 100, "y": 58, "w": 30, "h": 13 },
    { "id": 201, "kind": "button", "text": "&Conferma", "x": 10, "y": 95, "w": 40, "h": 15 },
    { "id": 202, "kind": "button", "text": "&Annulla", "x": 55, "y": 95, "w": 40, "h": 15 }
  ] })";

class TGetTest : public ::testing::Test {
 public:
  void SetUp() override {
    dlg = std::make_unique<TDialog>(*ParseTemplate(kTemplate), nullptr);
    amount = dlg->Redefine(101, Bind(amountValue), "@E 999,999.99");
    time = dlg->Redefine(102, Bind(timeValue), "99:99");
    date = dlg->Redefine(103, Bind(dateValue));
    number = dlg->Redefine(105, Bind(numberValue), "99999");
    number->SetValid([](TGet& g) { return std::get<Number>(g.value()).value != 0; });
    name = dlg->Redefine(104, Bind(nameValue), "@!");
    name->SetValid([](TGet& g) { return !Trim(std::get<std::string>(g.value())).empty(); });
    flag = dlg->Redefine(106, Bind(flagValue));
    client = dlg->Redefine(107, Bind(clientValue));
    client->setReadOnly(true);
    client->SetDeleteOnReadOnly(true);
    client->SetCode("C001");
    fixed = dlg->Redefine(108, Bind(fixedValue));
    fixed->setReadOnly(true);
    rate = dlg->Redefine(109, Bind(rateValue), "99 %");
    dlg->ConfirmButton(201);
    dlg->CancelButton(202);
    testing::ShowActive(dlg.get());
  }

  void Focus(TGet* g) { ASSERT_TRUE(testing::FocusOn(g)); }

  ScriptedUi ui;
  ScopedUi scope{ui};
  Number amountValue{1234.5, 6, 2};
  std::string timeValue = "  :  ";
  Date dateValue;
  std::string nameValue = std::string(20, ' ');
  Number numberValue{7, 5, 0};
  bool flagValue = false;
  std::string clientValue = "BIANCHI   ";  // a read-only field that Delete may empty
  std::string fixedValue = "FISSO     ";   // a read-only field
  Number rateValue{0, 2, 0};
  std::unique_ptr<TDialog> dlg;
  TGet *amount, *time, *date, *number, *name, *flag, *client, *fixed, *rate;
};

TEST_F(TGetTest, AmountEditsWithoutThousandsSeparators) {
  Focus(time);
  EXPECT_EQ(amount->text(), "1.234,50");
  Focus(amount);
  EXPECT_EQ(amount->text(), "1234,50");
  EXPECT_EQ(amount->selectedText(), "1234,50");
  EXPECT_FALSE(MinusFlag());
  QTest::keyClicks(amount, "12.5");
  EXPECT_EQ(amount->text(), "12,5");
  Focus(time);
  EXPECT_TRUE(MinusFlag());
  EXPECT_DOUBLE_EQ(amountValue.value, 12.5);
  EXPECT_EQ(amount->text(), "12,50");
  EXPECT_TRUE(dlg->modified());
}

TEST_F(TGetTest, KeysRefusedByTheFieldType) {
  struct Case {
    TGet* TGetTest::*field;
    const char* typed;
    QString shown;
  };
  const Case cases[] = {
      {&TGetTest::amount, "-1", "1"},          // no minus in numbers
      {&TGetTest::amount, "1,2,3x", "1,23"},   // one decimal comma, digits only
      {&TGetTest::number, "123456", "12345"},  // not past the picture
      {&TGetTest::name, "a-b", "A-B"},         // "@!" turns letters to capitals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TGet* g = this->*c.field;
    Focus(g);
    QTest::keyClicks(g, c.typed);
    EXPECT_EQ(g->text(), c.shown);
    Focus(g == amount ? time : amount);
  }
}

// An input method (compose key, on-screen keyboard) commits text without key
// presses; the commit meets the same filter as typed keys.
TEST_F(TGetTest, InputMethodCommitsAreFilteredLikeKeys) {
  struct Case {
    TGet* TGetTest::*field;
    const char* committed;
    QString shown;
  };
  const Case cases[] = {
      {&TGetTest::number, "-5", "5"},      // no minus in numbers
      {&TGetTest::amount, "-1.5", "1,5"},  // nor in amounts
      {&TGetTest::name, "a-b", "A-B"},     // text takes one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.committed);
    TGet* g = this->*c.field;
    Focus(g);
    QInputMethodEvent commit;
    commit.setCommitString(c.committed);
    QApplication::sendEvent(g, &commit);
    EXPECT_EQ(g->text(), c.shown);
    Focus(g == amount ? time : amount);
  }
  EXPECT_DOUBLE_EQ(numberValue.value, 5);
  EXPECT_DOUBLE_EQ(amountValue.value, 1.5);
}

TEST_F(TGetTest, TimeOverwritesAndJumpsTheColon) {
  Focus(time);
  EXPECT_EQ(time->text(), "  :  ");
  QTest::keyClicks(time, "09");
  EXPECT_EQ(time->text(), "09:  ");
  EXPECT_EQ(time->cursorPosition(), 3);
  QTest::keyClicks(time, "30");
  EXPECT_EQ(time->text(), "09:30");
  QTest::keyClicks(time, "1");  // past the picture: nothing
  EXPECT_EQ(time->text(), "09:30");

  time->setCursorPosition(4);
  QTest::keyClick(time, Qt::Key_Backspace);
  EXPECT_EQ(time->text(), "09: 0");
  EXPECT_EQ(time->cursorPosition(), 3);
  QTest::keyClick(time, Qt::Key_Backspace);  // back over the colon
  EXPECT_EQ(time->text(), "0 : 0");
  EXPECT_EQ(time->cursorPosition(), 1);

  QTest::keyClicks(time, "a");  // a digit position
  EXPECT_EQ(time->text(), "0 : 0");
  Focus(amount);
  EXPECT_EQ(timeValue, "0 : 0");
}

// Typing with the cursor on a literal, or with a selection that starts just
// before it, writes the next edit position; the literal stays.
TEST_F(TGetTest, TypingOnALiteralKeepsIt) {
  struct Case {
    int from, to;  // cursor, or selection from..to
    const char* typed;
    QString shown;
    int cursor;
  };
  const Case cases[] = {
      {2, 2, "4", "09:40", 4},    // on the colon
      {2, 2, "45", "09:45", 5},
      {2, 2, "a", "09:30", 2},    // the position after the colon takes digits only
      {1, 4, "1", "01: 0", 3},    // "9:3" selected: blanked, the colon kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Focus(amount);
    timeValue = "09:30";
    time->Refresh();
    Focus(time);
    time->setSelection(c.from, c.to - c.from);
    if (c.from == c.to) time->setCursorPosition(c.from);
    QTest::keyClicks(time, c.typed);
    EXPECT_EQ(time->text(), c.shown);
    EXPECT_EQ(time->cursorPosition(), c.cursor);
  }
}

TEST_F(TGetTest, ImpossibleDateStaysOnScreenAndIsReported) {
  Focus(date);
  QTest::keyClicks(date, "31/02/21");
  EXPECT_EQ(date->text(), "31/02/21");
  Focus(amount);
  EXPECT_EQ(date->text(), "31/02/21");
  EXPECT_TRUE(dateValue.empty());
  nameValue = "ROSSI";
  dlg->Confirm();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Data non valida."});
  EXPECT_TRUE(date->hasFocus());
}

// A number too wide for its picture shows as the picture's row of "*" once
// the field is left, the variable holding it; confirming refuses it and gives
// the field the focus back with the number in full, to be corrected there.
TEST_F(TGetTest, NumberTooLargeShowsStarsAndIsCorrectedInFull) {
  struct Case {
    TGet* TGetTest::*field;
    const char* typed;
    double held;  // the variable once the field is left
    QString stars;
    QString editable;  // shown when the check gives the focus back
    const char* corrected;
    double stored;
  };
  const Case cases[] = {
      {&TGetTest::amount, "1000000", 1000000, "**********", "1000000,00", "999999", 999999},
      {&TGetTest::amount, "999999,999", 1000000, "**********", "1000000,00", "12,5", 12.5},  // rounds up
      {&TGetTest::amount, "9999999999", 9999999999, "**********", "9999999999,00", "1", 1},  // longer than the field
      {&TGetTest::rate, "225", 225, "****", "225", "22", 22},
  };
  nameValue = "ROSSI";
  name->Refresh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::ShowActive(dlg.get());
    ui.Clear();
    TGet* g = this->*c.field;
    const Number& value = g == rate ? rateValue : amountValue;
    Focus(g);
    QTest::keyClicks(g, c.typed);
    Focus(time);
    EXPECT_EQ(g->text(), c.stars);
    EXPECT_DOUBLE_EQ(value.value, c.held);

    dlg->Confirm();
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Numero troppo grande."});
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(g->hasFocus());
    EXPECT_EQ(g->text(), c.editable);
    EXPECT_EQ(g->selectedText(), c.editable);

    QTest::keyClicks(g, c.corrected);  // over the selection
    dlg->Confirm();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->confirmed());
    EXPECT_DOUBLE_EQ(value.value, c.stored);
  }
}

TEST_F(TGetTest, PasteOnlyIntoPlainCharacterFields) {
  QApplication::clipboard()->setText("12abc\nsecond line");
  for (TGet* g : {amount, time, date, name}) {
    Focus(g);
    const QString before = g->text();
    QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
    if (g == name) {
      EXPECT_EQ(g->text(), "12ABC");
    } else {
      EXPECT_EQ(g->text(), before);
    }
  }
  Focus(amount);
  EXPECT_DOUBLE_EQ(amountValue.value, 1234.5);
  EXPECT_EQ(nameValue, "12ABC" + std::string(15, ' '));
}

// Delete on a whole selection (as the focus leaves it) or at the start of the
// text: fields with literals blank what is selected and keep their length,
// the others delete; every change marks the dialog.
TEST_F(TGetTest, DeleteKeyByKindOfField) {
  timeValue = "09:30";
  dateValue = Date::FromText("01/02/21");
  nameValue = PadRight("ROSSI", 20);
  for (TGet* g : {time, date, name}) g->Refresh();
  struct Case {
    TGet* TGetTest::*field;
    bool home;  // Home first: no selection, the cursor at the start
    QString shown;
    QString left;  // shown after leaving the field
  };
  const Case cases[] = {
      {&TGetTest::time, false, "  :  ", "  :  "},
      {&TGetTest::date, false, "  /  /  ", "  /  /  "},
      {&TGetTest::amount, true, "234,50", "234,50"},
      {&TGetTest::amount, false, "", "0,00"},
      {&TGetTest::name, true, "OSSI", "OSSI"},
  };
  for (const Case& c : cases) {
    TGet* g = this->*c.field;
    SCOPED_TRACE(g->objectName().toStdString() + (c.home ? " from the start" : " selected"));
    Focus(g);
    if (c.home) QTest::keyClick(g, Qt::Key_Home);
    dlg->SetModified(false);
    QTest::keyClick(g, Qt::Key_Delete);
    EXPECT_EQ(g->text(), c.shown);
    EXPECT_EQ(g->cursorPosition(), 0);
    EXPECT_TRUE(dlg->modified());
    Focus(g == amount ? time : amount);
    EXPECT_EQ(g->text(), c.left);
  }
  EXPECT_EQ(timeValue, "  :  ");
  EXPECT_TRUE(dateValue.empty());
  EXPECT_DOUBLE_EQ(amountValue.value, 0);
  EXPECT_EQ(nameValue, PadRight("OSSI", 20));
}

// A logical field holds one character: T or F (typed in either case) takes
// its place, nothing is added after it, Backspace empties a selection, and
// the value is true exactly when the text begins with T.
TEST_F(TGetTest, LogicalFieldTakesTOrFInPlaceOfItsCharacter) {
  EXPECT_EQ(flag->text(), "F");
  EXPECT_EQ(flag->maxLength(), 1);
  Focus(flag);
  QTest::keyClick(flag, Qt::Key_Home);
  dlg->SetModified(false);
  QTest::keyClicks(flag, "x1 ");
  EXPECT_EQ(flag->text(), "F");
  EXPECT_FALSE(dlg->modified());
  QTest::keyClicks(flag, "t");
  EXPECT_EQ(flag->text(), "T");
  EXPECT_TRUE(dlg->modified());
  ASSERT_EQ(flag->cursorPosition(), 1);
  QTest::keyClicks(flag, "f");  // at the end of the text: refused
  EXPECT_EQ(flag->text(), "T");
  Focus(amount);
  EXPECT_TRUE(flagValue);
  EXPECT_EQ(flag->text(), "T");

  Focus(flag);
  EXPECT_EQ(flag->selectedText(), "T");
  QTest::keyClick(flag, Qt::Key_Backspace);
  EXPECT_EQ(flag->text(), "");
  Focus(amount);
  EXPECT_FALSE(flagValue);
  EXPECT_EQ(flag->text(), "F");
}

// Ctrl+X takes the selection to the clipboard only in a character field
// without literals that can be edited; every other field keeps its text and
// the clipboard keeps what it had.
TEST_F(TGetTest, CutOnlyFromPlainEditableCharacterFields) {
  nameValue = PadRight("ROSSI", 20);
  timeValue = "09:30";
  for (TGet* g : {name, time}) g->Refresh();
  struct Case {
    TGet* TGetTest::*field;
    bool cuts;
  };
  const Case cases[] = {
      {&TGetTest::name, true},    {&TGetTest::amount, false}, {&TGetTest::time, false},
      {&TGetTest::date, false},   {&TGetTest::flag, false},   {&TGetTest::fixed, false},
  };
  for (const Case& c : cases) {
    TGet* g = this->*c.field;
    SCOPED_TRACE(g->objectName().toStdString());
    QApplication::clipboard()->setText("prima");
    Focus(g);
    const QString before = g->text();
    ASSERT_FALSE(before.isEmpty());
    dlg->SetModified(false);
    QTest::keyClick(g, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(g->text(), c.cuts ? QString() : before);
    EXPECT_EQ(QApplication::clipboard()->text(), c.cuts ? before : "prima");
    EXPECT_EQ(dlg->modified(), c.cuts);
    Focus(g == amount ? time : amount);
  }
  EXPECT_EQ(nameValue, std::string(20, ' '));
  EXPECT_EQ(timeValue, "09:30");
  EXPECT_EQ(fixedValue, "FISSO     ");
}

// Delete and Backspace on a read-only field: one that may be emptied loses
// its value (blanks of its width) and its code; any other keeps everything.
TEST_F(TGetTest, DeleteOnAReadOnlyField) {
  struct Case {
    TGet* TGetTest::*field;
    Qt::Key key;
    bool empties;
  };
  const Case cases[] = {
      {&TGetTest::client, Qt::Key_Delete, true},
      {&TGetTest::client, Qt::Key_Backspace, true},
      {&TGetTest::fixed, Qt::Key_Delete, false},
      {&TGetTest::fixed, Qt::Key_Backspace, false},
  };
  for (const Case& c : cases) {
    TGet* g = this->*c.field;
    SCOPED_TRACE(g->objectName().toStdString() + (c.key == Qt::Key_Delete ? " Delete" : " Backspace"));
    clientValue = "BIANCHI   ";
    g->SetCode(c.empties ? "C001" : "");
    g->Refresh();
    Focus(g);
    QTest::keyClick(g, Qt::Key_End);
    QTest::keyClicks(g, "x");  // read-only: typing changes nothing
    dlg->SetModified(false);
    QTest::keyClick(g, c.key);
    const std::string& value = g == client ? clientValue : fixedValue;
    if (c.empties) {
      EXPECT_EQ(value, std::string(10, ' '));
      EXPECT_EQ(g->code(), "");
      EXPECT_EQ(g->text(), "");
      EXPECT_TRUE(dlg->modified());
    } else {
      EXPECT_EQ(value, "FISSO     ");
      EXPECT_EQ(g->text(), "FISSO");
      EXPECT_FALSE(dlg->modified());
    }
    Focus(amount);
    EXPECT_EQ(value, c.empties ? std::string(10, ' ') : "FISSO     ");
  }
}

TEST_F(TGetTest, EnterMovesToTheNextControlAndNeverConfirms) {
  Focus(amount);
  QTest::keyClick(amount, Qt::Key_Return);
  EXPECT_TRUE(time->hasFocus());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(ui.events().empty());
}

TEST_F(TGetTest, OnlyTheFirstFaultyControlIsMarkedAndReported) {
  numberValue.value = 0;
  number->Refresh();
  // Both 105 and 104 are faulty; 105 was bound first.
  QRect markSeen;
  ui.OnMessage([&](const UiEvent&) {
    if (QWidget* mark = dlg->findChild<QWidget*>("validMark")) markSeen = mark->geometry();
  });
  Focus(amount);
  dlg->Confirm();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Campo non valido."});
  const QRect r = number->geometry();
  EXPECT_EQ(markSeen, QRect(r.left(), r.bottom() + 1, r.width() - 1, 2));
  EXPECT_EQ(dlg->findChild<QWidget*>("validMark"), nullptr);
  EXPECT_TRUE(number->hasFocus());
  EXPECT_EQ(dlg->reason(), TDialog::kNone);

  Focus(number);
  QTest::keyClicks(number, "5");
  Focus(name);
  QTest::keyClicks(name, "rossi");
  dlg->Button(201)->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(dlg->confirmed());
  EXPECT_EQ(numberValue.value, 5);
  EXPECT_EQ(nameValue, "ROSSI" + std::string(15, ' '));
}

TEST_F(TGetTest, CancellingAfterAChangeAsks) {
  Focus(name);
  QTest::keyClicks(name, "x");
  ui.Answer(kAnswerNo);
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Annullo le modifiche?"});
  EXPECT_EQ(ui.events().back().mode, 5);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(name->hasFocus());

  ui.Answer(kAnswerYes);
  dlg->Cancel();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(dlg->confirmed());
}

TEST_F(TGetTest, CancellingWithoutChangesDoesNotAsk) {
  Focus(amount);
  Focus(time);
  dlg->Cancel();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(ui.events().empty());
}

TEST_F(TGetTest, EscapeAfterAFailedConfirmationAsks) {
  Focus(name);
  QTest::keyClicks(name, "x");
  numberValue.value = 0;
  number->Refresh();
  dlg->Confirm();
  ui.Answer(kAnswerYes);
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Campo non valido.", "Annullo le modifiche?"}));
  EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace torv::toolkit
