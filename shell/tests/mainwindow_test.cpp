// The main window as the user meets it: title, menus with their message
// texts, the button bar and the message bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "data/createdb.h"
#include "data/tests/data_fixture.h"
#include "data/workarea.h"
#include "shell/mainwindow.h"
#include "storage/table.h"
#include "toolkit/dialog.h"
#include "toolkit/testing/gui_test_util.h"
#include "toolkit/wbrowse.h"
#include "util/date.h"

namespace torv::shell {
namespace {

// One menu row as the user should see it, with the popup title repeated on every row so that an
// item placed in the wrong popup fails its own row.
struct ExpectedItem {
  const char* popup;
  const char* text;    // nullptr: a separator
  const char* status;  // message-bar text while the item is highlighted
};

// An independent copy of the expected menu, compared row by row with MenuItems: index i here must
// match the i-th action found, so the order across popups matters. It has 15 rows, 4 of them
// separators.
const ExpectedItem kExpectedMenu[] = {
    {"Modifica", "Pratiche...", "Gestione pratiche, scadenze e parcelle"},
    {"Modifica", "Schede anagrafiche...", "Gestione schede anagrafiche"},
    {"Modifica", nullptr, nullptr},
    {"Modifica", "Prestazioni...", "Gestione prestazioni"},
    {"Modifica", "Procedure...", "Gestione procedure"},
    {"Modifica", nullptr, nullptr},
    {"Modifica", "Parametri...", "Gestione parametri"},
    {"Visualizza", "Agenda...", "Consultazione agenda"},
    {"Servizio", "Manutenzione archivi", "Compatta gli archivi e ricostruisce gli indici"},
    {"Servizio", nullptr, nullptr},
    {"Servizio", "Imposta stampante...", "Seleziona la stampante"},
    {"Servizio", nullptr, nullptr},
    {"Servizio", "Salvataggio dati...", "Salva tutti gli archivi"},
    {"Servizio", "Ripristino dati...", "Ricarica tutti gli archivi"},
    {"?", "Informazioni", "Visualizza informazioni sul programma"},
};

// Pairs an action with the popup that holds it, because a test must open that popup from the bar
// before it can highlight or click the action.
struct ActualItem {
  QMenu* popup;
  QAction* action;
};

// Flattens the menu bar in bar order, then item order, with separators kept as actions, which is
// the same layout kExpectedMenu uses. Every bar entry here comes from addMenu, so each one has a
// popup.
std::vector<ActualItem> MenuItems(MainWindow& w) {
  std::vector<ActualItem> items;
  for (QAction* top : w.menuBar()->actions()) {
    for (QAction* a : top->menu()->actions()) items.push_back({top->menu(), a});
  }
  return items;
}

TEST(MainWindowTest, TitleAndIcon) {
  MainWindow w;
  EXPECT_EQ(w.windowTitle(), "TORV");
  ASSERT_FALSE(w.windowIcon().isNull());
  // The window icon resource must offer a 32×32 picture, the size the icon is shown at.
  EXPECT_TRUE(w.windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(MainWindowTest, ClosingAsksNothing) {
  MainWindow w;
  w.show();
  // close() returns true and no modal dialog is left open, so closing asks the user nothing.
  EXPECT_TRUE(w.close());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MainWindowTest, MenuHasEveryItemInOrderWithoutShortcutsOrChecks) {
  MainWindow w;
  QStringList popups;
  for (QAction* top : w.menuBar()->actions()) popups << top->text();
  EXPECT_EQ(popups, QStringList({"Modifica", "Visualizza", "Servizio", "?"}));

  const std::vector<ActualItem> items = MenuItems(w);
  // The size is asserted before the loop, so indexing kExpectedMenu with the item index cannot run
  // past either list.
  ASSERT_EQ(items.size(), std::size(kExpectedMenu));
  for (size_t i = 0; i < items.size(); ++i) {
    const ExpectedItem& want = kExpectedMenu[i];
    QAction* a = items[i].action;
    SCOPED_TRACE(want.text ? want.text : "separator");
    EXPECT_EQ(items[i].popup->title(), want.popup);
    // A separator is checked only for being a separator; it has no text or message to compare.
    EXPECT_EQ(a->isSeparator(), want.text == nullptr);
    if (want.text == nullptr) continue;
    EXPECT_EQ(a->text(), QString::fromUtf8(want.text));
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(want.status));
    // The window's table sets no shortcut, check mark or greying condition, so every item must
    // show none of them.
    EXPECT_TRUE(a->shortcut().isEmpty());
    EXPECT_FALSE(a->isCheckable());
    EXPECT_TRUE(a->isEnabled());
  }
}

// Highlighting an item in an open popup puts its text in the message bar;
// moving off it brings back the empty default text.
TEST(MainWindowTest, HighlightedItemShowsItsMessageText) {
  MainWindow w;
  w.show();
  // The status bar's default text is empty, and the test checks that each highlight later returns
  // to it.
  EXPECT_EQ(w.statusBar()->currentMessage(), "");
  for (const ActualItem& item : MenuItems(w)) {
    if (item.action->isSeparator()) continue;
    SCOPED_TRACE(item.action->text().toStdString());
    // Highlighting the popup's entry in the bar opens the popup. The popup's active action then
    // sends its status tip to the window's status bar, and clearing the active action sends an
    // empty one.
    w.menuBar()->setActiveAction(item.popup->menuAction());  // opens it from the bar
    ASSERT_TRUE(item.popup->isVisible());
    item.popup->setActiveAction(item.action);
    EXPECT_EQ(w.statusBar()->currentMessage(), item.action->statusTip());
    item.popup->setActiveAction(nullptr);
    EXPECT_EQ(w.statusBar()->currentMessage(), "");
    // The popup is hidden and the bar cleared, so the next item opens its popup afresh even when
    // it is in the same popup.
    item.popup->hide();
    w.menuBar()->setActiveAction(nullptr);
  }
}

TEST(MainWindowTest, ButtonBarHasThreeButtonsWithAGapBeforeAgenda) {
  struct ExpectedButton {
    const char* caption;
    const char* tooltip;
  };
  const ExpectedButton kExpected[] = {
      {"Pratiche", "Pratiche"}, {"Schede", "Schede anagrafiche"}, {"Agenda", "Agenda"}};

  MainWindow w;
  w.show();
  auto* bar = w.findChild<QToolBar*>("buttonbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(w.toolBarArea(bar), Qt::TopToolBarArea);
  EXPECT_FALSE(bar->isMovable());

  // Only QToolButton widgets are kept. The gap before Agenda is a plain QWidget, so qobject_cast
  // skips it and exactly the three buttons remain.
  std::vector<QToolButton*> buttons;
  for (QAction* a : bar->actions()) {
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) buttons.push_back(b);
  }
  ASSERT_EQ(buttons.size(), std::size(kExpected));
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(kExpected[i].caption);
    QToolButton* b = buttons[i];
    EXPECT_EQ(b->text(), kExpected[i].caption);
    EXPECT_EQ(b->toolTip(), kExpected[i].tooltip);
    // 55×60 comes from the fixed button size; the picture is 32×32 above the caption.
    EXPECT_EQ(b->size(), QSize(55, 60));
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);  // picture above caption
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->iconSize(), QSize(32, 32));
  }
  // Pratiche and Schede touch; Agenda starts a new group.
  const int firstGap = buttons[1]->x() - (buttons[0]->x() + buttons[0]->width());
  // For example, buttons at x 0 and 55 with width 55 give firstGap 0. Agenda follows an 8-pixel
  // gap widget, so it sits at least 8 further on, and secondGap exceeds firstGap + 4.
  const int secondGap = buttons[2]->x() - (buttons[1]->x() + buttons[1]->width());
  EXPECT_GT(secondGap, firstGap + 4);
}

