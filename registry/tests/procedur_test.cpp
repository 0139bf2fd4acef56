// The procedures screens over real tables in a scratch data folder, driven
// through their dialogs with real key events.
#include "registry/procedur.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <tuple>

#include "data/createdb.h"
#include "data/tests/data_fixture.h"
#include "registry/lib.h"
#include "shell/actions.h"
#include "toolkit/dialog.h"
#include "toolkit/testing/gui_test_util.h"
#include "toolkit/wbrowse.h"
#include "util/text.h"

namespace torv::registry::procedur {
namespace {

using data::ScopedTable;
using toolkit::TDialog;

// One step as stored: activity, days, time.
using Step = std::tuple<std::string, int, std::string>;

TDialog* AsDialog(QWidget* w) {
  auto* d = qobject_cast<TDialog*>(w);
  EXPECT_NE(d, nullptr);
  return d;
}

void Type(QWidget* field, const char* keys) {
  torv::testing::FocusOn(field);
  QTest::keyClicks(field, keys);
}

class ProceduresTest : public data::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ASSERT_TRUE(data::AGGIORNADATABASE());
    ui_.Clear();
  }

  // Appends a record to a table opened with all its index files.
  static void Append(const std::string& table, const std::vector<std::pair<std::string, Value>>& fields) {
    std::vector<std::string> tags;
    for (const data::TagDef& t : data::FindTable(table)->tags) tags.push_back(t.name);
    ScopedTable t(table, tags);
    t.Select();
    data::DBAPP();
    for (const auto& [name, value] : fields) t->Put(name, value);
    data::DBCOMMIT();
    data::DBUNLOCK();
  }
  static std::string Code(int n) { return PadLeft(std::to_string(n), 10); }
  static void AddProcedure(const std::string& name, int code) {
    Append("PRODES", {{"DESCRIZIO", name}, {"CODICE", Code(code)}});
  }
  static void AddStep(int code, const std::string& activity, int days, const std::string& time = "") {
    Append("PROPRE", {{"PROCEDURA", Code(code)}, {"INCOMBENTE", activity}, {"GIORNI", Number{double(days), 4, 0}},
                      {"ORA", time}});
  }

  // The live steps of procedure `code`, in index order.
  static std::vector<Step> Steps(int code) { return Steps(Code(code)); }
  static std::vector<Step> Steps(const std::string& code) {
    std::vector<Step> out;
    ScopedTable t("PROPRE", {"PROPRE"});
    t->SetScope(code, code);
    for (t->GoTop(); !t->Eof(); t->Skip(1)) {
      out.emplace_back(TrimRight(t->GetText("INCOMBENTE")), int(std::get<Number>(t->Get("GIORNI")).value),
                       t->GetText("ORA"));
    }
    return out;
  }
  // The live procedures as name and code, in name order.
  static std::vector<std::pair<std::string, std::string>> Procedures() {
    std::vector<std::pair<std::string, std::string>> out;
    ScopedTable t("PRODES", {"PRODES"});
    for (t->GoTop(); !t->Eof(); t->Skip(1)) out.emplace_back(TrimRight(t->GetText("DESCRIZIO")), t->GetText("CODICE"));
    return out;
  }
  // Records in the file, deleted ones included.
  static uint32_t RecordCount(const std::string& table) {
    ScopedTable t(table, {});
    return t->table().RecordCount();
  }

