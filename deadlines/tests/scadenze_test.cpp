// A case's deadlines driven through their real dialogs, over real tables.
#include "deadlines/scadenze.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>

#include "cases/pratiche.h"
#include "deadlines/agenda.h"
#include "storage/index_verify.h"
#include "toolkit/testing/screen_fixture.h"
#include "toolkit/testing/workstation.h"
#include "util/format.h"
#include "util/gui/qtext.h"

namespace torv::deadlines {
namespace {

using testing::AsDialog;
using testing::Browse;
using testing::Click;
using testing::Type;
using testing::WhenModal;
using toolkit::TDialog;
using Strings = std::vector<std::string>;

// These are the control ids of the deadline editor, from the date down to the docket number.
constexpr int kDate = 101, kWeekday = 102, kTime = 103, kActivity = 104, kCourt = 105, kSection = 106,
              kJudge = 107, kDocket = 108;
// These are button ids of the deadline list; 201 closes it, as OnList uses.
constexpr int kAdd = 202, kChange = 203, kDelete = 204, kPrint = 205, kProcedure = 206;

std::string Code(int n) { return PadLeft(std::to_string(n), 10); }
Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

QComboBox* Combo(TDialog* d, int id) { return d->ControlAs<QComboBox>(id); }

// Types an activity into the editable combo box.
void TypeActivity(TDialog* d, const QString& text) {
  // The whole text is selected first so the typed activity replaces the current entry instead of
  // being appended to it.
  QComboBox* c = Combo(d, kActivity);
  testing::Focus(c->lineEdit());
  c->lineEdit()->selectAll();
  testing::KeyClicks(c->lineEdit(), text);
}

using testing::Rows;

class DeadlinesTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The procedure generator reads these two tables, so they are created before any test adds a
    // procedure.
    for (const char* t : {"PRODES", "PROPRE"}) CreateIndexedTable(t);
    // \xE0 is the Latin-1 byte for "à". The list test expects it shown as "morosità", so the
    // stored byte is converted for display.
    AddCase(1, "ROSSI MARIO", "BIANCHI SRL", "Sfratto per morosit\xE0");
    AddCase(2, "VERDI ANNA", "NERI LUCA", "Separazione");
  }
  static void AddCase(int code, const std::string& client, const std::string& opponent, const std::string& subject) {
    // The court fields of the case are what a newly added or generated deadline takes over;
    // kCourtData below lists them.
    Add("PRATICHE", {{"CODICE", Code(code)},
                     {"CLIENTE", client},
                     {"CONTROP", opponent},
                     {"OGGETTO", subject},
                     {"FORO", std::string("Tribunale di Bergamo")},
                     {"SEZIONE", std::string("II")},
                     {"MAGISTRATO", std::string("Dott. Greco")},
                     {"RUOLO", std::string("1290/26")}});
  }
  static void AddDeadline(int code, Date when, const std::string& time, const std::string& what) {
    Add("SCADENZE", {{"PRATICA", Code(code)}, {"DATA", when}, {"ORA", time}, {"INCOMBENTE", what}});
  }
  static void AddService(const std::string& what, double amount, bool taxable) {
    Add("PRESTAZ", {{"DESCRIZIO", what}, {"IMPORTO", Number{amount, 6, 2}}, {"IMPONIBILE", taxable}});
  }
  // A procedure of steps {activity, days, time}.
  static void AddProcedure(int code, const std::string& name,
                           const std::vector<std::tuple<std::string, int, std::string>>& steps) {
    // Each step is linked to its procedure only through PROCEDURA equal to the procedure's CODICE.
    Add("PRODES", {{"DESCRIZIO", name}, {"CODICE", Code(code)}});
    for (const auto& [what, days, time] : steps)
      Add("PROPRE", {{"PROCEDURA", Code(code)}, {"INCOMBENTE", what}, {"GIORNI", Number{double(days), 4, 0}},
                     {"ORA", time}});
  }
  // Opens the deadline list of case `code` as the case list does, runs
  // `act` on it and closes it.
  static void OnList(int code, const std::function<void(TDialog*)>& act) {
    // SCADENZE() takes its case from the current record of the current area. So PRATICHE is
    // opened, ordered by case code and positioned on the wanted case first, as the case list would
    // leave it.
    data::DBOPEN(false, "PRATICHE");
    data::ORDADD("PRACOD");
    data::WorkAreas::Get().Current().Seek(Code(code));
    WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      act(d);
      if (d->isVisible()) Click(d, 201);
    });
    SCADENZE();
    // Area 1 is the PRATICHE opened here. Every table the deadline list opened must be closed
    // again by the time it returns.
    EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{1}) << "only the case list's table stays";
    // All tables are closed so that Stored, FeeLines and the next OnList each open them afresh.
    data::CLOSEALL();
  }
  // Each live deadline by SCAPRA: case code|date|time|activity|court|section|judge|docket.
  static Strings Stored() {
    // Rows come out in SCAPRA index order. Tests that compare whole lists rely on that order and
    // not on the order of adding.
    data::ScopedTable t("SCADENZE", {"SCAPRA"});
    Strings out;
    for (t->GoTop(); !t->Eof(); t->Skip(1)) {
      std::string row = Trim(t->GetText("PRATICA"));
      for (const char* f : {"DATA", "ORA", "INCOMBENTE", "FORO", "SEZIONE", "MAGISTRATO", "RUOLO"})
        row += "|" + (std::string(f) == "DATA" ? std::get<Date>(t->Get(f)).ToText() : TrimRight(t->GetText(f)));
      out.push_back(row);
    }
    return out;
  }
  // Each live fee note line: case code|service|amount|subject to VAT|billed.
  static Strings FeeLines() {
    data::ScopedTable t("PARCELLE", {"PARCELLE"});
    Strings out;
    for (t->GoTop(); !t->Eof(); t->Skip(1))
      out.push_back(Trim(t->GetText("PRATICA")) + "|" + TrimRight(t->GetText("PRESTAZIO")) + "|" +
                    NumberText(std::get<Number>(t->Get("IMPORTO"))) + "|" + (std::get<bool>(t->Get("IMPONIBILE")) ? "T" : "F") + "|" +
                    (std::get<bool>(t->Get("FATTURATA")) ? "T" : "F"));
    return out;
  }
};

