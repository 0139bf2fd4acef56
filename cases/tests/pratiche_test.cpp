// The cases driven through their real dialogs, over real tables.
#include "cases/pratiche.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <optional>

#include "toolkit/testing/page_reader.h"
#include "toolkit/testing/screen_fixture.h"
#include "toolkit/testing/workstation.h"
#include "util/date.h"
#include "util/gui/qtext.h"
#include "util/platform.h"

namespace torv::cases {
namespace {

using testing::AsDialog;
using testing::Browse;
using testing::Click;
using testing::FocusId;
using testing::Type;
using toolkit::TDialog;
using Strings = std::vector<std::string>;

// The editor's control ids, 101 to 110, in the order of the fields PRATICA binds them to; 110 is
// the notes memo.
constexpr int kClient = 101, kOpponent = 102, kSubject = 103, kCourt = 104, kSection = 105, kJudge = 106,
              kDocket = 107, kCorrespondent = 108, kOpened = 109, kNotes = 110;
// The editor's "Scheda" buttons for the client and the correspondent; the opponent's is 204.
constexpr int kViewClient = 203, kViewCorrespondent = 205;
// The list screen's buttons that need a case to act on: change (203), delete (204), print (205),
// deadlines (206) and fee note (207); add (202) works on an empty list as well.
constexpr int kCaseButtons[] = {203, 204, 205, 206, 207};

// CODICE is compared at a width of ten, padded on the left; Codes trims it back, so a record made
// with Code(5) reads there as "5".
std::string Code(int n) { return PadLeft(std::to_string(n), 10); }

QComboBox* Combo(TDialog* d, int id) { return d->ControlAs<QComboBox>(id); }

// Every entry in list order, so a test sees both what is offered and where a blank entry stands.
QStringList Items(TDialog* d, int id) {
  QStringList out;
  for (int i = 0; i < Combo(d, id)->count(); ++i) out << Combo(d, id)->itemText(i);
  return out;
}

// Chooses `text` in a drop-down list with the arrow keys, as a person would.
void Choose(TDialog* d, int id, const QString& text) {
  QComboBox* c = Combo(d, id);
  testing::Focus(c);
  // As many Up presses as there are entries reach the first one from any start; the Down loop then
  // stops on the text, or after the last entry if the text is not offered, and the check below
  // fails.
  for (int i = 0; i < c->count(); ++i) QTest::keyClick(c, Qt::Key_Up);
  for (int i = 0; i < c->count() && c->currentText() != text; ++i) QTest::keyClick(c, Qt::Key_Down);
  EXPECT_EQ(c->currentText(), text);
}

// Which of the buttons that act on a case are enabled.
std::vector<bool> CaseButtons(TDialog* d) {
  std::vector<bool> out;
  for (int id : kCaseButtons) out.push_back(d->Button(id)->isEnabled());
  return out;
}

class CasesTest : public testing::ScreenTest {
 protected:
  // DESCR1 defaults to the identifier, so the read-only view's name line (control 102) still has
  // something to show.
  static void AddParty(const std::string& id, const std::string& name = {}) {
    Add("SCHEDE", {{"RAGSOC", id}, {"DESCR1", name.empty() ? id : name}});
  }
  static void AddCase(int code, const std::string& client, const std::string& opponent, const std::string& subject) {
    Add("PRATICHE",
        {{"CODICE", Code(code)}, {"CLIENTE", client}, {"CONTROP", opponent}, {"OGGETTO", subject}});
  }
  static void AddDeadline(int code, Date when, const std::string& what) {
    Add("SCADENZE", {{"PRATICA", Code(code)}, {"DATA", when}, {"INCOMBENTE", what}});
  }
  static void AddFeeLine(int code, const std::string& what) {
    Add("PARCELLE", {{"PRATICA", Code(code)}, {"PRESTAZIO", what}});
  }
  // Opens PRATICHE in the selected area as the case list does.
  static void OpenCases() {
    data::DBOPEN(false, "PRATICHE");
    data::ORDADD("PRACLI");
    data::ORDADD("PRACOD");
  }
  // The case codes of `field` of every live record of `table`, by `tag`.
  static Strings Codes(const std::string& table, const std::string& tag, const std::string& field) {
    Strings out;
    // Trimmed so padded codes compare as plain numbers, "1", "2" and so on.
    for (const Value& v : Column(table, tag, field)) out.push_back(Trim(std::get<std::string>(v)));
    return out;
  }
  // Fixed-width fields come back padded with blanks; tests that need to see the padding, such as
  // the section "2A ", use GetText directly.
  static std::string Text(const char* field) { return TrimRight(data::WorkAreas::Get().Current().GetText(field)); }
};

// Chooses both parties, types a subject and confirms the editor `d`.
void FillAndConfirm(TDialog* d, const QString& client, const QString& opponent, const QString& subject) {
  Choose(d, kClient, client);
  Choose(d, kOpponent, opponent);
  Type(d, kSubject, subject);
  Click(d, 201);
}

TEST_F(CasesTest, ANewCaseNeedsClientOpponentAndSubjectInThatOrder) {
  AddParty("BIANCHI SRL");
  AddParty("ROSSI MARIO");
  struct Case {
    const char* client;  // nullptr: none chosen
    const char* opponent;
    QString subject;
    QString opened;      // typed over today's date; empty: left as it came
    const char* message;  // nullptr: accepted
    int focus;
  };
  // The first missing field, in the order client, opponent, subject, is where the editor puts the
  // focus: row 1 has an opponent and a subject but no client, so the focus goes to kClient. A
  // subject of three blanks counts as empty. Typed day-month-year, as in the later test where
  // 150126 is stored as 15 January 2026, row 6 asks for 31 February.
  const Case cases[] = {
      {nullptr, nullptr, "", "", "Campo non valido.", kClient},
      {nullptr, "BIANCHI SRL", "Sfratto", "", "Campo non valido.", kClient},
      {"ROSSI MARIO", nullptr, "Sfratto", "", "Campo non valido.", kOpponent},
      {"ROSSI MARIO", "BIANCHI SRL", "", "", "Campo non valido.", kSubject},
      {"ROSSI MARIO", "BIANCHI SRL", "   ", "", "Campo non valido.", kSubject},
      {"ROSSI MARIO", "BIANCHI SRL", "Sfratto", "310226", "Data non valida.", kOpened},
      {"ROSSI MARIO", "BIANCHI SRL", "Sfratto per morosit\u00e0", "", nullptr, 0},
  };
  OpenCases();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    // Otherwise the previous row's refusal would still be among the messages the next check reads.
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      EXPECT_EQ(d->windowTitle(), "Aggiungi");
      EXPECT_EQ(d->Get(kOpened)->text(), QString::fromStdString(Date::Today().ToText()));
      // A new case starts on the blank entry, placed above the registry's parties.
      EXPECT_EQ(Items(d, kClient), (QStringList{"", "BIANCHI SRL", "ROSSI MARIO"}));
      EXPECT_EQ(Combo(d, kClient)->currentIndex(), 0);
      // The correspondent is optional, yet its list also holds exactly one blank entry.
      EXPECT_EQ(Items(d, kCorrespondent), (QStringList{"", "BIANCHI SRL", "ROSSI MARIO"})) << "no second blank";
      if (c.client) Choose(d, kClient, c.client);
      if (c.opponent) Choose(d, kOpponent, c.opponent);
      if (!c.subject.isEmpty()) Type(d, kSubject, c.subject);
      if (!c.opened.isEmpty()) Type(d, kOpened, c.opened);
      Click(d, 201);
      // After the refusal the editor is cancelled, so PRATICA writes nothing for this row.
      if (c.message) testing::ExpectRefusedThenCancel(ui_, d, c.message, c.focus);
    });
    // Only the last row is accepted, and refused rows use up no code, so the only case gets code
    // 1.
    EXPECT_EQ(PRATICA(true), c.message == nullptr);
  }
  EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE"), Strings{"1"});
  data::WorkArea& w = data::WorkAreas::Get().Current();
  EXPECT_EQ(w.GetText("CODICE"), Code(1));
  EXPECT_EQ(Text("CLIENTE"), "ROSSI MARIO");
  EXPECT_EQ(Text("CONTROP"), "BIANCHI SRL");
  EXPECT_EQ(Text("OGGETTO"), "Sfratto per morosit\xE0");
  EXPECT_EQ(Text("CORRISP"), "");
  // A new case takes today's date as its opening date when none is typed.
  EXPECT_EQ(std::get<Date>(w.Get("APERTA_IL")), Date::Today());
}