TEST(MainWindowTest, MessageBarShowsLockKeysDateAndClockAtTheRight) {
  MainWindow w;
  // The fixed size gives the bar room to lay out its permanent widgets, so the half-width check
  // below is meaningful.
  w.resize(800, 600);
  w.show();
  const QStringList names = {"num", "caps", "date", "clock"};
  // Starting at 0, every label must lie strictly right of the one before: num, caps, date, clock,
  // left to right.
  int lastX = 0;
  for (const QString& name : names) {
    auto* label = w.statusBar()->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name.toStdString();
    EXPECT_TRUE(label->isVisible());
    EXPECT_GT(label->x(), lastX) << name.toStdString();
    lastX = label->x();
  }
  // The last label starting past half the width shows that the indicators sit at the right end of
  // the bar.
  EXPECT_GT(lastX, w.width() / 2);
  EXPECT_EQ(w.statusBar()->findChild<QLabel*>("num")->text(), "Num");
  EXPECT_EQ(w.statusBar()->findChild<QLabel*>("caps")->text(), "Caps");

  // Read the date around the clock so that a run across midnight still passes.
  const QString before = QString::fromStdString(Date::Today().ToText());
  // Called directly between the two date reads, so the label holds a date taken while the test's
  // own reads were made.
  w.RefreshIndicators();
  const QString after = QString::fromStdString(Date::Today().ToText());
  const QString shown = w.statusBar()->findChild<QLabel*>("date")->text();
  EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
  // Date as two digits, slash, two digits, slash, two digits, and clock as HH:mm:ss, matching the
  // placeholders the labels start with.
  EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d\\d$").match(shown).hasMatch());
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                  .match(w.statusBar()->findChild<QLabel*>("clock")->text())
                  .hasMatch());
}