// This is the court, section, judge and docket of both test cases, joined as Stored joins them.
constexpr const char* kCourtData = "Tribunale di Bergamo|II|Dott. Greco|1290/26";

TEST_F(DeadlinesTest, TheListShowsItsCaseAndOnlyItsDeadlinesByDateAndTime) {
  AddDeadline(1, D(2027, 1, 11), "10:30", "Udienza di discussione");
  AddDeadline(2, D(2027, 1, 5), "", "Deposito memoria");
  AddDeadline(1, D(2027, 1, 11), "", "Deposito note");
  AddDeadline(1, D(2026, 12, 18), "09:00", "Prima udienza");
  AddDeadline(1, Date(), "", "Da fissare");
  OnList(1, [&](TDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Scadenze");
    // The case's client, opponent and subject are shown in read-only fields above the list.
    for (auto [id, text] : {std::pair{101, "ROSSI MARIO"}, {102, "BIANCHI SRL"}, {103, "Sfratto per morosità"}}) {
      EXPECT_EQ(d->Get(id)->text(), text);
      EXPECT_FALSE(d->Get(id)->isEnabled());
    }
    EXPECT_EQ(Browse(d)->aHeaders, (QStringList{"DATA", "ORA", "INCOMBENTE"}));
    const std::vector<int> sizes = Browse(d)->aColSizes;
    ASSERT_EQ(sizes.size(), 3u);
    // The time column is 38 wide and the activity column 0. The date column must be at least 83
    // wide and wider than "18/12/26 Mer" in the browse's font, so the weekday is never clipped.
    EXPECT_EQ(sizes[1], 38);
    EXPECT_EQ(sizes[2], 0);
    EXPECT_GE(sizes[0], 83);
    EXPECT_LT(QFontMetrics(Browse(d)->font()).horizontalAdvance("18/12/26 Mer"), sizes[0]) << "the weekday fits";
    // Only case 1 appears. The undated deadline comes first, and on 11/01/27 the blank time sorts
    // before 10:30.
    EXPECT_EQ(Rows(d), (Strings{"||Da fissare", "18/12/26 Ven|09:00|Prima udienza",
                                "11/01/27 Lun||Deposito note", "11/01/27 Lun|10:30|Udienza di discussione"}));
    const toolkit::BrowseLine first = Browse(d)->bLine();  // on the first deadline
    // A missing date shows as 9 blanks: 8 in place of the date, the separator, and no weekday.
    EXPECT_EQ(std::get<QString>(first[0]), QString(9, ' ')) << "8 blanks for no date, a blank, no weekday";
    EXPECT_EQ(std::get<QString>(first[2]).trimmed(), "Da fissare");
    for (int id : {kAdd, kChange, kDelete, kPrint, kProcedure}) EXPECT_TRUE(d->Button(id)->isEnabled()) << id;
  });
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(DeadlinesTest, ACaseWithoutDeadlinesOffersOnlyAddingAndTheProcedure) {
  AddDeadline(2, D(2027, 1, 5), "", "Deposito memoria");
  OnList(1, [&](TDialog* d) {
    EXPECT_TRUE(Rows(d).empty());
    // With no rows, change, delete and print are disabled; adding and generating stay enabled.
    for (int id : {kChange, kDelete, kPrint}) EXPECT_FALSE(d->Button(id)->isEnabled()) << id;
    for (int id : {kAdd, kProcedure}) EXPECT_TRUE(d->Button(id)->isEnabled()) << id;
    // No WhenModal is set here. The test relies on Enter opening no editor on an empty list.
    QTest::keyClick(Browse(d), Qt::Key_Return);  // nothing to change: no editor
  });
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(DeadlinesTest, AddingTakesTheCourtDataOfTheCaseAndTheWeekdayFollowsTheDate) {
  AddService("Udienza", 150, true);
  AddService("Deposito memoria", 80, false);
  OnList(1, [&](TDialog* d) {
    WhenModal([&](QWidget* w) {
      TDialog* e = AsDialog(w);
      EXPECT_EQ(e->windowTitle(), "Aggiungi");
      EXPECT_EQ(e->Get(kDate)->text().trimmed(), "/  /");
      EXPECT_EQ(e->Get(kWeekday)->text(), "");
      EXPECT_FALSE(e->Get(kWeekday)->isEnabled());
      EXPECT_EQ(e->Get(kTime)->text(), "  :  ");
      EXPECT_EQ(e->Get(kCourt)->text(), "Tribunale di Bergamo");
      EXPECT_EQ(e->Get(kJudge)->text(), "Dott. Greco");
      QStringList items;
      for (int i = 0; i < Combo(e, kActivity)->count(); ++i) items << Combo(e, kActivity)->itemText(i);
      // The activity choices are an empty entry followed by the services in alphabetical order.
      EXPECT_EQ(items, (QStringList{"", "Deposito memoria", "Udienza"}));
      Type(e, kDate, "010427");
      Type(e, kTime, "0930");
      // 1 April 2027 is a Thursday, and the weekday field changes only once the date field loses
      // focus.
      EXPECT_EQ(e->Get(kWeekday)->text(), "Gio") << "recomputed when the date lost focus";
      TypeActivity(e, "Udienza di precisazione delle conclusioni, con note scritte e repliche");
      // The activity is cut to 45 characters, ending at "co" as the row below shows.
      EXPECT_EQ(Combo(e, kActivity)->currentText().size(), 45);
      // Section and docket are stored upper-cased: "iii" becomes "III", and "77/27b" becomes
      // "77/27B".
      Type(e, kSection, "iii");
      Type(e, kDocket, "77/27b");
      Click(e, 201);
    }, d);
    Click(d, kAdd);
    EXPECT_EQ(Rows(d), Strings{"01/04/27 Gio|09:30|Udienza di precisazione delle conclusioni, co"});
  });
  EXPECT_EQ(Stored(), Strings{"1|01/04/27|09:30|Udienza di precisazione delle conclusioni, co|"
                              "Tribunale di Bergamo|III|Dott. Greco|77/27B"});
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(DeadlinesTest, TheEditorRefusesBadDatesAndTimes) {
  struct {
    QString date, time;
    const char* message;  // nullptr: accepted
    int focus;
    const char* stored;  // the time written
  } cases[] = {
      {"", "1000", "Campo non valido.", kDate, nullptr},
      {"310227", "1000", "Data non valida.", kDate, nullptr},
      {"010227", "2400", "Campo non valido.", kTime, nullptr},
      {"010227", "1260", "Campo non valido.", kTime, nullptr},
      {"010227", "2a:00", "Campo non valido.", kTime, nullptr},  // the letter is not taken
      {"010227", "9", "Campo non valido.", kTime, nullptr},
      {"010227", "2359", nullptr, 0, "23:59"},
      {"010227", "", nullptr, 0, ""},  // "  :  " is no time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time.toStdString() + " " + c.date.toStdString());
    ui_.Clear();
    OnList(1, [&](TDialog* d) {
      WhenModal([&](QWidget* w) {
        TDialog* e = AsDialog(w);
        // An empty `date` leaves the date field untouched, which is how the missing-date case is
        // made.
        if (!c.date.isEmpty()) Type(e, kDate, c.date);
        Type(e, kTime, c.time);
        Click(e, 201);
        // After a refusal the helper checks the message and the focused field, then leaves the
        // editor without saving.
        if (c.message) testing::ExpectRefusedThenCancel(ui_, e, c.message, c.focus);
      }, d);
      Click(d, kAdd);
    });
    if (c.stored) {
      ASSERT_EQ(Stored().size(), 1u);
      // The deadline is on 01/02/27 with no activity, and the court data comes from case 1.
      EXPECT_EQ(Stored()[0], std::string("1|01/02/27|") + c.stored + "||" + kCourtData);
      // SCADENZE is emptied so the next case starts from no deadlines.
      Recreate("SCADENZE");
    } else {
      EXPECT_TRUE(Stored().empty());
    }
  }
}

TEST_F(DeadlinesTest, AChangeRewritesTheDeadlineAndKeepsItsCase) {
  AddDeadline(1, D(2027, 1, 11), "10:30", "Udienza");
  OnList(1, [&](TDialog* d) {
    WhenModal([&](QWidget* w) {
      TDialog* e = AsDialog(w);
      EXPECT_EQ(e->windowTitle(), "Modifica");
      EXPECT_EQ(e->Get(kDate)->text(), "11/01/27");
      EXPECT_EQ(e->Get(kWeekday)->text(), "Lun");
      EXPECT_EQ(Combo(e, kActivity)->currentText(), "Udienza");
      // A deadline added without court data shows it empty when edited. Saving keeps it empty, as
      // the stored row below shows.
      EXPECT_EQ(e->Get(kCourt)->text(), "") << "a deadline keeps its own court data";
      Type(e, kDate, "120127");
      Type(e, kTime, "");
      TypeActivity(e, "Rinvio");
      Click(e, 201);
    }, d);
    QTest::keyClick(Browse(d), Qt::Key_Return);
    EXPECT_EQ(Rows(d), Strings{"12/01/27 Mar||Rinvio"});
  });
  EXPECT_EQ(Stored(), Strings{"1|12/01/27||Rinvio||||"});
}

TEST_F(DeadlinesTest, ADeletedDeadlineCanBecomeAFeeNoteLine) {
  AddService("Udienza", 150, true);
  AddService("Deposito memoria", 80, false);
  struct {
    const char* activity;
    std::vector<int> answers;
    bool deleted;
    const char* line;  // nullptr: none
  } cases[] = {
      {"Udienza", {kAnswerCancel}, false, nullptr},
      {"Udienza", {kAnswerOk, kAnswerCancel}, false, nullptr},
      {"Udienza", {kAnswerOk, kAnswerNo}, true, nullptr},
      {"Udienza", {kAnswerOk, kAnswerYes}, true, "1|Udienza|150.00|T|F"},
      {"Deposito memoria", {kAnswerOk, kAnswerYes}, true, "1|Deposito memoria|80.00|F|F"},
      {"Telefonata al cliente", {kAnswerOk, kAnswerYes}, true, "1|Telefonata al cliente|0.00|F|F"},
      {"Udienza preliminare", {kAnswerOk, kAnswerYes}, true, "1|Udienza preliminare|0.00|F|F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.activity) + " " + std::to_string(c.answers.back()));
    ui_.Clear();
    AddDeadline(1, D(2027, 1, 11), "10:30", c.activity);
    OnList(1, [&](TDialog* d) {
      for (int a : c.answers) ui_.Answer(a);
      Click(d, kDelete);
      EXPECT_EQ(Rows(d).empty(), c.deleted);
    });
    const Strings asked = {"Confermi la cancellazione?", "Carico la prestazione in parcella?"};
    // The messages expected are the first n questions, n being the number of answers given. For
    // example, a single Cancel means only the confirmation was asked.
    EXPECT_EQ(ui_.Messages(), Strings(asked.begin(), asked.begin() + long(c.answers.size())));
    EXPECT_EQ(Stored().empty(), c.deleted);
    EXPECT_EQ(FeeLines(), c.line ? Strings{c.line} : Strings{});
    // Both tables are emptied so each case deletes its own single deadline.
    Recreate("SCADENZE");
    Recreate("PARCELLE");
  }
}

TEST_F(DeadlinesTest, WhenTheFeeNoteLineCannotBeWrittenTheDeadlineStays) {
  AddDeadline(1, D(2027, 1, 11), "10:30", "Udienza");
  // Tables are closed before the file is removed, so no open table still holds it.
  data::CLOSEALL();
  std::filesystem::remove("PARCELLE.DBF");
  OnList(1, [&](TDialog* d) {
    ui_.Answer(kAnswerOk);
    ui_.Answer(kAnswerYes);
    Click(d, kDelete);
  });
  const Strings messages = ui_.Messages();
  ASSERT_EQ(messages.size(), 3u);
  // The third message is the write error, and it names the fee note table. The deadline is not
  // deleted.
  EXPECT_NE(messages[2].find("PARCELLE"), std::string::npos) << messages[2];
  EXPECT_EQ(Stored().size(), 1u);
}

// Another workstation deletes the deadline while the second question is
// open: nothing is billed twice, nothing is deleted twice.
TEST_F(DeadlinesTest, ADeadlineDeletedElsewhereMeanwhileBecomesNoFeeNoteLine) {
  AddService("Udienza", 150, true);
  AddDeadline(1, D(2027, 1, 11), "10:30", "Udienza");
  // This handler runs when the second question is shown. It deletes the deadline through an area
  // of its own, as another workstation would.
  ui_.OnMessage([](const UiEvent& e) {
    if (e.text != "Carico la prestazione in parcella?") return;
    data::ScopedTable elsewhere("SCADENZE", {"SCAPRA", "SCADAT"});
    elsewhere.Select();
    // DBDEL removes the current record of the selected area, which is the only deadline.
    data::DBDEL();
  });
  OnList(1, [&](TDialog* d) {
    ui_.Answer(kAnswerOk);
    ui_.Answer(kAnswerYes);
    Click(d, kDelete);
    EXPECT_TRUE(Rows(d).empty());
  });
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(FeeLines().empty());
}

TEST_F(DeadlinesTest, WithoutProceduresTheGeneratorOnlySaysSo) {
  OnList(1, [&](TDialog* d) {
    // With no procedure, clicking the button shows only a message and opens no generator dialog.
    EXPECT_TRUE(testing::ShowsNoDialog([&] { Click(d, kProcedure); }, d));
  });
  EXPECT_EQ(ui_.Messages(), Strings{"Nessuna procedura presente."});
  EXPECT_TRUE(Stored().empty());
}

// Chooses `name` in the generator, types `base` and confirms.
void Generate(TDialog* list, const QString& name, const QString& base) {
  WhenModal([&](QWidget* w) {
    TDialog* g = AsDialog(w);
    EXPECT_EQ(g->windowTitle(), "Procedura");
    QComboBox* c = Combo(g, 101);
    testing::Focus(c);
    // Down is pressed until `name` is current, at most once per entry, so a missing name fails the
    // check below.
    for (int i = 0; i < c->count() && c->currentText() != name; ++i) QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(c->currentText(), name);
    Type(g, 102, base);
    Click(g, 201);
  }, list);
  Click(list, kProcedure);
}

TEST_F(DeadlinesTest, AProcedureGeneratedTwiceGivesTheSeriesTwiceInDateOrder) {
  AddProcedure(1, "Decreto ingiuntivo", {{"Notifica", 0, ""}, {"Opposizione", 40, ""}});
  AddProcedure(2, "Sfratto", {{"Citazione", 0, ""},
                              {"Udienza di convalida", 20, "09:30"},
                              {"Memoria", -1, ""},
                              {"Esecuzione", 2, "11:00"}});
  AddDeadline(1, D(2027, 1, 20), "", "Esistente");
  OnList(1, [&](TDialog* d) {
    // End moves to the only existing row. The check after the first generation shows the list
    // returns to it.
    QTest::keyClick(Browse(d), Qt::Key_End);
    // From Sunday 25/12/2022: 0 days stays there, +20 is Saturday 14/01/23,
    // -1 is Saturday 24/12, +2 passes the holiday 26/12 to Tuesday 27/12.
    Generate(d, "Sfratto", "251222");
    EXPECT_EQ(std::get<QString>(Browse(d)->bLine()[2]).trimmed(), "Esistente") << "back on the deadline it was on";
    Generate(d, "Sfratto", "251222");
    // Each step appears twice and nothing is merged. The 2022 dates sort before the 2027 deadline.
    EXPECT_EQ(Rows(d), (Strings{"24/12/22 Sab||Memoria", "24/12/22 Sab||Memoria", "25/12/22 Dom||Citazione",
                                "25/12/22 Dom||Citazione", "27/12/22 Mar|11:00|Esecuzione",
                                "27/12/22 Mar|11:00|Esecuzione", "14/01/23 Sab|09:30|Udienza di convalida",
                                "14/01/23 Sab|09:30|Udienza di convalida", "20/01/27 Mer||Esistente"}));
  });
  EXPECT_EQ(ui_.Messages(), Strings{});
  const Strings stored = Stored();
  ASSERT_EQ(stored.size(), 9u);
  // Generated steps take the court data of the case, unlike AddDeadline's.
  EXPECT_EQ(stored[0], std::string("1|24/12/22||Memoria|") + kCourtData) << "court data from the case";
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(DeadlinesTest, TheGeneratorNeedsABaseDateAndWritesNoDateTheCalendarCannotHold) {
  // Fine falls 9999 days after the base, beyond the dates the program can hold. The whole
  // procedure is refused with one message, and not even Inizio is written.
  AddProcedure(1, "Lunga", {{"Inizio", 0, ""}, {"Fine", 9999, ""}});
  OnList(1, [&](TDialog* d) {
    WhenModal([&](QWidget* w) {
      TDialog* g = AsDialog(w);
      // OK with no base date is refused, and focus goes to the date field 102.
      Click(g, 201);
      EXPECT_EQ(ui_.Messages(), Strings{"Campo non valido."});
      EXPECT_EQ(testing::FocusId(g), 102);
      QTest::keyClick(g, Qt::Key_Escape);  // leaves without asking
    }, d);
    Click(d, kProcedure);
    ui_.Clear();
    Generate(d, "Lunga", "010679");
  });
  const Strings messages = ui_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("nessuna scadenza"), std::string::npos) << messages[0];
  EXPECT_TRUE(Stored().empty()) << "not even the step that fits";
}

TEST_F(DeadlinesTest, TheCaseListOpensTheDeadlinesOfItsCase) {
  AddDeadline(2, D(2027, 1, 5), "", "Deposito memoria");
  AddDeadline(1, D(2027, 1, 11), "", "Udienza");
  WhenModal([&](QWidget* w) {
    TDialog* cases = AsDialog(w);
    // Typing "VE" in the case browse moves it to VERDI ANNA, so button 206 opens case 2's
    // deadlines.
    QTest::keyClicks(Browse(cases), "VE");
    WhenModal([&](QWidget* s) {
      TDialog* d = AsDialog(s);
      EXPECT_EQ(d->Get(101)->text(), "VERDI ANNA");
      EXPECT_EQ(Rows(d), Strings{"05/01/27 Mar||Deposito memoria"});
      Click(d, 201);
    }, cases);
    Click(cases, 206);
    // After the deadlines close, the case list is still on the case they were opened from.
    EXPECT_EQ(TrimRight(Browse(cases)->workArea().GetText("CLIENTE")), "VERDI ANNA");
    Click(cases, 201);
  });
  cases::PRATICHE();
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
}

// With TORV_SCREENSHOT_DIR set, saves pictures of the deadline list, the
// deadline editor, the agenda and its detail for the documentation.
TEST_F(DeadlinesTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  auto save = [out](QWidget* w, const char* name) {
    // The pause lets the dialog finish painting before it is grabbed.
    QTest::qWait(300);
    w->grab().save(QString("%1/%2.png").arg(out, name));
  };
  AddService("Udienza di prima comparizione", 250, true);
  AddService("Deposito memoria ex art. 171-ter c.p.c.", 180, true);
  AddService("Precisazione delle conclusioni", 200, true);
  struct Sample {
    int code;
    Date when;
    const char *time, *what;
  };
  const Sample samples[] = {
      {1, D(2027, 1, 12), "09:30", "Udienza di prima comparizione"},
      {1, D(2027, 2, 19), "", "Deposito memoria ex art. 171-ter c.p.c."},
      {1, D(2027, 3, 11), "", "Deposito memoria di replica"},
      {1, D(2027, 4, 20), "11:00", "Udienza ammissione prove"},
      {1, D(2027, 9, 28), "10:15", "Precisazione delle conclusioni"},
      {2, D(2027, 1, 14), "12:00", "Udienza presidenziale"},
      {2, D(2027, 2, 2), "", "Deposito note difensive"},
      {2, D(2026, 12, 22), "", "Notifica ricorso"},
  };
  for (const Sample& x : samples)
    Add("SCADENZE", {{"PRATICA", Code(x.code)}, {"DATA", x.when}, {"ORA", std::string(x.time)},
                     {"INCOMBENTE", std::string(x.what)}, {"FORO", std::string("Tribunale di Bergamo")},
                     {"SEZIONE", std::string(x.code == 1 ? "II" : "I")},
                     {"MAGISTRATO", std::string(x.code == 1 ? "Dott. Greco" : "Dott.ssa Colombo")},
                     {"RUOLO", std::string(x.code == 1 ? "1290/26" : "702/26")}});
  OnList(1, [&](TDialog* d) {
    QTest::keyClick(Browse(d), Qt::Key_Down);
    save(d, "scadenze");
    WhenModal([&](QWidget* e) {
      save(e, "scadenza");
      QTest::keyClick(e, Qt::Key_Escape);
    }, d);
    // The editor is opened for the second row, chosen by the Down key above.
    Click(d, kChange);
  });
  WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    for (int i = 0; i < 2; ++i) QTest::keyClick(Browse(d), Qt::Key_Down);
    save(d, "agenda");
    WhenModal([&](QWidget* m) {
      save(m, "mostra");
      QTest::keyClick(m, Qt::Key_Escape);
    }, d);
    QTest::keyClick(Browse(d), Qt::Key_Return);
    Click(d, 201);
  });
  agenda::AGENDA();
}

// --- Several workstations ----------------------------------------------------

constexpr int kSeries = 20, kAdded = 40;
// This variable names the shared folder. Only a child process started with it runs
// DeadlineWorkstation.Works; elsewhere that test skips.
constexpr const char* kWorkstationFolder = "TORV_DEADLINE_WORKSTATION";

// The date of the i-th deadline added by hand.
Date HandDate(int i) { return D(2027, 2, 1).AddDays(i); }

// Opens the deadline list of case 1 in a workstation's folder and runs
// `act` on it.
void OnCaseOne(const std::function<void(TDialog*)>& act) {
  data::DBOPEN(false, "PRATICHE");
  data::ORDADD("PRACOD");
  data::WorkAreas::Get().Current().Seek(Code(1));
  WhenModal([&](QWidget* w) {
    act(AsDialog(w));
    // Every role closes the list itself at the end, so the close is not made conditional.
    Click(AsDialog(w), 201);
  });
  SCADENZE();
  data::CLOSEALL();
}

// One workstation, as a process of its own started by the test below:
// "generate" runs the four-step procedure kSeries times on case 1, "add"
// adds kAdded deadlines to it by hand, "browse" pages through the agenda
// meanwhile.
TEST(DeadlineWorkstation, Works) {
  const char* folder = std::getenv(kWorkstationFolder);
  if (!folder) GTEST_SKIP() << "a workstation of SeveralWorkstationsLoseNoDeadline";
  // The child works in the parent test's folder, so all three processes read and write the same
  // tables.
  std::filesystem::current_path(folder);
  // The scripted UI collects every message, and the check at the end expects none for any role.
  ScriptedUi ui;
  ScopedUi scoped(ui);
  const std::string role = std::getenv("TORV_DEADLINE_ROLE");
  if (role == "generate") {
    OnCaseOne([](TDialog* d) {
      for (int i = 0; i < kSeries; ++i) Generate(d, "Sfratto", "251222");
    });
  } else if (role == "add") {
    OnCaseOne([](TDialog* d) {
      for (int i = 0; i < kAdded; ++i) {
        WhenModal([&](QWidget* w) {
          TDialog* e = AsDialog(w);
          // The date is typed as digits only, for example "010227" for the first hand deadline.
          Type(e, kDate, QString::fromStdString(HandDate(i).ToText()).remove('/'));
          TypeActivity(e, QString("A mano %1").arg(i));
          Click(e, 201);
        }, d);
        Click(d, kAdd);
      }
    });
  } else {
    WhenModal([](QWidget* w) {
      TDialog* d = AsDialog(w);
      for (int i = 0; i < 200; ++i) {
        // These keys move through the agenda over and over, with a short wait each time, while the
        // other two processes write.
        for (Qt::Key k : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Down}) QTest::keyClick(Browse(d), k);
        QTest::qWait(5);
      }
      Click(d, 201);
    });
    agenda::AGENDA();
  }
  EXPECT_EQ(ui.Messages(), Strings{}) << role;
}

TEST_F(DeadlinesTest, SeveralWorkstationsLoseNoDeadline) {
  AddProcedure(1, "Sfratto", {{"Citazione", 0, ""},
                              {"Udienza di convalida", 20, "09:30"},
                              {"Memoria", -1, ""},
                              {"Esecuzione", 2, "11:00"}});
  data::CLOSEALL();
  const std::string folder = std::filesystem::current_path().string();
  std::vector<pid_t> workstations;
  // The three roles run as separate processes at the same time, not one after another.
  for (const char* role : {"generate", "add", "browse"})
    workstations.push_back(testing::StartWorkstation(
        "DeadlineWorkstation.Works", {{kWorkstationFolder, folder}, {"TORV_DEADLINE_ROLE", role}}));
  testing::ExpectAllSucceed(workstations);

  const Strings stored = Stored();
  // The expected total is 4 steps times 20 series plus 40 hand deadlines, which is 120 records.
  EXPECT_EQ(stored.size(), size_t(4 * kSeries + kAdded));
  auto count = [&](const std::string& row) { return std::count(stored.begin(), stored.end(), row); };
  for (int i = 0; i < kAdded; ++i)
    EXPECT_EQ(count("1|" + HandDate(i).ToText() + "||A mano " + std::to_string(i) + "|" + kCourtData), 1) << i;
  for (const char* step :
       {"24/12/22||Memoria", "25/12/22||Citazione", "27/12/22|11:00|Esecuzione", "14/01/23|09:30|Udienza di convalida"})
    EXPECT_EQ(count(std::string("1|") + step + "|" + kCourtData), kSeries) << step;
  data::ScopedTable deadlines("SCADENZE", {"SCAPRA", "SCADAT"});
  // Orders 1 and 2 are SCAPRA and SCADAT, as opened above. An empty list from VerifyIndex means
  // the index agrees with the table.
  for (int order : {1, 2})
    EXPECT_EQ(storage::VerifyIndex(*deadlines->IndexAt(order)), Strings{}) << "order " << order;
}

}  // namespace
}  // namespace torv::deadlines