TEST_F(CasesTest, CancellingAsksOnlyAfterAChange) {
  AddParty("ROSSI MARIO");
  AddCase(1, "ROSSI MARIO", "ROSSI MARIO", "Divisione ereditaria");
  OpenCases();
  data::WorkAreas::Get().Current().GoTop();
  struct Case {
    std::function<void(TDialog*)> change;  // nullptr: none
    Strings asked;
  };
  // Row 2 opens the client's read-only view and closes it with Escape, which leaves the editor
  // unchanged; the other rows change a field, a list or the notes memo.
  const Case cases[] = {
      {nullptr, {}},
      {[](TDialog* d) {  // looking at the client is no change
         ::torv::testing::WhenModal([](QWidget* v) {
           EXPECT_EQ(AsDialog(v)->Get(101)->text(), "ROSSI MARIO");
           QTest::keyClick(v, Qt::Key_Escape);
         }, d);
         Click(d, kViewClient);
       },
       {}},
      {[](TDialog* d) { Type(d, kJudge, "Dott. Verdi"); }, {"Annullo le modifiche?"}},
      {[](TDialog* d) { Choose(d, kCorrespondent, "ROSSI MARIO"); }, {"Annullo le modifiche?"}},
      {[](TDialog* d) {
         testing::Focus(d->ControlAs<QPlainTextEdit>(kNotes));
         QTest::keyClicks(d->ControlAs<QPlainTextEdit>(kNotes), "x");
       },
       {"Annullo le modifiche?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      EXPECT_EQ(d->windowTitle(), "Modifica");
      if (c.change) c.change(d);
      // The yes is queued before the Escape, so the question, when it comes, lets the editor go;
      // rows that change nothing queue no answer, and any question they raised would show up in
      // Messages.
      if (!c.asked.empty()) ui_.Answer(kAnswerYes);
      QTest::keyClick(d, Qt::Key_Escape);
      EXPECT_FALSE(d->isVisible());
    });
    // A cancelled editor writes nothing, with or without a question.
    EXPECT_FALSE(PRATICA(false));
    EXPECT_EQ(ui_.Messages(), c.asked);
  }
}