  // Runs the step editor as the steps screen does: PRODES on procedure
  // `code`, PROPRE scoped to it and selected, on its first step.
  void RunEditor(int code, bool add, const std::function<void(TDialog*)>& act) {
    ScopedTable procedures("PRODES", {"PRODES"});
    procedures.Select();
    for (procedures->GoTop(); !procedures->Eof() && procedures->GetText("CODICE") != Code(code);) procedures->Skip(1);
    ScopedTable steps("PROPRE", {"PROPRE"});
    steps.Select();
    steps->SetScope(Code(code), Code(code));
    steps->GoTop();
    torv::testing::WhenModal([&](QWidget* w) { act(AsDialog(w)); });
    PRESTAZ(add);
  }
  static QComboBox* Activity(TDialog* d) { return d->ControlAs<QComboBox>(101); }
  static toolkit::TWBrowse* Browse(TDialog* d) { return d->findChild<toolkit::TWBrowse*>(); }
  // The text of `field` of the browse's current record; "" at end of file.
  static std::string Current(TDialog* d, const char* field) {
    data::WorkArea& w = Browse(d)->workArea();
    return w.Eof() ? std::string() : TrimRight(w.GetText(field));
  }
  static std::vector<bool> Enabled(TDialog* d, std::initializer_list<int> ids) {
    std::vector<bool> out;
    for (int id : ids) out.push_back(d->Button(id)->isEnabled());
    return out;
  }
  // Opens the procedures screen and hands it to `act`.
  static void OnScreen(const std::function<void(TDialog*)>& act) {
    torv::testing::WhenModal([&](QWidget* w) { act(AsDialog(w)); });
    PROCEDURE_();
  }
  // Clicks button `id` of `screen` and hands the modal dialog it opens
  // (a screen, an editor or the in-place cell editor) to `act`.
  static void Open(TDialog* screen, int id, const std::function<void(TDialog*)>& act) {
    torv::testing::WhenModal([&](QWidget* w) { act(AsDialog(w)); }, screen);
    screen->Button(id)->click();
  }
  // The field of the in-place cell editor.
  static toolkit::TGet* CellField(TDialog* popup) { return popup->Get(101); }
};

TEST_F(ProceduresTest, StepTimeIsCheckedAndStored) {
  struct Case {
    const char* typed;  // keys typed into the time field; nullptr: untouched
    bool accepted;
    std::string stored;
  };
  const Case cases[] = {
      {nullptr, true, "     "}, {"0930", true, "09:30"}, {"2359", true, "23:59"},
      {"2400", false, ""},      {"1260", false, ""},     {"9", false, ""},
  };
  AddProcedure("Sfratto", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(untouched)");
    ui_.Clear();
    ui_.Answer(kAnswerYes);  // "Annullo le modifiche?" after a refusal
    RunEditor(1, true, [&](TDialog* d) {
      EXPECT_EQ(d->windowTitle(), "Aggiungi");
      EXPECT_EQ(d->Get(103)->text(), "  :  ");
      Type(Activity(d)->lineEdit(), "Udienza");
      if (c.typed) Type(d->Get(103), c.typed);
      d->Button(201)->click();
      if (d->isVisible()) {
        EXPECT_TRUE(d->Get(103)->hasFocus());
        QTest::keyClick(d, Qt::Key_Escape);
      }
    });
    if (c.accepted) {
      EXPECT_TRUE(ui_.Messages().empty());
      ASSERT_FALSE(Steps(1).empty());
      EXPECT_EQ(Steps(1).back(), Step("Udienza", 0, c.stored));
    } else {
      EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{"Campo non valido.", "Annullo le modifiche?"}));
    }
  }
  EXPECT_EQ(Steps(1).size(), 3u);
}

TEST_F(ProceduresTest, ActivityComesFromTheCatalogueOrIsTypedFreely) {
  Append("PRESTAZ", {{"DESCRIZIO", "Citazione"}});
  Append("PRESTAZ", {{"DESCRIZIO", "Atto di precetto"}});
  AddProcedure("Sfratto", 1);
  AddStep(1, "Notifica a mani", 20, "10:00");

  // A new step: an empty activity at the top, then the catalogue; an empty
  // activity is refused first.
  RunEditor(1, true, [&](TDialog* d) {
    QComboBox* combo = Activity(d);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "");
    EXPECT_EQ(combo->itemText(1), "Atto di precetto");
    EXPECT_EQ(combo->currentIndex(), 0);
    d->Button(201)->click();
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Campo non valido."});
    combo->setCurrentIndex(2);
    Type(d->Get(102), "15");
    d->Button(201)->click();
  });
  // A change: a text no longer in the catalogue is offered at the top; a
  // freely typed one is kept as typed.
  RunEditor(1, false, [&](TDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Modifica");
    QComboBox* combo = Activity(d);
    EXPECT_EQ(combo->itemText(0), "Notifica a mani");
    EXPECT_EQ(combo->currentText(), "Notifica a mani");
    EXPECT_EQ(d->Get(102)->text(), "20");
    EXPECT_EQ(d->Get(103)->text(), "10:00");
    combo->lineEdit()->selectAll();
    Type(combo->lineEdit(), "Memoria difensiva");
    d->Button(201)->click();
  });
  EXPECT_EQ(Steps(1), (std::vector<Step>{{"Memoria difensiva", 20, "10:00"}, {"Citazione", 15, "     "}}));
}

