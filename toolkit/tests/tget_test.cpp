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
    dlg->ConfirmButton(201);
    dlg->CancelButton(202);
    testing::ShowActive(dlg.get());
  }

  void Focus(TGet* g) {
    g->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(g->hasFocus());
  }

  ScriptedUi ui;
  ScopedUi scope{ui};
  Number amountValue{1234.5, 6, 2};
  std::string timeValue = "  :  ";
  Date dateValue;
  std::string nameValue = std::string(20, ' ');
  Number numberValue{7, 5, 0};
  std::unique_ptr<TDialog> dlg;
  TGet *amount, *time, *date, *number, *name;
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

TEST_F(TGetTest, NumberTooLargeIsReportedOnConfirmation) {
  nameValue = "ROSSI";
  name->Refresh();
  Focus(amount);
  QTest::keyClicks(amount, "1000000");
  Focus(time);
  EXPECT_EQ(amount->text(), "1000000");
  dlg->Confirm();
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Numero troppo grande."});
  EXPECT_TRUE(amount->hasFocus());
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