// A case keeps a party text the registry no longer holds, and saves it
// back unchanged; its "Scheda" shows nothing, nor does a blank one's.
TEST_F(CasesTest, APartyGoneFromTheRegistryStaysWithTheCase) {
  AddParty("BIANCHI SRL");
  AddParty("ROSSI MARIO");
  Add("PRATICHE", {{"CODICE", Code(7)},
                   {"CLIENTE", std::string("VECCHI SNC")},
                   {"CONTROP", std::string("BIANCHI SRL")},
                   {"OGGETTO", std::string("Recupero crediti")},
                   {"RUOLO", std::string("1234/26")},
                   {"APERTA_IL", Date::FromYmd(2019, 3, 4)},
                   {"NOTE", std::string("prima\r\nseconda")}});
  OpenCases();
  data::WorkArea& w = data::WorkAreas::Get().Current();
  w.GoTop();
  const std::vector<const char*> fields = {"CODICE", "CLIENTE", "CONTROP", "OGGETTO", "RUOLO", "CORRISP", "NOTE"};
  Strings before;
  for (const char* f : fields) before.push_back(w.GetText(f));
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    // The stored client text that no registry entry holds stands first and stays chosen, so saving
    // keeps it as it is.
    EXPECT_EQ(Items(d, kClient), (QStringList{"VECCHI SNC", "BIANCHI SRL", "ROSSI MARIO"}));
    EXPECT_EQ(Combo(d, kClient)->currentIndex(), 0);
    // The opponent is in the registry, so no extra entry is added for it.
    EXPECT_EQ(Items(d, kOpponent), (QStringList{"BIANCHI SRL", "ROSSI MARIO"}));
    EXPECT_EQ(Combo(d, kOpponent)->currentText(), "BIANCHI SRL");
    EXPECT_EQ(Combo(d, kCorrespondent)->currentIndex(), 0);
    // Dates show as day/month/two-digit year: 4 March 2019 is "04/03/19".
    EXPECT_EQ(d->Get(kOpened)->text(), "04/03/19");
    // The memo's CR LF line ends show as single newlines; the change test below checks they are
    // stored back as CR LF.
    EXPECT_EQ(d->ControlAs<QPlainTextEdit>(kNotes)->toPlainText(), "prima\nseconda");
    // The client text is not in the registry and the correspondent is blank, so neither button
    // opens a view.
    EXPECT_TRUE(testing::ShowsNoDialog([&] { Click(d, kViewClient); }, d));
    EXPECT_TRUE(testing::ShowsNoDialog([&] { Click(d, kViewCorrespondent); }, d));
    // The "Scheda" buttons are passed over by Tab.
    testing::Focus(Combo(d, kClient));
    QTest::keyClick(Combo(d, kClient), Qt::Key_Tab);
    EXPECT_EQ(FocusId(d), kOpponent);
    testing::Focus(d->Get(kDocket));
    QTest::keyClick(d->Get(kDocket), Qt::Key_Tab);
    EXPECT_EQ(FocusId(d), kCorrespondent);
    QTest::keyClick(Combo(d, kCorrespondent), Qt::Key_Tab);
    EXPECT_EQ(FocusId(d), kOpened);
    Click(d, 201);
  });
  ASSERT_TRUE(PRATICA(false));
  EXPECT_TRUE(ui_.events().empty());
  // Raw GetText, padding included: an unchanged save writes back exactly the bytes it read.
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(w.GetText(fields[i]), before[i]) << fields[i];
  EXPECT_EQ(std::get<Date>(w.Get("APERTA_IL")), Date::FromYmd(2019, 3, 4));
}