// The menu items, clicked in their popups, open their screens as modal
// dialogs over the main window, in a data folder the start-up check made.
class MainWindowMenuTest : public data::testing::DataFolderTest {
 protected:
  // Each test gets a fresh data folder with tables made by the start-up check, plus a TORV.CFG
  // with CFG_FAT 7 and CFG_IVA 22. The Parametri case expects those values as "7" and "22 %".
  // Clearing the scripted UI keeps set-up events out of the final empty check.
  void SetUp() override {
    DataFolderTest::SetUp();
    ASSERT_TRUE(data::AGGIORNADATABASE());
    std::ofstream("TORV.CFG", std::ios::binary) << "[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N22\r\n";
    ui_.Clear();
  }
};

// Texts of every QLabel under the widget, used to find the year line of the About box wherever it
// sits.
QStringList Labels(QWidget* w) {
  QStringList texts;
  for (auto* l : w->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

TEST_F(MainWindowMenuTest, ItemsOpenTheirScreensOverTheWindow) {
  using toolkit::TDialog;
  // Escape closes a dialog without confirming; it suits screens whose contents are not checked
  // here.
  const auto escape = [](TDialog* d) { QTest::keyClick(d, Qt::Key_Escape); };
  struct Case {
    const char* item;
    const char* dialog;  // the template it is built from
    const char* title;
    std::function<void(TDialog*)> checkAndClose;
  };
  const Case cases[] = {
      {"Informazioni", "INFOS", "Informazioni su TORV",
       [](TDialog* d) {
         EXPECT_EQ(d->ControlAs<QLabel>(102)->text(), "TORV");
         EXPECT_EQ(d->ControlAs<QLabel>(103)->text(), "Versione: 1.11");
         // Exactly one label may contain the year; the joined texts are printed when that fails.
         EXPECT_EQ(Labels(d).filter("2026").size(), 1) << Labels(d).join("|").toStdString();
         QTest::mouseClick(d->Button(201), Qt::LeftButton);  // "&Chiudi"
       }},
      {"Parametri...", "PARAMETRI", "Parametri",
       [escape](TDialog* d) {
         EXPECT_EQ(d->Get(101)->text(), "7");
         EXPECT_EQ(d->Get(102)->text(), "22 %");
         escape(d);
       }},
      {"Procedure...", "PROCEDURE", "Procedure",
       [escape](TDialog* d) {
         auto* b = d->findChild<toolkit::TWBrowse*>();
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->aHeaders, QStringList{"PROCEDURE"});
         escape(d);
       }},
      {"Prestazioni...", "PRESTAZIONI", "Prestazioni", escape},
      {"Pratiche...", "PRATICHE", "Pratiche", escape},
      {"Agenda...", "AGENDA", "Agenda",
       [](TDialog* d) {
         auto* b = d->findChild<toolkit::TWBrowse*>();
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->aHeaders, (QStringList{"DATA", "ORA", "INCOMBENTE"}));
         QTest::mouseClick(d->Button(201), Qt::LeftButton);  // "&Chiudi"
       }},
      {"Schede anagrafiche...", "SCHEDE", "Schede anagrafiche", escape},
  };
  MainWindow w;
  // The window must be shown and active before its menu bar can open popups and receive clicks.
  torv::testing::ShowActive(&w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QMenu* popup = nullptr;
    QAction* action = nullptr;
    for (const ActualItem& i : MenuItems(w)) {
      // Finds the action by its text; separators have empty text and never match.
      if (i.action->text() == c.item) std::tie(popup, action) = std::make_pair(i.popup, i.action);
    }
    ASSERT_NE(action, nullptr);
    w.menuBar()->setActiveAction(popup->menuAction());
    ASSERT_TRUE(popup->isVisible());
    bool opened = false;
    // Registered before the click, the callback runs once the screen's modal dialog appears, while
    // the click is still blocked inside the dialog's event loop.
    torv::testing::WhenModal([&](QWidget* m) {
      opened = true;
      auto* d = qobject_cast<TDialog*>(m);
      if (!d) {
        ADD_FAILURE() << "not a dialog of the program: " << m->windowTitle().toStdString();
        m->close();
        return;
      }
      EXPECT_EQ(d->objectName(), c.dialog);
      EXPECT_EQ(d->windowTitle(), c.title);
      EXPECT_EQ(d->parentWidget(), &w);
      EXPECT_TRUE(d->isModal());
      c.checkAndClose(d);
      // When a check fails before its close step, the dialog is rejected so the click can return
      // and the next case runs.
      if (d->isVisible()) d->reject();  // a failed check must not hang the run
    });
    // Clicks the centre of the item's rectangle inside the open popup, the way a user picks it.
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, popup->actionGeometry(action).center());
    EXPECT_TRUE(opened);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // No work area may stay in use once a screen has closed, meaning it closed every table it
    // opened.
    EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{}) << "the screen closed its tables";
  }
  // The scripted UI recorded nothing, so no screen showed a message or asked a question.
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(MainWindowMenuTest, TheAgendaButtonOpensTheAgenda) {
  MainWindow w;
  torv::testing::ShowActive(&w);
  QToolButton* agenda = nullptr;
  // Finds the Agenda button by its caption among the buttons of the bar.
  for (auto* b : w.findChild<QToolBar*>("buttonbar")->findChildren<QToolButton*>())
    if (b->text() == "Agenda") agenda = b;
  ASSERT_NE(agenda, nullptr);
  QString title;
  torv::testing::WhenModal([&](QWidget* m) {
    title = m->windowTitle();
    QTest::keyClick(m, Qt::Key_Escape);
  });
  QTest::mouseClick(agenda, Qt::LeftButton);
  EXPECT_EQ(title, "Agenda");
  EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{});
}

