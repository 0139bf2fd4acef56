// The real boxes behind POPMSG: QMessageBox answers, the wait box and the
// print box, driven with real key events.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "toolkit/msgbox.h"
#include "toolkit/qtui.h"
#include "toolkit/testing/gui_test_util.h"
#include "util/popmsg.h"

namespace torv::toolkit {
namespace {

// Every test drives the real Qt boxes. The suite installs the Italian translations once, and each
// test makes a QtUi the current Ui for its lifetime.
class QtBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InstallItalianTranslations()); }
  // POPMSG with no arguments closes a wait box that a test left open, so the next test starts
  // without one.
  void TearDown() override { POPMSG(); }
  QtUi ui;
  // ui is declared before scope, so it is built first and destroyed last, outliving the scope that
  // installs it.
  ScopedUi scope{ui};
};

// Casts the modal widget to a QMessageBox. When it is some other widget, a failure is recorded and
// null is returned.
QMessageBox* Box(QWidget* w) {
  auto* box = qobject_cast<QMessageBox*>(w);
  EXPECT_NE(box, nullptr);
  return box;
}

TEST_F(QtBoxTest, ThreeWayQuestionAnswersWithSystemCodes) {
  // Each case pairs a way of answering the three-button question with the code PopChoice must
  // give. Cancel, Escape and the title-bar close all give the same code, and Return answers as Yes
  // does.
  const std::pair<std::function<void(QMessageBox*)>, int> cases[] = {
      {[](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, 6},
      {[](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, 7},
      {[](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, 2},
      {[](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, 2},
      {[](QMessageBox* b) { b->close(); }, 2},  // the title-bar close button
      {[](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, 6},
  };
  for (const auto& [act, expected] : cases) {
    SCOPED_TRACE(expected);
    // The handler is armed before the POPMSG call, because the box runs its own loop and POPMSG
    // returns only after the handler has answered it.
    testing::WhenModal([act](QWidget* w) { act(Box(w)); });
    EXPECT_EQ(PopChoice(POPMSG("Carico la prestazione in parcella?", 3)), expected);
  }
}

TEST_F(QtBoxTest, EnterOnModeFiveAnswersNo) {
  QStringList buttons;
  testing::WhenModal([&](QWidget* w) {
    QMessageBox* b = Box(w);
    // The mnemonic marks are removed, so the translated texts compare without '&'.
    for (auto sb : {QMessageBox::Yes, QMessageBox::No}) buttons << b->button(sb)->text().remove('&');
    EXPECT_EQ(b->defaultButton(), b->button(QMessageBox::No));
    EXPECT_EQ(b->windowTitle(), "Attenzione");
    QTest::keyClick(b, Qt::Key_Return);
  });
  // Return picks the default button, which here is No, so PopYes is false.
  EXPECT_FALSE(PopYes(POPMSG("Annullo le modifiche?", 5)));
  EXPECT_EQ(buttons, (QStringList{"Sì", "No"}));
}

TEST_F(QtBoxTest, SemicolonsBreakLines) {
  QString shown;
  testing::WhenModal([&](QWidget* w) {
    shown = Box(w)->text();
    Box(w)->button(QMessageBox::Ok)->click();
  });
  POPMSG("Impossibile trovare il file;;TORV.DBF", 1);
  // Each ';' becomes a line break, so two in a row leave an empty line between the parts.
  EXPECT_EQ(shown, "Impossibile trovare il file\n\nTORV.DBF");
}

// The box over its disabled owner: itself enabled (a disabled window is drawn
// greyed and drops every key before the box could refuse it), on top of the
// owner, and still there after Esc, Alt+F4 and a close request sent through
// its window as the window system sends them.
void ExpectLiveAndUnclosable(QDialog* box, const QWidget& owner) {
  EXPECT_FALSE(owner.isEnabled());
  EXPECT_TRUE(box->isEnabled());
  for (const QLabel* l : box->findChildren<QLabel*>()) EXPECT_TRUE(l->isEnabled());
  // The box's native window must exist and be transient for the owner's window, which keeps the
  // box above the owner.
  QWindow* window = box->windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->transientParent(), owner.windowHandle());

  // The ways a user or the window system tries to close a box. The close request must be refused
  // by the window itself, so close() returns false.
  const std::pair<const char*, std::function<void()>> attempts[] = {
      {"Esc", [window] { QTest::keyClick(window, Qt::Key_Escape); }},
      {"Alt+F4", [window] { QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier); }},
      {"close request", [window] { EXPECT_FALSE(window->close()); }},
  };
  for (const auto& [what, attempt] : attempts) {
    SCOPED_TRACE(what);
    attempt();
    // Lets queued events run, so a close that was only posted would have taken effect before the
    // visibility check.
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
  }
}

TEST_F(QtBoxTest, EmptyWaitBoxIsSmallAndOnlyEndCloses) {
  QWidget owner;
  // The active window is the one the box takes as its owner and disables while it shows.
  testing::ShowActive(&owner);
  PopMsgArgs a;
  a.text = "";
  POPMSG(a);
  ASSERT_NE(ui.waitBox(), nullptr);
  QDialog* box = ui.waitBox()->dialog();
  // An empty text gives a box of fixed size: 210 pixels wide and six lines of the box font high.
  EXPECT_EQ(box->width(), 210);
  EXPECT_EQ(box->height(), 6 * QFontMetrics(TMsgBox::BoxFont()).height());
  EXPECT_EQ(box->windowTitle(), "Attendere");
  ExpectLiveAndUnclosable(box, owner);

  // Closing the wait box enables again the owner it had disabled.
  POPMSG();
  EXPECT_EQ(ui.waitBox(), nullptr);
  EXPECT_TRUE(owner.isEnabled());
}

// An owner its caller disabled before (the main window during the table
// check): the boxes over it stay usable, and closing the wait box leaves the
// window to its caller.
TEST_F(QtBoxTest, OwnerDisabledByTheCallerStaysDisabled) {
  QWidget owner;
  testing::ShowActive(&owner);
  owner.setEnabled(false);
  // The box is expected to take the active window as its parent, so the check below needs this
  // window to be the active one.
  ASSERT_EQ(QApplication::activeWindow(), &owner);

  const QWidget* parent = nullptr;
  bool boxEnabled = false;
  testing::WhenModal([&](QWidget* w) {
    parent = w->parentWidget();
    boxEnabled = w->isEnabled();
    // A plain close is enough here; the test only records the box's parent and whether the box was
    // enabled.
    w->close();
  });
  POPMSG("Impossibile aprire il file PRATICHE.DBF.", 1);
  EXPECT_EQ(parent, &owner);
  EXPECT_TRUE(boxEnabled);
  // The box does not enable an owner that it found already disabled.
  EXPECT_FALSE(owner.isEnabled());

  testing::ShowActive(&owner);  // the closed box took the activation with it
  ASSERT_EQ(QApplication::activeWindow(), &owner);
  POPWAIT("Verifica archivi in corso...");
  ASSERT_NE(ui.waitBox(), nullptr);
  ExpectLiveAndUnclosable(ui.waitBox()->dialog(), owner);
  POPMSG();
  // Ending the wait box leaves the owner as its caller set it, still disabled.
  EXPECT_FALSE(owner.isEnabled());
}

TEST_F(QtBoxTest, UpdateRefitsTheWidthOnly) {
  POPWAIT("Elaborazione in corso...");
  TMsgBox* box = ui.waitBox();
  const QSize first = box->dialog()->size();
  // A second POPWAIT while a box is open changes nothing, so the first text stays.
  POPWAIT("Un altro testo, che non si vede");
  EXPECT_EQ(box->label()->text(), "Elaborazione in corso...");

  const QString longer = "Riorganizzazione degli archivi in corso, attendere prego...";
  POPUPDATE(longer.toStdString());
  EXPECT_EQ(box->label()->text(), longer);
  // POPUPDATE refits the width to the longer text plus a fixed 108 pixels and keeps the height.
  EXPECT_EQ(box->dialog()->width(), TMsgBox::MaxWidth(longer, box->label()->font()) + 108);
  EXPECT_GT(box->dialog()->width(), first.width());
  EXPECT_EQ(box->dialog()->height(), first.height());
}

TEST_F(QtBoxTest, ProgressBarFollowsThePosition) {
  PopMsgArgs a;
  a.text = "Indicizzazione...";
  a.rangeLow = 0;
  a.rangeHigh = 10;
  POPMSG(a);
  QProgressBar* bar = ui.waitBox()->bar();
  ASSERT_NE(bar, nullptr);
  const QDialog* box = ui.waitBox()->dialog();
  // The bar's geometry is derived from the box's own size, so the check holds whatever width the
  // text gave the box.
  EXPECT_EQ(bar->geometry(), QRect(15, box->height() - 73, box->width() - 45, 20));
  // A later POPMSG with a position moves the same bar object. It does not build a new box.
  a.position = 4;
  POPMSG(a);
  EXPECT_EQ(bar->value(), 4);
}

TEST_F(QtBoxTest, PrintBoxCountsPagesAndCannotBeCancelled) {
  QWidget owner;
  testing::ShowActive(&owner);
  PopMsgArgs open;
  open.printBox = true;
  POPMSG(open);
  TMsgBox* box = ui.waitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->dialog()->windowTitle(), "Attendere");
  PopMsgArgs next;
  // Each nextPage call counts one more page, shown as the label's number: 1, then 2.
  next.nextPage = true;
  POPMSG(next);
  EXPECT_EQ(box->label()->text(), "1");
  POPMSG(next);
  EXPECT_EQ(box->label()->text(), "2");
  // The button named id201 stays hidden in a print box opened this way, so its page count offers
  // no way to cancel.
  EXPECT_FALSE(box->dialog()->findChild<QPushButton*>("id201")->isVisible());
  ExpectLiveAndUnclosable(box->dialog(), owner);
  POPMSG();
  EXPECT_TRUE(owner.isEnabled());
}

TEST_F(QtBoxTest, APrintOutsProgressBoxNamesTheDocumentAndItsAnnullaWorks) {
  QWidget owner;
  testing::ShowActive(&owner);
  OpenPrintProgress("Stampa parcella");
  TMsgBox* box = ui.waitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->dialog()->windowTitle(), "Stampa parcella");
  // PrintProgressPage returns whether cancelling was asked for. It is false before any click.
  EXPECT_FALSE(PrintProgressPage(1));
  EXPECT_EQ(box->label()->text(), "1");
  EXPECT_FALSE(owner.isEnabled());
  ExpectLiveAndUnclosable(box->dialog(), owner);
  auto* cancel = box->dialog()->findChild<QPushButton*>("id201");
  ASSERT_TRUE(cancel->isVisible());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(box->dialog()->isVisible());  // only the print-out ends it
  // The click is remembered and reported at the next page, as true, and the print-out itself must
  // then stop.
  EXPECT_TRUE(PrintProgressPage(2));
  POPMSG();
  EXPECT_TRUE(owner.isEnabled());
}

}  // namespace
}  // namespace torv::toolkit