TEST_F(CasesTest, AChangeRewritesTheFieldsButNeverTheCode) {
  AddParty("BIANCHI SRL");
  AddParty("ROSSI MARIO");
  AddParty("STUDIO NERI");
  AddCase(5, "ROSSI MARIO", "BIANCHI SRL", "Risarcimento danni");
  OpenCases();
  data::WorkArea& w = data::WorkAreas::Get().Current();
  w.GoTop();
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    Choose(d, kClient, "BIANCHI SRL");
    Choose(d, kOpponent, "ROSSI MARIO");
    Type(d, kCourt, "Tribunale di Bologna");
    // The section's "@!" picture upper-cases its input, and the field holds three characters: "2a"
    // is stored as "2A ".
    Type(d, kSection, "2a");
    Type(d, kDocket, "rg 991/26");
    Choose(d, kCorrespondent, "STUDIO NERI");
    Type(d, kOpened, "150126");
    auto* notes = d->ControlAs<QPlainTextEdit>(kNotes);
    testing::Focus(notes);
    QTest::keyClicks(notes, "udienza");
    // Return inside the memo starts a new line rather than confirming the editor.
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, "rinviata");
    // Enter on a list confirms, as in every editor; it never opens a party.
    testing::Focus(Combo(d, kCorrespondent));
    QTest::keyClick(Combo(d, kCorrespondent), Qt::Key_Return);
  });
  ASSERT_TRUE(PRATICA(false));
  // A change never writes CODICE, so the case keeps code 5.
  EXPECT_EQ(w.GetText("CODICE"), Code(5));
  EXPECT_EQ(Text("CLIENTE"), "BIANCHI SRL");
  EXPECT_EQ(Text("CONTROP"), "ROSSI MARIO");
  EXPECT_EQ(Text("FORO"), "Tribunale di Bologna");
  EXPECT_EQ(w.GetText("SEZIONE"), "2A ");
  EXPECT_EQ(Text("RUOLO"), "RG 991/26");
  EXPECT_EQ(Text("CORRISP"), "STUDIO NERI");
  EXPECT_EQ(std::get<Date>(w.Get("APERTA_IL")), Date::FromYmd(2026, 1, 15));
  EXPECT_EQ(w.GetText("NOTE"), "udienza\r\nrinviata");
  // A rewrite in place leaves PRACOD with a single key for the case, not a second one.
  EXPECT_EQ(Codes("PRATICHE", "PRACOD", "CODICE"), Strings{"5"}) << "one case, found by its code";
}

// Text beyond a field's width stops at the width (an accented letter
// counts one), characters outside Windows-1252 are stored as "?".
TEST_F(CasesTest, TextStopsAtTheFieldsWidth) {
  AddParty("ROSSI MARIO");
  struct Case {
    int id;
    const char* field;
    QString typed;
    std::string stored;
  };
  // Each stored value is the typed text cut at the field's width: OGGETTO keeps 50 characters (up
  // to "emes"), FORO 45, MAGISTRATO 20, SEZIONE 3 and RUOLO 9. Text trims the padding, so shorter
  // values compare too.
  const Case cases[] = {
      {kSubject, "OGGETTO", "Opposizione a decreto ingiuntivo n. 1234/2026 emesso dal Giudice di pace",
       "Opposizione a decreto ingiuntivo n. 1234/2026 emes"},
      {kCourt, "FORO", "Corte d'appello di Bologna, sezione specializzata imprese",
       "Corte d'appello di Bologna, sezione specializ"},
      {kJudge, "MAGISTRATO", "Dott.ssa Niccolò Łukasiewicz", "Dott.ssa Niccol\xF2 ?uk"},
      {kSection, "SEZIONE", "IIIa", "III"},
      {kDocket, "RUOLO", "12345/2026/bis", "12345/202"},
  };
  OpenCases();
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    Choose(d, kClient, "ROSSI MARIO");
    Choose(d, kOpponent, "ROSSI MARIO");
    for (const Case& c : cases) Type(d, c.id, c.typed);
    Click(d, 201);
  });
  ASSERT_TRUE(PRATICA(true));
  for (const Case& c : cases) EXPECT_EQ(Text(c.field), c.stored) << c.field;
}

TEST_F(CasesTest, AFullOrMissingDiskBringsTheEditorBackAndWritesNothing) {
  AddParty("BIANCHI SRL");
  AddParty("ROSSI MARIO");
  struct Case {
    std::function<void()> fault;
    const char* message;
  };
  // Each row makes the confirmation fail in a different way: first too little free disk space,
  // then a folder that is not ready.
  const Case cases[] = {
      {[] { platform::SetFreeDiskSpaceForTesting([](const std::string&) { return uint64_t(8191); }); },
       "Spazio sul disco insufficiente."},
      {[] { platform::SetFolderReadyForTesting([](const std::string&) { return false; }); }, "Disco non pronto."},
  };
  auto heal = [] {
    platform::SetFreeDiskSpaceForTesting(nullptr);
    platform::SetFolderReadyForTesting(nullptr);
  };
  OpenCases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui_.Clear();
    // The fault is set before the editor opens, so it is already there at the first confirmation.
    c.fault();
    ::torv::testing::WhenModal([&](QWidget* w) {
      TDialog* first = AsDialog(w);
      ::torv::testing::WhenModal([&](QWidget* again) {
        TDialog* d = AsDialog(again);
        EXPECT_EQ(ui_.Messages(), Strings{c.message});
        // Nothing was written by the failed attempt: row 0 finds no cases, and row 1 finds only
        // the case row 0 saved.
        EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE").size(), size_t(&c - cases)) << "nothing written";
        EXPECT_EQ(Combo(d, kClient)->currentText(), "ROSSI MARIO");
        EXPECT_EQ(Combo(d, kOpponent)->currentText(), "BIANCHI SRL");
        EXPECT_EQ(d->Get(kSubject)->text(), "Sfratto");
        EXPECT_EQ(d->Get(kDocket)->text(), "55/26");
        // The fault is removed before confirming again, so this second confirmation writes the
        // case.
        heal();
        Click(d, 201);
      }, first);
      Choose(first, kClient, "ROSSI MARIO");
      Choose(first, kOpponent, "BIANCHI SRL");
      Type(first, kSubject, "Sfratto");
      Type(first, kDocket, "55/26");
      Click(first, 201);
    });
    EXPECT_TRUE(PRATICA(true));
    // Removed again after PRATICA returns, so the next row starts without a fault even if the
    // inner handler never ran.
    heal();
  }
  EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE"), (Strings{"1", "2"}));
}