// The activity's text field takes 45 characters, typed or pasted, and the
// step is written with exactly those.
TEST_F(ProceduresTest, ActivityStopsAtItsFieldWidth) {
  const QString longer = "Deposito della comparsa conclusionale e delle memorie di replica";
  AddProcedure("Appello", 1);
  for (bool paste : {false, true}) {
    SCOPED_TRACE(paste ? "pasted" : "typed");
    RunEditor(1, true, [&](TDialog* d) {
      QLineEdit* text = Activity(d)->lineEdit();
      if (paste) {
        QApplication::clipboard()->setText(longer);
        torv::testing::FocusOn(text);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
      } else {
        Type(text, longer.toLatin1().constData());
      }
      EXPECT_EQ(text->text(), longer.left(45));
      d->Button(201)->click();
    });
    ASSERT_FALSE(Steps(1).empty());
    EXPECT_EQ(std::get<0>(Steps(1).back()), longer.left(45).toStdString());
  }
  EXPECT_EQ(Steps(1).size(), 2u);
}

TEST_F(ProceduresTest, DeletingAProcedureDeletesExactlyItsSteps) {
  AddProcedure("Decreto ingiuntivo", 1);
  AddProcedure("Sfratto", 2);
  AddStep(1, "Deposito", 0);
  AddStep(2, "Citazione", 10);
  AddStep(1, "Notifica", 40);
  for (int answer : {kAnswerCancel, kAnswerOk}) {
    ui_.Answer(answer);
    ScopedTable procedures("PRODES", {"PRODES"});
    procedures.Select();
    procedures->GoTop();  // "Decreto ingiuntivo"
    ELIMINA(Code(1));
    EXPECT_EQ(data::WorkAreas::Get().selected(), procedures->number());
  }
  EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{{"Sfratto", Code(2)}}));
  EXPECT_TRUE(Steps(1).empty());
  EXPECT_EQ(Steps(2), (std::vector<Step>{{"Citazione", 10, "     "}}));
}

TEST_F(ProceduresTest, AddedNameEscapedUnchangedLeavesNoRecord) {
  OnScreen([&](TDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Procedure");
    EXPECT_EQ(Enabled(d, {202, 203, 204, 205}), (std::vector<bool>{true, false, false, false}));
    Open(d, 202, [&](TDialog* popup) {
      EXPECT_EQ(TrimRight(CellField(popup)->text().toStdString()), "");
      // Meanwhile the blank record is there, first in the list.
      EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{{"", std::string(10, ' ')}}));
      QTest::keyClick(CellField(popup), Qt::Key_Escape);
    });
    EXPECT_EQ(Enabled(d, {202, 203, 204, 205}), (std::vector<bool>{true, false, false, false}));
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_TRUE(Procedures().empty());
}

TEST_F(ProceduresTest, AddedNamesAreNumberedAndSortedByName) {
  AddProcedure("Sfratto", 7);
  OnScreen([&](TDialog* d) {
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Sfratto");
    Open(d, 202, [&](TDialog* popup) {
      QTest::keyClick(CellField(popup), Qt::Key_Return);  // an empty name is refused
      EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Campo non valido."});
      EXPECT_TRUE(popup->isVisible());
      QTest::keyClicks(CellField(popup), "Decreto ingiuntivo");
      QTest::keyClick(CellField(popup), Qt::Key_Return);
    });
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Decreto ingiuntivo");
    EXPECT_EQ(Enabled(d, {203, 204, 205}), (std::vector<bool>{true, true, true}));
    Open(d, 202, [&](TDialog* popup) {
      QTest::keyClicks(CellField(popup), "Appello");
      QTest::mouseClick(popup->Button(102), Qt::LeftButton);  // the "Conferma" button
    });
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{
                              {"Appello", Code(9)}, {"Decreto ingiuntivo", Code(8)}, {"Sfratto", Code(7)}}));
}