// "Salvataggio dati..." and "Ripristino dati...", clicked in their popup:
// the archive the user names holds the tables, and the restore brings back
// what it held.
TEST_F(MainWindowMenuTest, BackupAndRestoreFromTheServiceMenu) {
  MainWindow w;
  torv::testing::ShowActive(&w);
  // Opens the popup holding the named item and clicks it; a name that is not found clicks nothing.
  auto click = [&](const QString& item) {
    for (const ActualItem& i : MenuItems(w)) {
      if (i.action->text() != item) continue;
      w.menuBar()->setActiveAction(i.popup->menuAction());
      QTest::mouseClick(i.popup, Qt::LeftButton, Qt::NoModifier, i.popup->actionGeometry(i.action).center());
    }
  };
  const std::string parties = (dir_ / "SCHEDE.DBF").string();
  // Opens the table afresh on each call, so the count reflects what is on disk at that moment.
  const auto count = [&] { return storage::Table::Open(parties, storage::ShareMode::kShared, true)->RecordCount(); };
  // Scripts the answer of the file dialog; the backup writes copia.zip from the name given.
  ui_.AnswerFile((dir_ / "copia").string());
  click("Salvataggio dati...");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "copia.zip"));
  {
    auto t = storage::Table::Open(parties, storage::ShareMode::kShared, false);
    t->Append();
  }
  // The freshly made table is empty, so one Append gives a count of 1.
  ASSERT_EQ(count(), 1u);
  // The restore first asks for confirmation, answered OK here, and then asks for the archive to
  // read.
  ui_.Answer(kAnswerOk);
  ui_.AnswerFile((dir_ / "copia.zip").string());
  click("Ripristino dati...");
  // Back to 0 records, the count the archive held when it was made.
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{"Salvataggio completato.",
                                                      "Spegnere tutti i terminali.\n\nContinuo l'operazione?",
                                                      "Ripristino completato."}));
}

}  // namespace
}  // namespace torv::shell