// The read-only view shows the party of exactly the case's text: a party
// whose identifier merely begins with it is somebody else.
TEST_F(CasesTest, TheReadOnlyViewShowsOnlyThePartyOfThatExactIdentifier) {
  AddParty("ROSSI", "Rossi Franco");
  Add("SCHEDE", {{"RAGSOC", std::string("ROSSI MARIO")},
                 {"DESCR1", std::string("Rossi Mario")},
                 {"LOCALITA", std::string("Forl\xEC")},
                 {"CAP", std::string("47121")},
                 {"NATO_IL", Date::FromYmd(1961, 5, 2)},
                 {"NOTE", std::string("prima\r\nseconda")}});
  AddCase(1, "ROSSI", "ROSSI MARIO", "Divisione");
  OpenCases();
  data::WorkArea& cases = data::WorkAreas::Get().Current();
  cases.GoTop();
  const int area = cases.number();
  struct Case {
    std::string identifier;
    const char* shown;  // the first name line shown; nullptr: nothing shown
  };
  // Trailing blanks of the identifier are trimmed; "ROSSI MA" reaches a record by seek, but that
  // record's identifier differs, so nothing is shown. "rossi", an empty identifier and "NERI" find
  // no party at all.
  const Case views[] = {{"ROSSI MARIO", "Rossi Mario"}, {"ROSSI", "Rossi Franco"}, {"ROSSI MARIO   ", "Rossi Mario"},
                        {"ROSSI MA", nullptr},           {"rossi", nullptr},       {"", nullptr},
                        {"NERI", nullptr}};
  for (const Case& v : views) {
    SCOPED_TRACE(v.identifier);
    if (!v.shown) {
      EXPECT_TRUE(testing::ShowsNoDialog([&] { SCHEDA(v.identifier); }));
    } else {
      ::torv::testing::WhenModal([&](QWidget* w) {
        TDialog* d = AsDialog(w);
        EXPECT_EQ(d->windowTitle(), "Scheda");
        EXPECT_EQ(d->Get(102)->text(), v.shown);
        // Controls 101 to 113 are disabled by their WHEN; the last field, the notes on 114, is a
        // read-only memo.
        for (int id = 101; id <= 113; ++id) EXPECT_FALSE(d->Get(id)->isEnabled()) << id;
        EXPECT_TRUE(d->ControlAs<QPlainTextEdit>(114)->isReadOnly());
        // The view has only a close button; it has no confirm button 202.
        EXPECT_EQ(d->Button(202), nullptr);
        if (v.identifier == "ROSSI MARIO") {
          EXPECT_EQ(d->Get(108)->text(), "Forlì");
          EXPECT_EQ(d->Get(109)->text(), "47121");
          EXPECT_EQ(d->Get(111)->text(), "02/05/61");
          EXPECT_EQ(d->ControlAs<QPlainTextEdit>(114)->toPlainText(), "prima\nseconda");
        }
        Click(d, 201);
      });
      SCHEDA(v.identifier);
    }
    // The view opens SCHEDE in a table of its own, which is closed again: the selected area, the
    // open areas and the case record all stay as they were.
    EXPECT_EQ(data::WorkAreas::Get().selected(), area);
    EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{area});
    EXPECT_EQ(cases.GetText("CODICE"), Code(1));
  }
  EXPECT_TRUE(ui_.events().empty()) << "closing asks nothing";
}

// --- The case list -----------------------------------------------------------

std::string Client(TDialog* d) { return TrimRight(Browse(d)->workArea().GetText("CLIENTE")); }