TEST_F(ProceduresTest, RenamingWritesOnlyAChangedName) {
  // While the name is edited another workstation deletes the procedure: a
  // confirmed change brings it back, an unchanged name writes nothing.
  struct Case {
    const char* typed;  // replaces the name; nullptr leaves it
    bool live;
  };
  for (const Case c : {Case{nullptr, false}, Case{"Sfratto per morosita", true}}) {
    SCOPED_TRACE(c.typed ? c.typed : "(unchanged)");
    AddProcedure("Sfratto", 1);
    OnScreen([&](TDialog* d) {
      Open(d, 203, [&](TDialog* popup) {
        EXPECT_EQ(TrimRight(CellField(popup)->text().toStdString()), "Sfratto");
        {
          ScopedTable other("PRODES", {"PRODES"});
          other.Select();
          data::DBDEL();
        }
        if (c.typed) {
          CellField(popup)->selectAll();
          QTest::keyClicks(CellField(popup), c.typed);
        }
        QTest::keyClick(CellField(popup), Qt::Key_Return);
      });
      QTest::keyClick(Browse(d), Qt::Key_Escape);
    });
    const auto expected = c.live ? std::vector<std::pair<std::string, std::string>>{{c.typed, Code(1)}}
                                 : std::vector<std::pair<std::string, std::string>>{};
    EXPECT_EQ(Procedures(), expected);
    // Start the next case from an empty table.
    ScopedTable t("PRODES", {"PRODES"});
    t.Select();
    for (t->GoTop(); !t->Eof();) data::DBDEL();
  }
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(ProceduresTest, StepsScreenListsStepsInTheOrderAdded) {
  AddProcedure("  Decreto ingiuntivo  ", 1);
  AddProcedure("Sfratto", 2);
  AddStep(1, "Deposito ricorso", 0);
  const int days[] = {30, 5, 10};
  OnScreen([&](TDialog* d) {
    QTest::keyClick(Browse(d), Qt::Key_Down);  // "Sfratto": no steps yet
    Open(d, 205, [&](TDialog* steps) {
      EXPECT_EQ(steps->windowTitle(), "Prestazioni - Sfratto");
      EXPECT_EQ(Enabled(steps, {202, 203, 204}), (std::vector<bool>{true, false, false}));
      for (int n : days) {
        Open(steps, 202, [&](TDialog* editor) {
          Type(Activity(editor)->lineEdit(), ("Termine " + std::to_string(n)).c_str());
          Type(editor->Get(102), std::to_string(n).c_str());
          editor->Button(201)->click();
        });
        EXPECT_EQ(Current(steps, "INCOMBENTE"), "Termine " + std::to_string(n));  // the new step is current
      }
      EXPECT_EQ(Enabled(steps, {202, 203, 204}), (std::vector<bool>{true, true, true}));
      toolkit::TWBrowse* browse = Browse(steps);
      QTest::keyClick(browse, Qt::Key_Home);
      std::vector<std::string> listed;
      for (int i = 0; i < 3; ++i, QTest::keyClick(browse, Qt::Key_Down)) listed.push_back(Current(steps, "INCOMBENTE"));
      EXPECT_EQ(listed, (std::vector<std::string>{"Termine 30", "Termine 5", "Termine 10"}));
      // The cells of the current (last) step: days as a 4-character number.
      std::vector<QString> cells;
      for (const toolkit::BrowseCell& c : browse->bLine()) cells.push_back(std::get<QString>(c));
      EXPECT_EQ(cells, (std::vector<QString>{QString("Termine 10").leftJustified(45), "  10", "      "}));
      QTest::keyClick(browse, Qt::Key_Escape);
    });
    // Enter on the first procedure opens its steps, titled with the name trimmed.
    QTest::keyClick(Browse(d), Qt::Key_Home);
    torv::testing::WhenModal(
        [&](QWidget* w) {
          EXPECT_EQ(w->windowTitle(), "Prestazioni - Decreto ingiuntivo");
          EXPECT_EQ(Current(AsDialog(w), "INCOMBENTE"), "Deposito ricorso");
          AsDialog(w)->Button(201)->click();
        },
        d);
    QTest::keyClick(Browse(d), Qt::Key_Return);
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  EXPECT_EQ(Steps(2), (std::vector<Step>{{"Termine 30", 30, "     "}, {"Termine 5", 5, "     "}, {"Termine 10", 10, "     "}}));
  EXPECT_EQ(Steps(1).size(), 1u);
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(ProceduresTest, DeletingFromTheScreensRemovesTheRightRecords) {
  AddProcedure("Decreto ingiuntivo", 1);
  AddProcedure("Sfratto", 2);
  AddStep(1, "Deposito", 0);
  AddStep(2, "Citazione", 10);
  AddStep(2, "Udienza", 40);
  OnScreen([&](TDialog* d) {
    QTest::keyClick(Browse(d), Qt::Key_Down);
    Open(d, 205, [&](TDialog* steps) {  // "Sfratto": delete its first step
      ui_.Answer(kAnswerOk);
      steps->Button(204)->click();
      EXPECT_EQ(Current(steps, "INCOMBENTE"), "Udienza");
      steps->Button(201)->click();
    });
    QTest::keyClick(Browse(d), Qt::Key_Home);
    ui_.Answer(kAnswerOk);
    d->Button(204)->click();  // "Decreto ingiuntivo" with its step
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Sfratto");
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{{"Sfratto", Code(2)}}));
  EXPECT_TRUE(Steps(1).empty());
  EXPECT_EQ(Steps(2), (std::vector<Step>{{"Udienza", 40, "     "}}));
}

// Whatever moves a list while a name, an editor or a question is open over
// it, the confirmed action goes to the record it was opened on: a renamed
// or added procedure, a changed or deleted step, a deleted procedure.
TEST_F(ProceduresTest, ConfirmedActionsGoToTheRecordTheyWereOpenedOn) {
  AddProcedure("Appello", 1);
  AddProcedure("Decreto", 2);
  AddProcedure("Sfratto", 3);
  AddStep(3, "Citazione", 10);
  AddStep(3, "Udienza", 40);
  AddStep(2, "Ricorso", 0);
  auto moveAway = [](TDialog* screen) { Browse(screen)->workArea().GoTop(); };
  OnScreen([&](TDialog* d) {
    QTest::keyClick(Browse(d), Qt::Key_End);
    Open(d, 203, [&](TDialog* popup) {
      moveAway(d);
      CellField(popup)->selectAll();
      QTest::keyClicks(CellField(popup), "Sfratto breve");
      QTest::keyClick(CellField(popup), Qt::Key_Return);
    });
    Open(d, 202, [&](TDialog* popup) {
      Browse(d)->workArea().GoBottom();  // off the new record, which sorts first
      QTest::keyClicks(CellField(popup), "Precetto");
      QTest::keyClick(CellField(popup), Qt::Key_Return);
    });
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Precetto");

    QTest::keyClick(Browse(d), Qt::Key_End);  // "Sfratto breve"
    Open(d, 205, [&](TDialog* steps) {
      QTest::keyClick(Browse(steps), Qt::Key_Down);
      torv::testing::WhenModal(
          [&](QWidget* e) {
            moveAway(steps);
            Type(AsDialog(e)->Get(102), "45");
            AsDialog(e)->Button(201)->click();
          },
          steps);
      QTest::keyClick(Browse(steps), Qt::Key_Return);
      EXPECT_EQ(Steps(3), (std::vector<Step>{{"Citazione", 10, "     "}, {"Udienza", 45, "     "}}));
      ui_.OnMessage([&](const UiEvent&) { moveAway(steps); });
      ui_.Answer(kAnswerOk);
      steps->Button(204)->click();
      ui_.OnMessage(nullptr);
      steps->Button(201)->click();
    });

    QTest::keyClick(Browse(d), Qt::Key_Home);
    QTest::keyClick(Browse(d), Qt::Key_Down);  // "Decreto"
    ui_.OnMessage([&](const UiEvent&) { moveAway(d); });
    ui_.Answer(kAnswerOk);
    d->Button(204)->click();
    ui_.OnMessage(nullptr);
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{
                              {"Appello", Code(1)}, {"Precetto", Code(4)}, {"Sfratto breve", Code(3)}}));
  EXPECT_EQ(Steps(3), (std::vector<Step>{{"Citazione", 10, "     "}}));
  EXPECT_TRUE(Steps(2).empty());
}

// A procedure named but not numbered yet (another workstation is adding it,
// or a crash came between naming and numbering) has a blank code, like
// every other such procedure. Its steps screen does not open (a beep), and
// deleting it deletes no steps: blank-coded steps are nobody's. Once it is
// numbered its steps screen opens.
TEST_F(ProceduresTest, AProcedureWithoutCodeHasNoStepsScreenAndDeletesNoSteps) {
  Append("PRODES", {{"DESCRIZIO", "Altra"}});
  Append("PRODES", {{"DESCRIZIO", "Nuova"}});
  AddProcedure("Sfratto", 1);
  Append("PROPRE", {{"INCOMBENTE", "Orfano"}});
  AddStep(1, "Citazione", 10);
  const std::string blank(10, ' ');
  // Runs `open` on the procedures screen `d`; true when no screen opened
  // over it (one that does is closed, however late).
  auto opensNothing = [](TDialog* d, const std::function<void()>& open) {
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (w && w != d) {
        shown = true;
        torv::testing::ForceClose(w);
      }
    });
    poll.start(10);
    open();
    return !shown;
  };
  OnScreen([&](TDialog* d) {
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Altra");
    EXPECT_TRUE(opensNothing(d, [&] { QTest::keyClick(Browse(d), Qt::Key_Return); }));
    EXPECT_TRUE(opensNothing(d, [&] { d->Button(205)->click(); }));
    ui_.Answer(kAnswerOk);
    d->Button(204)->click();
    EXPECT_EQ(Current(d, "DESCRIZIO"), "Nuova");
    {  // numbered elsewhere
      ScopedTable other("PRODES", {"PRODES"});
      other.Select();
      ASSERT_TRUE(other->Seek("Nuova"));
      data::DBLOCK(true);
      other->Put("CODICE", Code(5));
      data::DBCOMMIT();
      data::DBUNLOCK();
    }
    bool opened = false;
    Open(d, 205, [&](TDialog* steps) {
      opened = true;
      EXPECT_EQ(steps->windowTitle(), "Prestazioni - Nuova");
      EXPECT_EQ(Enabled(steps, {202, 203, 204}), (std::vector<bool>{true, false, false}));
      steps->Button(201)->click();
    });
    EXPECT_TRUE(opened);
    QTest::keyClick(Browse(d), Qt::Key_Escape);
  });
  int beeps = 0;
  for (const UiEvent& e : ui_.events()) beeps += e.kind == UiEvent::kBeep && e.number == 440;
  EXPECT_EQ(beeps, 2) << "one for Enter, one for the button";
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Confermi la cancellazione?"});
  EXPECT_EQ(Procedures(), (std::vector<std::pair<std::string, std::string>>{{"Nuova", Code(5)}, {"Sfratto", Code(1)}}));
  EXPECT_EQ(Steps(blank), (std::vector<Step>{{"Orfano", 0, "     "}}));
  EXPECT_EQ(Steps(1), (std::vector<Step>{{"Citazione", 10, "     "}}));
}

TEST_F(ProceduresTest, ProcedureNamesForTheDeadlinesScreen) {
  AddProcedure("Sfratto", 1);
  AddProcedure("Appello  ", 2);
  EXPECT_EQ(APROC(), (std::vector<std::string>{"Appello", "Sfratto"}));
  // The main menu's "Procedure..." opens the screen on them.
  torv::testing::WhenModal([&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Procedure");
    EXPECT_EQ(Current(AsDialog(w), "DESCRIZIO"), "Appello");
    QTest::keyClick(Browse(AsDialog(w)), Qt::Key_Escape);
  });
  shell::actions::PROCEDURE_(nullptr);
  EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{});
}

}  // namespace
}  // namespace torv::registry::procedur