TEST_F(CasesTest, AnEmptyListOffersOnlyAdding) {
  AddParty("BIANCHI SRL");
  AddParty("ROSSI MARIO");
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Pratiche");
    EXPECT_EQ(Browse(d)->aHeaders, (QStringList{"CLIENTE", "CONTROPARTE", "OGGETTO"}));
    // With no case in the list, all five case buttons are disabled and only adding is enabled.
    EXPECT_EQ(CaseButtons(d), std::vector<bool>(5, false));
    EXPECT_TRUE(d->Button(202)->isEnabled());
    QTest::keyClick(Browse(d), Qt::Key_Return);  // nothing to change: no editor
    ::torv::testing::WhenModal([](QWidget* e) { FillAndConfirm(AsDialog(e), "ROSSI MARIO", "BIANCHI SRL", "Sfratto"); },
                               d);
    Click(d, 202);
    // After adding, the list stands on the new case, and each button that needs a case is enabled.
    EXPECT_EQ(CaseButtons(d), std::vector<bool>(5, true));
    EXPECT_EQ(Client(d), "ROSSI MARIO");
    // The print-out, the deadlines and the fee notes come back to the case.
    {
      // Previews are counted instead of printed, so the print button can be checked without a
      // printer.
      testing::PreviewCapture preview;
      Click(d, 205);
      EXPECT_EQ(preview.previews, 1);
      EXPECT_EQ(Client(d), "ROSSI MARIO");
      ui_.Clear();  // the printing progress box
    }
    for (int id : {206, 207}) {
      ::torv::testing::WhenModal([](QWidget* s) { QTest::keyClick(s, Qt::Key_Escape); }, d);
      Click(d, id);
      EXPECT_EQ(Client(d), "ROSSI MARIO");
    }
    Click(d, 201);
  });
  PRATICHE();
  EXPECT_TRUE(ui_.events().empty());
  EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE"), Strings{"1"});
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty()) << "the screen closes its table";
}

TEST_F(CasesTest, TypingSearchesByClientInAnyCase) {
  const char* clients[] = {"VERDI", "rossi anna", "Bianchi", "ROSSO", "RoSa Maria"};
  int code = 0;
  for (const char* c : clients) AddCase(++code, c, "X", "Y");
  struct Step {
    Qt::Key key;
    const char* client;  // where the list stands after the key
  };
  // Typed keys build a search text matched against CLIENTE without regard to case, over the order
  // Bianchi, RoSa Maria, rossi anna, ROSSO, VERDI. "r" to "ros" stay on RoSa Maria, "ross" moves
  // to rossi anna, "rossz" matches nothing and its last key is dropped, "rosso" finds ROSSO, and
  // the backspaces walk back until the empty search goes to Bianchi.
  const Step steps[] = {
      {Qt::Key_R, "RoSa Maria"}, {Qt::Key_O, "RoSa Maria"}, {Qt::Key_S, "RoSa Maria"},
      {Qt::Key_S, "rossi anna"}, {Qt::Key_Z, "rossi anna"},  // matches nothing: dropped
      {Qt::Key_O, "ROSSO"},      {Qt::Key_Backspace, "rossi anna"}, {Qt::Key_Backspace, "RoSa Maria"},
      {Qt::Key_Backspace, "RoSa Maria"}, {Qt::Key_Backspace, "RoSa Maria"},
      {Qt::Key_Backspace, "Bianchi"},  // an empty search goes to the first case
  };
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    EXPECT_EQ(Client(d), "Bianchi");
    for (const Step& s : steps) {
      // O is sent with Shift, so the typed search mixes upper and lower case.
      QTest::keyClick(Browse(d), s.key, s.key == Qt::Key_O ? Qt::ShiftModifier : Qt::NoModifier);
      EXPECT_EQ(Client(d), s.client) << "after " << QTest::toString(s.key);
    }
    // After End the next key starts a new search, so B finds Bianchi rather than extending the old
    // text.
    QTest::keyClick(Browse(d), Qt::Key_End);  // a move starts a new search
    QTest::keyClick(Browse(d), Qt::Key_B);
    EXPECT_EQ(Client(d), "Bianchi");
    Click(d, 201);
  });
  PRATICHE();
}

// The case's deadlines and fee note lines go before the case; those of
// other cases stay, and every index of the tables follows.
TEST_F(CasesTest, DeletingACaseDeletesItsDeadlinesAndFeeNoteLines) {
  AddCase(1, "ALFA", "X", "Prima");
  AddCase(2, "BETA", "X", "Seconda");
  AddCase(3, "GAMMA", "X", "Terza");
  const Date d1 = Date::FromYmd(2027, 1, 11), d2 = Date::FromYmd(2027, 2, 1);
  // Case 1 owns three of the five deadlines and two of the three fee note lines; cases 2 and 3 own
  // the rest.
  for (int code : {1, 2, 1, 3, 1}) AddDeadline(code, code == 1 ? d1 : d2, "Udienza");
  for (int code : {2, 1, 1}) AddFeeLine(code, "Atto di citazione");
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    QTest::keyClick(Browse(d), Qt::Key_Down);
    EXPECT_EQ(Client(d), "BETA");
    // Cancel at the question leaves BETA and all five deadlines untouched.
    ui_.Answer(kAnswerCancel);
    Click(d, 204);
    EXPECT_EQ(Client(d), "BETA");
    EXPECT_EQ(Codes("SCADENZE", "SCAPRA", "PRATICA").size(), 5u);
    QTest::keyClick(Browse(d), Qt::Key_Up);
    // OK, this time on ALFA, deletes case 1 together with its deadlines and fee note lines.
    ui_.Answer(kAnswerOk);
    Click(d, 204);
    EXPECT_EQ(Client(d), "BETA") << "the list moves to the following case";
    Click(d, 201);
  });
  PRATICHE();
  EXPECT_EQ(ui_.Messages(), (Strings{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE"), (Strings{"2", "3"}));
  EXPECT_EQ(Codes("PRATICHE", "PRACOD", "CODICE"), (Strings{"2", "3"}));
  // Both deadline indexes, and the fee note lines, no longer list any entry of case 1.
  EXPECT_EQ(Codes("SCADENZE", "SCAPRA", "PRATICA"), (Strings{"2", "3"}));
  EXPECT_EQ(Codes("SCADENZE", "SCADAT", "PRATICA"), (Strings{"2", "3"}));
  EXPECT_EQ(Codes("PARCELLE", "PARCELLE", "PRATICA"), Strings{"2"});
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
}

// The whole file, read as raw bytes, so the damaged index can be compared before and after.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An error break in the middle of the cascade ends the screen with the
// handler's message; the case stays, and so does whatever was not reached.
TEST_F(CasesTest, AnErrorInTheCascadeLeavesTheCaseAndEndsTheScreen) {
  struct Case {
    const char* damaged;
    size_t deadlinesLeft, linesLeft;
  };
  // Damaging SCAPRA.NTX stops the cascade before any deadline goes, so all three deadlines and
  // both lines stay. Damaging PARCELLE.NTX stops it after case 1's two deadlines are gone, so one
  // deadline and both lines stay.
  const Case cases[] = {{"SCAPRA.NTX", 3, 2}, {"PARCELLE.NTX", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    // Each row starts from fresh tables, so the first row's damage does not carry over.
    for (const char* t : {"PRATICHE", "SCADENZE", "PARCELLE"}) Recreate(t);
    ui_.Clear();
    AddCase(1, "ALFA", "X", "Prima");
    AddCase(2, "BETA", "X", "Seconda");
    for (int code : {1, 1, 2}) AddDeadline(code, Date::FromYmd(2027, 1, code), "Udienza");
    for (int code : {1, 2}) AddFeeLine(code, "Parere");
    {
      std::fstream f(c.damaged, std::ios::in | std::ios::out | std::ios::binary);
      // The first 512 bytes of the index are overwritten with 0xFF, which the handler reports as
      // corrupt.
      f.write(std::string(512, '\xFF').data(), 512);
    }
    const std::string damaged = Bytes(c.damaged);
    bool closedByItself = false;
    ::torv::testing::WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      ui_.Answer(kAnswerOk);
      Click(d, 204);
      // Gives the error break time to close the screen; if the screen is still open it is closed
      // by hand, so the test cannot hang.
      QTest::qWait(50);
      closedByItself = !d->isVisible();
      if (!closedByItself) Click(d, 201);
    });
    PRATICHE();
    EXPECT_TRUE(closedByItself);
    const Strings messages = ui_.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Confermi la cancellazione?");
    EXPECT_NE(messages[1].find(std::string(c.damaged) + " risulta corrotto."), std::string::npos) << messages[1];
    EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
    EXPECT_EQ(Bytes(c.damaged), damaged) << "the damaged file is left as it was";
    EXPECT_EQ(Codes("PRATICHE", "PRACLI", "CODICE"), (Strings{"1", "2"}));
    EXPECT_EQ(Codes("SCADENZE", "SCADAT", "PRATICA").size(), c.deadlinesLeft);
    // Opened without an index, so the damaged PARCELLE.NTX is not read; live lines are counted by
    // skipping the records flagged as deleted.
    data::ScopedTable lines("PARCELLE", {});
    size_t live = 0;
    for (lines->GoTop(); !lines->Eof(); lines->Skip(1)) live += !lines->Deleted();
    EXPECT_EQ(live, c.linesLeft);
  }
}

// --- Several workstations ----------------------------------------------------

constexpr int kEach = 12;
constexpr const char* kWorkstationFolder = "TORV_CASE_WORKSTATION";

// One workstation adding cases through the editor, as a process of its own
// started by the test below.
TEST(CaseWorkstation, AddsCases) {
  const char* folder = std::getenv(kWorkstationFolder);
  // Runs only as a child process, which the two-workstation test starts with the folder set in
  // this variable.
  if (!folder) GTEST_SKIP() << "a workstation of TwoWorkstationsAddingCasesGetConsecutiveCodes";
  std::filesystem::current_path(folder);
  ScriptedUi ui;
  ScopedUi scoped(ui);
  const QString client = QString::fromLocal8Bit(std::getenv("TORV_CASE_CLIENT"));
  data::DBOPEN(false, "PRATICHE");
  data::ORDADD("PRACLI");
  data::ORDADD("PRACOD");
  for (int i = 0; i < kEach; ++i) {
    ::torv::testing::WhenModal([&](QWidget* w) {
      FillAndConfirm(AsDialog(w), client, client, QString("Pratica %1").arg(i));
    });
    ASSERT_TRUE(PRATICA(true));
  }
  // The child closes its tables before it ends, so the parent reads the same table afterwards.
  data::CLOSEALL();
  EXPECT_TRUE(ui.events().empty());
}

TEST_F(CasesTest, TwoWorkstationsAddingCasesGetConsecutiveCodes) {
  AddParty("ALFA");
  AddParty("BETA");
  const std::string folder = std::filesystem::current_path().string();
  std::vector<pid_t> workstations;
  for (const char* client : {"ALFA", "BETA"})
    workstations.push_back(testing::StartWorkstation(
        "CaseWorkstation.AddsCases", {{kWorkstationFolder, folder}, {"TORV_CASE_CLIENT", client}}));
  testing::ExpectAllSucceed(workstations);
  data::DBOPEN(false, "PRATICHE");
  data::WorkArea& w = data::WorkAreas::Get().Current();
  std::map<std::string, int> perClient;
  int expected = 0;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) {
    // Two processes adding 12 cases each at the same time still end with codes 1 to 24 in record
    // order, with no gap and no repeat.
    EXPECT_EQ(w.GetText("CODICE"), Code(++expected)) << "entry order";
    ++perClient[Text("CLIENTE")];
    // Each workstation passes its client name as the opponent too, so the two always match.
    EXPECT_EQ(Text("CLIENTE"), Text("CONTROP"));
  }
  EXPECT_EQ(expected, 2 * kEach);
  EXPECT_EQ(perClient, (std::map<std::string, int>{{"ALFA", kEach}, {"BETA", kEach}}));
  // PRACOD is opened only now, and it counts 24 keys: every case written by either process reached
  // the index.
  data::ORDADD("PRACOD");
  EXPECT_EQ(w.KeyCount(), uint64_t(2 * kEach)) << "the index saw every case";
}

// With TORV_SCREENSHOT_DIR set, saves pictures of the case list and the
// case editor for the documentation.
TEST_F(CasesTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  auto save = [out](QWidget* w, const char* name) {
    // Gives the dialog time to paint before it is grabbed.
    QTest::qWait(300);
    w->grab().save(QString("%1/%2.png").arg(out, name));
  };
  for (const char* p : {"BIANCHI COSTRUZIONI S.R.L.", "COMUNE DI BERGAMO", "ESPOSITO GIUSEPPE", "FERRARI LUCIA",
                        "ROSSI MARIO", "STUDIO LEGALE NERI", "VERDI ANNA"})
    AddParty(p);
  struct Sample {
    const char *client, *opponent, *subject, *court, *section, *judge, *docket;
  };
  const Sample samples[] = {
      {"BIANCHI COSTRUZIONI S.R.L.", "COMUNE DI BERGAMO", "Opposizione a ordinanza-ingiunzione",
       "Tribunale di Bergamo", "I", "Dott. Colombo", "4521/26"},
      {"ESPOSITO GIUSEPPE", "FERRARI LUCIA", "Risarcimento danni da sinistro stradale", "Tribunale di Milano",
       "X", "Dott.ssa Russo", "18833/25"},
      {"FERRARI LUCIA", "ESPOSITO GIUSEPPE", "Separazione consensuale", "Tribunale di Bergamo", "I",
       "Dott. Gallo", "702/26"},
      {"ROSSI MARIO", "VERDI ANNA", "Sfratto per morosit\xE0", "Tribunale di Bergamo", "III", "Dott. Greco",
       "1290/26"},
      {"VERDI ANNA", "BIANCHI COSTRUZIONI S.R.L.", "Decreto ingiuntivo - vizi dell'opera",
       "Giudice di pace di Bergamo", "", "Avv. Conti", "388/26"},
  };
  int code = 0;
  for (const Sample& s : samples)
    Add("PRATICHE", {{"CODICE", Code(++code)},
                     {"CLIENTE", std::string(s.client)},
                     {"CONTROP", std::string(s.opponent)},
                     {"OGGETTO", std::string(s.subject)},
                     {"FORO", std::string(s.court)},
                     {"SEZIONE", std::string(s.section)},
                     {"MAGISTRATO", std::string(s.judge)},
                     {"RUOLO", std::string(s.docket)},
                     {"CORRISP", std::string(code == 4 ? "STUDIO LEGALE NERI" : "")},
                     {"APERTA_IL", Date::FromYmd(2026, code, 10 + code)},
                     {"NOTE", std::string("Prima udienza fissata; depositare memoria entro i termini.")}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    TDialog* d = AsDialog(w);
    // "ro" moves the list to ROSSI MARIO, the first client that begins with it, and the editor
    // opened by 203 shows that case.
    QTest::keyClicks(Browse(d), "ro");
    save(d, "pratiche");
    ::torv::testing::WhenModal([&](QWidget* e) {
      save(e, "pratica");
      QTest::keyClick(e, Qt::Key_Escape);
    }, d);
    Click(d, 203);
    Click(d, 201);
  });
  PRATICHE();
}

}  // namespace
}  // namespace torv::cases
