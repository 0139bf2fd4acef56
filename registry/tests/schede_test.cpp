// The party registry driven through its real dialogs, over real tables.
#include "registry/schede.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <filesystem>
#include <functional>

#include "registry/lib.h"
#include "toolkit/testing/screen_fixture.h"
#include "util/gui/qtext.h"

namespace torv::registry {
namespace {

using schede::SCHEDA;
using schede::SCHEDE;
using testing::Browse;
using testing::ChangeAndDelete;
using testing::AsDialog;
using testing::Click;
using testing::FocusId;
using testing::Type;
using Strings = std::vector<std::string>;

class SchedaTest : public testing::ScreenTest {};

TEST_F(SchedaTest, LeavingTheIdentifierFillsAnEmptyFirstNameLineOnly) {
  struct Case {
    const char* firstLine;  // typed before the identifier; nullptr: none
    std::string stored;
  };
  // The first case passes nullptr, so nothing is typed in 102 and the identifier is copied. The
  // second has 102 already filled when the identifier is left, so it is stored as typed.
  const Case cases[] = {{nullptr, "ROSSI MARIO"}, {"Rossi Mario avv.", "Rossi Mario avv."}};
  OpenHere("SCHEDE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ::torv::testing::WhenModal([&](QWidget* w) {
      // The handler is queued before SCHEDA(true) runs and fires when the editor goes modal, so
      // everything below happens inside that call.
      toolkit::TDialog* d = AsDialog(w);
      EXPECT_EQ(d->windowTitle(), "Aggiungi");
      if (c.firstLine) Type(d, 102, c.firstLine);
      Type(d, 101, "ROSSI MARIO");
      // The fill is triggered by focus leaving field 101. Checking 102 right after the Tab, before
      // any confirmation, shows that it does not wait for button 201.
      QTest::keyClick(d->Get(101), Qt::Key_Tab);
      EXPECT_EQ(d->Get(102)->text().toStdString(), c.stored);
      Click(d, 201);
    });
    // SCHEDA(true) opens the editor for a new party and returns true here because the party was
    // written. The current work area then stands on that record, which is what GetText reads.
    ASSERT_TRUE(SCHEDA(true));
    // TrimRight is needed because stored text is padded to the field's width, as the width test
    // further down shows byte for byte.
    EXPECT_EQ(TrimRight(data::WorkAreas::Get().Current().GetText("DESCR1")), c.stored);
  }
  // Both passes store the same identifier, so two equal rows prove that adding a party never
  // checks for an existing one.
  EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), (Strings{"ROSSI MARIO", "ROSSI MARIO"})) << "no uniqueness rule";
  EXPECT_TRUE(ui_.Messages().empty());
}

// Each case types into a new party and confirms: refused cases name the
// message and the field that gets the focus; accepted ones are written.
TEST_F(SchedaTest, ConfirmationChecksTheFieldsInOrder) {
  // `typed` pairs a control id with the keys typed into it, applied in order. `message` and
  // `focus` are only read when the case is refused.
  struct Case {
    std::vector<std::pair<int, QString>> typed;
    const char* message;  // nullptr: accepted
    int focus;
  };
  const Case cases[] = {
      {{}, "Campo non valido.", 101},                                // empty identifier
      {{{101, "BIANCHI"}, {102, ""}}, "Campo non valido.", 102},     // first name line emptied
      {{{101, "BIANCHI"}, {112, "AAABBB00A01A000A"}}, "Campo non valido.", 112},  // wrong check letter
      {{{101, "BIANCHI"}, {112, "12345678901"}}, "Campo non valido.", 112},       // wrong check digit
      {{{101, "BIANCHI"}, {112, "ABC123"}}, "Campo non valido.", 112},            // neither length
      {{{101, "BIANCHI"}, {111, "310299"}}, "Data non valida.", 111},
      {{{112, "AAABBB00A01A000I"}}, "Campo non valido.", 101},  // only the first fault is told
      {{{101, "BIANCHI"}, {112, "aaabbb00a01a000i"}}, nullptr, 0},  // typed in capitals
      {{{101, "BIANCHI"}, {112, "12345678903"}}, nullptr, 0},
      {{{101, "BIANCHI"}, {111, "010280"}}, nullptr, 0},
      {{{101, "BIANCHI"}}, nullptr, 0},  // no tax code at all
  };
  OpenHere("SCHEDE");
  size_t written = 0;
  for (const Case& c : cases) {
    // The case index, taken as the pointer difference from the start of the array, names the case
    // in a failure, since cases carry no label.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    // Clearing the scripted messages means the helper below sees only this case's refusal.
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      for (const auto& [id, keys] : c.typed) Type(d, id, keys);
      Click(d, 201);
      // After checking the message and the focused control, the helper cancels the editor, so
      // SCHEDA returns false for every refused case.
      if (c.message) testing::ExpectRefusedThenCancel(ui_, d, c.message, c.focus);
    });
    EXPECT_EQ(SCHEDA(true), c.message == nullptr);
    // `written` counts the accepted cases so far. Comparing it with the row count after each case
    // shows a refused confirmation adds no row.
    if (!c.message) ++written;
    EXPECT_EQ(Texts("SCHEDE", "RAGSOC").size(), written);
  }
  // There is one value per accepted case, in the order they ran. The lower-case tax code comes
  // back in capitals, the eleven-digit one is stored as typed, and the last two cases stored none.
  EXPECT_EQ(Texts("SCHEDE", "P_IVA"), (Strings{"AAABBB00A01A000I", "12345678903", "", ""}));
  // The third written row is the "010280" case, read as dd/mm/yy, 1 February 1980. By the same
  // reading "310299" is 31 February and is refused.
  EXPECT_EQ(std::get<Date>(Column("SCHEDE", "SCHEDE", "NATO_IL")[2]), Date::FromYmd(1980, 2, 1));
}

// An untouched editor closes without asking. Once a line field or the notes alone have changed,
// leaving asks "Annullo le modifiche?" each time it is tried.
TEST_F(SchedaTest, CancellingAsksOnlyAfterAChange) {
  OpenHere("SCHEDE");
  ::torv::testing::WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // Escape on a new party with nothing typed returns false and raises no question at all, so the
  // event list stays empty.
  EXPECT_FALSE(SCHEDA(true));
  EXPECT_TRUE(ui_.events().empty());

  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    Type(d, 107, "Via Roma 1");
    Type(d, 113, "06 1234");
    QTest::keyClick(d, Qt::Key_Escape);  // "Annullo le modifiche?" answered No (its default)
    // Answered No, the editor stays open with the focus back on the last field typed and both
    // typed values intact.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(FocusId(d), 113);
    EXPECT_EQ(d->Get(107)->text(), "Via Roma 1");
    EXPECT_EQ(d->Get(113)->text(), "06 1234");
    // Yes is queued before clicking 202, which asks the same question again. That is why exactly
    // two messages are expected below.
    ui_.Answer(kAnswerYes);
    Click(d, 202);
  });
  EXPECT_FALSE(SCHEDA(true));
  EXPECT_EQ(ui_.Messages(), (Strings{"Annullo le modifiche?", "Annullo le modifiche?"}));
  // Both refusals and the final cancel leave the table without a row.
  EXPECT_TRUE(Texts("SCHEDE", "RAGSOC").empty());

  // A change in the notes alone counts as a change.
  ui_.Clear();
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    // Control 114 is a QPlainTextEdit rather than a line field, so a single character typed there
    // is enough to make cancelling ask.
    auto* note = d->ControlAs<QPlainTextEdit>(114);
    testing::Focus(note);
    QTest::keyClicks(note, "x");
    ui_.Answer(kAnswerYes);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(SCHEDA(true));
  EXPECT_EQ(ui_.Messages(), Strings{"Annullo le modifiche?"});
}

TEST_F(SchedaTest, AChangeRewritesEveryFieldAndKeepsTheNotesLines) {
  // LOCALITA is stored in the code page through Utf8ToCp1252, and NOTE holds CRLF line ends.
  // DESCR4 and INTESTAZ are fields the test never types into.
  Add("SCHEDE", {{"RAGSOC", std::string("VERDI")},
                 {"DESCR1", std::string("Verdi Giuseppe")},
                 {"DESCR4", std::string("quarta riga")},
                 {"INTESTAZ", std::string("Egr. Sig.")},
                 {"LOCALITA", Utf8ToCp1252("Cantù")},
                 {"CAP", std::string("22063")},
                 {"NATO_IL", Date::FromYmd(1913, 10, 10)},
                 {"NOTE", std::string("prima riga\r\nseconda riga")}});
  OpenHere("SCHEDE");
  ::torv::testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    // SCHEDA(false) edits the record the current area stands on, so the editor opens as "Modifica"
    // with the stored values.
    EXPECT_EQ(d->windowTitle(), "Modifica");
    EXPECT_EQ(d->Get(108)->text(), "Cantù");
    // Dates show as dd/mm/yy, so 1913 appears as "10/10/13". The check below shows that an
    // untouched date is not re-read from its two digits.
    EXPECT_EQ(d->Get(111)->text(), "10/10/13");
    // CRLF in the stored notes shows as single line breaks on screen, and the written value at the
    // end has them back as CRLF.
    EXPECT_EQ(d->ControlAs<QPlainTextEdit>(114)->toPlainText(), "prima riga\nseconda riga");
    Type(d, 101, "AVERDI");
    // The CAP field takes digits only, so "2a2b0c63" keeps 2, 2, 0, 6, 3 and shows "22063".
    Type(d, 109, "2a2b0c63");  // digits only
    EXPECT_EQ(d->Get(109)->text(), "22063");
    Type(d, 113, "ab 1");
    auto* note = d->ControlAs<QPlainTextEdit>(114);
    testing::Focus(note);
    // The cursor goes to the end of the notes before Return, so "terza" becomes a third line after
    // the two stored ones.
    note->moveCursor(QTextCursor::End);
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, "terza");
    Click(d, 201);
  });
  ASSERT_TRUE(SCHEDA(false));
  data::WorkArea& w = data::WorkAreas::Get().Current();
  EXPECT_EQ(TrimRight(w.GetText("RAGSOC")), "AVERDI");
  // Changing the identifier leaves an already filled first name line alone; only an empty one is
  // filled, as the first test shows.
  EXPECT_EQ(TrimRight(w.GetText("DESCR1")), "Verdi Giuseppe");
  EXPECT_EQ(TrimRight(w.GetText("DESCR4")), "quarta riga");
  EXPECT_EQ(TrimRight(w.GetText("LOCALITA")), Utf8ToCp1252("Cantù"));
  // "ab 1" is typed in lower case and stored as "AB 1", so the phone field turns letters to
  // capitals.
  EXPECT_EQ(TrimRight(w.GetText("TELEFONO")), "AB 1");
  EXPECT_EQ(std::get<Date>(w.Get("NATO_IL")), Date::FromYmd(1913, 10, 10)) << "a date not typed keeps its century";
  // NOTE is compared without trimming: the written notes are exactly the old lines plus the new
  // one, joined by CRLF.
  EXPECT_EQ(w.GetText("NOTE"), "prima riga\r\nseconda riga\r\nterza");
}

// Text typed or pasted beyond a field's width stops at the width on screen,
// and exactly what the screen shows is written: the field's width in bytes,
// an accented letter counting as one.
TEST_F(SchedaTest, TextLongerThanAFieldStopsAtItsWidth) {
  // `width` is the stored field size in bytes; `shown` is what the control holds after the input
  // is cut. `paste` routes the input through the clipboard instead of keystrokes.
  struct Case {
    int id;
    const char* field;
    int width;
    QString input;
    bool paste;
    QString shown;
  };
  // Each input is longer than its field. With INTESTAZ, width 20, "Spettabile società c" is 20
  // characters with à among them, and the stored value is 20 bytes too. TELEFONO shows its text in
  // capitals.
  const Case cases[] = {
      {101, "RAGSOC", 35, "Studio legale associato Bianchi, Neri & Verdi", false,
       "Studio legale associato Bianchi, Ne"},
      {106, "INTESTAZ", 20, "Spettabile società cooperativa", false, "Spettabile società c"},
      {107, "INDIRIZZO", 35, "Via Giuseppe Garibaldi 12, scala B, interno 7", true,
       "Via Giuseppe Garibaldi 12, scala B,"},
      {109, "CAP", 5, "4012199", false, "40121"},
      {113, "TELEFONO", 30, "051 555 0123 / 333 1234567 (cellulare)", true, "051 555 0123 / 333 1234567 (CE"},
  };
  OpenHere("SCHEDE");
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.field);
      if (c.paste) {
        // Pasting puts the whole long text in at once, so the cut must happen on paste and not
        // only key by key.
        QApplication::clipboard()->setText(c.input);
        testing::Focus(d->Get(c.id));
        QTest::keyClick(d->Get(c.id), Qt::Key_V, Qt::ControlModifier);
      } else {
        Type(d, c.id, c.input);
      }
      EXPECT_EQ(d->Get(c.id)->text(), c.shown);
      // A field already at its width takes no further key.
      QTest::keyClicks(d->Get(c.id), "9");  // nothing more goes in
      EXPECT_EQ(d->Get(c.id)->text(), c.shown);
    }
    Click(d, 201);
  });
  ASSERT_TRUE(SCHEDA(true));
  EXPECT_TRUE(ui_.Messages().empty());
  data::WorkArea& w = data::WorkAreas::Get().Current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(gui::ToQ(w.GetText(c.field)), c.shown);
    // The stored size equals the width in bytes even with à in INTESTAZ, so the accented letter
    // takes one byte in the table.
    EXPECT_EQ(w.GetText(c.field).size(), size_t(c.width));
  }
  // Leaving the identifier copies it into DESCR1 after it was cut, so DESCR1 holds the same 35
  // characters.
  EXPECT_EQ(gui::ToQ(w.GetText("DESCR1")), cases[0].shown) << "the identifier, copied whole";
}

TEST_F(SchedaTest, CharactersOutsideTheCodePageAreStoredAsQuestionMarks) {
  // SCHEDA(false) needs a record to stand on; on an empty table it does nothing, as a test further
  // down checks.
  Add("SCHEDE", {{"RAGSOC", std::string("BLU")}});
  OpenHere("SCHEDE");
  ::torv::testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    Type(d, 108, "Forlì ☕ €");
    Click(d, 201);
  });
  ASSERT_TRUE(SCHEDA(false));
  // Only the character the code page lacks becomes a question mark; the other two keep their
  // code-page bytes.
  EXPECT_EQ(TrimRight(data::WorkAreas::Get().Current().GetText("LOCALITA")), "Forl\xEC ? \x80");
}

TEST_F(SchedaTest, ConfirmingAPartyDeletedElsewhereBringsItBack) {
  Add("SCHEDE", {{"RAGSOC", std::string("NERI")}, {"DESCR1", std::string("Neri")}});
  OpenHere("SCHEDE");
  ::torv::testing::WhenModal([&](QWidget* w) {
    {  // another workstation deletes the party while it is being edited
      // ScopedTable opens SCHEDE separately from the editor's area. Its deletion is visible at
      // once through Texts, while the editor is still open.
      data::ScopedTable other("SCHEDE", {"SCHEDE"});
      other.Select();
      data::DBDEL();
    }
    EXPECT_TRUE(Texts("SCHEDE", "RAGSOC").empty());
    toolkit::TDialog* d = AsDialog(w);
    Type(d, 113, "0521 000");
    Click(d, 201);
  });
  // Confirming writes the editor's copy back, so the deleted party returns as the only row, with
  // the phone that was typed.
  ASSERT_TRUE(SCHEDA(false));
  EXPECT_EQ(Texts("SCHEDE", "TELEFONO"), Strings{"0521 000"});
}

// Another workstation, as a process of its own, acts on the first party
// through the write protocol while this one's editor is open.
void OtherWorkstation(const std::function<void(data::WorkArea&)>& act) {
  // fork makes the other workstation a real second process. Its opens and locks are not those of
  // this process's work areas.
  pid_t child = fork();
  if (child == 0) {
    // The child gets a scripted UI of its own, so any message it raises is answered there.
    ScriptedUi ui;
    ScopedUi scoped(ui);
    int status = 0;
    try {
      data::DBOPEN(true, "SCHEDE");  // opens of its own, in a free area
      data::ORDADD("SCHEDE");
      data::WorkArea& w = data::WorkAreas::Get().Current();
      // GoTop puts `act` on the first party in index order, which is the one the editor is open on
      // in the tests that use this.
      w.GoTop();
      act(w);
      data::DBCLOSE();
    } catch (...) {
      status = 1;
    }
    // _exit ends the child without running the exit handlers and stdio flushing it copied from the
    // test process.
    _exit(status);
  }
  int status = 0;
  // The parent waits for the child, so the other workstation's work is complete before the editor
  // is used.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SchedaTest, TwoWorkstationsEditingOnePartyTheLastConfirmationWins) {
  struct Case {
    const char* what;
    std::function<void(data::WorkArea&)> other;
    Strings between;  // first name lines while the editor is still open
  } cases[] = {
      {"changed elsewhere meanwhile",
       [](data::WorkArea& w) {
         // The other process locks, writes two fields, commits and unlocks.
         data::DBLOCK(true);
         w.Put("DESCR1", std::string("Scritto dall'altro"));
         w.Put("TELEFONO", std::string("111"));
         data::DBCOMMIT();
         data::DBUNLOCK();
       },
       {"Scritto dall'altro"}},
      {"deleted elsewhere meanwhile", [](data::WorkArea&) { data::DBDEL(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with all tables closed and, after the cleanup at its end, an empty SCHEDE.
    // So GIALLI is the only party in both cases.
    data::CLOSEALL();
    Add("SCHEDE", {{"RAGSOC", std::string("GIALLI")}, {"DESCR1", std::string("Gialli Paolo")}});
    OpenHere("SCHEDE");
    ::torv::testing::WhenModal([&](QWidget* w) {
      OtherWorkstation(c.other);
      // While the editor is open this process already sees the other's change, or no row when the
      // party was deleted.
      EXPECT_EQ(Texts("SCHEDE", "DESCR1"), c.between);
      toolkit::TDialog* d = AsDialog(w);
      Type(d, 113, "222");
      Click(d, 201);
    });
    ASSERT_TRUE(SCHEDA(false));
    EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), Strings{"GIALLI"});
    // After the other's change, the confirmed edit still writes this editor's DESCR1, not the one
    // written meanwhile.
    EXPECT_EQ(Texts("SCHEDE", "DESCR1"), Strings{"Gialli Paolo"}) << "this editor's copy is written whole";
    EXPECT_EQ(Texts("SCHEDE", "TELEFONO"), Strings{"222"});
    data::CLOSEALL();
    // The table file must exist to be removed; the result of the second removal is not checked.
    ASSERT_TRUE(std::filesystem::remove("SCHEDE.DBF"));
    std::filesystem::remove("SCHEDE.DBT");
    CreateIndexedTable("SCHEDE");
  }
}

// With OpenHere on an empty table the area is at end of file, so SCHEDA(false) shows nothing and
// returns false.
TEST_F(SchedaTest, ChangingAtEndOfFileDoesNothing) {
  OpenHere("SCHEDE");
  EXPECT_TRUE(testing::ShowsNoDialog([] { EXPECT_FALSE(SCHEDA(false)); }));
}

TEST_F(SchedaTest, IdentifierListsFollowTheIndexInByteOrder) {
  // Without the argument an empty registry gives an empty list. With true the list always begins
  // with one empty entry.
  EXPECT_EQ(ASCHEDE(), Strings{});
  EXPECT_EQ(ASCHEDE(true), Strings{""});
  // The duplicates and case variants give the order "Bianchi", "ZANON", "ZANON", "bianchi" below,
  // because capitals sort before lower case by byte value.
  for (const char* name : {"bianchi", "ZANON", "Bianchi", "ZANON"})
    Add("SCHEDE", {{"RAGSOC", std::string(name)}});
  Add("PRATICHE", {{"CLIENTE", std::string("ZANON")}});
  // A table of the caller's, open and positioned, checks that ASCHEDE restores the selected area
  // and its record.
  data::DBOPEN(false, "PRATICHE");  // the caller's own table stays where it is
  data::ORDADD("PRACLI");
  data::WorkArea& mine = data::WorkAreas::Get().Current();
  const int area = mine.number();
  mine.GoTop();
  EXPECT_EQ(ASCHEDE(true), (Strings{"", "Bianchi", "ZANON", "ZANON", "bianchi"}));
  EXPECT_EQ(data::WorkAreas::Get().selected(), area);
  EXPECT_FALSE(mine.Eof());
  EXPECT_EQ(TrimRight(mine.GetText("CLIENTE")), "ZANON");
  // ASCHEDE opens and closes SCHEDE itself, leaving only the caller's area in use.
  EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{area});
}

TEST_F(SchedaTest, AnUnreadableTableGivesAnEmptyList) {
  // Without the table file ASCHEDE still returns its single empty entry. It raises one message and
  // leaves no area open.
  std::filesystem::remove("SCHEDE.DBF");
  EXPECT_EQ(ASCHEDE(true), Strings{""});
  EXPECT_EQ(ui_.Messages().size(), 1u);  // the error handler's message
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
}

using RegistryScreenTest = testing::ScreenTest;

// Types an identifier into the party editor that is about to open over
// `list` and confirms it.
void AddThroughEditor(toolkit::TDialog* list, const char* identifier) {
  ::torv::testing::WhenModal([identifier](QWidget* w) {
    // Registered with `list` as the parent window, the handler fires for the editor that opens
    // over the list.
    toolkit::TDialog* d = AsDialog(w);
    Type(d, 101, identifier);
    Click(d, 201);
  }, list);
}

// Reads the identifier of the record the browse's work area stands on, with its padding removed.
std::string Current(toolkit::TWBrowse* b) { return TrimRight(b->workArea().GetText("RAGSOC")); }

TEST_F(RegistryScreenTest, AnEmptyRegistryOffersOnlyAdding) {
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Schede anagrafiche");
    EXPECT_EQ(Browse(d)->aHeaders, QStringList{"NOMINATIVO"});
    // ChangeAndDelete reports whether change and delete are enabled. Both are off with no party,
    // while adding (202) stays available.
    EXPECT_EQ(ChangeAndDelete(d), std::make_pair(false, false));
    EXPECT_TRUE(d->Button(202)->isEnabled());
    QTest::keyClick(Browse(d), Qt::Key_Return);  // nothing to change: no editor
    AddThroughEditor(d, "ROSSI");
    // Button 202 adds a party: it opens the editor that AddThroughEditor's handler fills and
    // confirms.
    Click(d, 202);
    // After the first party is added, change and delete become available and the browse stands on
    // it.
    EXPECT_EQ(ChangeAndDelete(d), std::make_pair(true, true));
    EXPECT_EQ(Current(Browse(d)), "ROSSI");
    // Button 201 closes the list, which ends the SCHEDE call below.
    Click(d, 201);
  });
  SCHEDE();
  EXPECT_TRUE(ui_.events().empty());
  EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), Strings{"ROSSI"});
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty()) << "the screen closes its table";
}

TEST_F(RegistryScreenTest, TheListStartsOnTheFirstPartyInIndexOrder) {
  for (const char* name : {"VERDI", "BIANCHI", "NERI"})
    Add("SCHEDE", {{"RAGSOC", std::string(name)}, {"DESCR1", std::string(name)}});
  std::string first;
  ::torv::testing::WhenModal([&](QWidget* w) {
    first = Current(Browse(AsDialog(w)));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  SCHEDE();
  // The parties are added as VERDI, BIANCHI, NERI, so the first record of the file is VERDI, while
  // the index puts BIANCHI first.
  EXPECT_EQ(first, "BIANCHI") << "not the first record of the file";
}

TEST_F(RegistryScreenTest, TheBrowseFollowsEveryActionAndCasesKeepTheirParties) {
  for (const char* name : {"BIANCHI", "NERI", "VERDI"})
    Add("SCHEDE", {{"RAGSOC", std::string(name)}, {"DESCR1", std::string(name)}});
  Add("PRATICHE", {{"CLIENTE", std::string("BIANCHI")}, {"CONTROP", std::string("NERI")}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    toolkit::TWBrowse* b = Browse(d);
    EXPECT_TRUE(b->hasFocus());
    EXPECT_EQ(Current(b), "BIANCHI");
    // Down moves from BIANCHI to NERI, the party that the Return below opens and renames to ZETA.
    QTest::keyClick(b, Qt::Key_Down);
    ::torv::testing::WhenModal([](QWidget* e) {
      toolkit::TDialog* editor = AsDialog(e);
      EXPECT_EQ(editor->windowTitle(), "Modifica");
      Type(editor, 101, "ZETA");
      Click(editor, 201);
    }, d);
    QTest::keyClick(b, Qt::Key_Return);  // Enter changes the party under the highlight
    EXPECT_EQ(Current(b), "ZETA") << "the changed party at its new place";
    // After the rename the order is BIANCHI, VERDI, ZETA, so ZETA is at position 3.
    EXPECT_EQ(b->Position(), 3);

    AddThroughEditor(d, "CARLI");
    Click(d, 202);
    EXPECT_EQ(Current(b), "CARLI");
    // Adding CARLI gives BIANCHI, CARLI, VERDI, ZETA, and the browse moves to CARLI at position 2.
    EXPECT_EQ(b->Position(), 2);

    QTest::keyClick(b, Qt::Key_Home);
    // OK is queued for the deletion question that button 204 asks.
    ui_.Answer(kAnswerOk);
    Click(d, 204);
    EXPECT_EQ(Current(b), "CARLI") << "the party that followed the deleted one";
    QTest::keyClick(b, Qt::Key_End);
    ui_.Answer(kAnswerOk);
    Click(d, 204);
    // With ZETA at the end deleted, the browse falls back to VERDI, the new last party.
    EXPECT_EQ(Current(b), "VERDI") << "after the last party, the new last one";
    QTest::keyClick(d, Qt::Key_Escape);
  });
  SCHEDE();
  EXPECT_EQ(ui_.Messages(), (Strings{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), (Strings{"CARLI", "VERDI"}));
  // Renaming NERI and deleting BIANCHI leaves the case that names them unchanged in both CLIENTE
  // and CONTROP.
  const std::vector<Value> clients = Column("PRATICHE", "PRACLI", "CLIENTE");
  const std::vector<Value> opposing = Column("PRATICHE", "PRACLI", "CONTROP");
  EXPECT_EQ(TrimRight(std::get<std::string>(clients.at(0))), "BIANCHI");
  EXPECT_EQ(TrimRight(std::get<std::string>(opposing.at(0))), "NERI");
}

// Another workstation deletes parties while this one stands in the list.
// Enter opens the party under the highlight; the editor stays open a moment,
// so the list repaints behind it with fewer parties, and the confirmed edit
// still goes to that party (brought back when it was the one deleted).
TEST_F(RegistryScreenTest, AnEditAfterDeletionsElsewhereWritesThePartyItShowed) {
  // `downs` is how many rows the highlight moves before Enter. `deletedElsewhere` is how many
  // DBDEL calls the other process makes from its first party. `after` and `phones` are the rows
  // expected in index order.
  struct Case {
    const char* what;
    Strings parties;
    int downs;
    int deletedElsewhere;  // from the top of the list
    std::string edited;
    Strings after, phones;
  } cases[] = {
      {"parties above it deleted",
       {"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "X09", "Y10"}, 8, 2, "X09",
       {"A03", "A04", "A05", "A06", "A07", "A08", "X09", "Y10"}, {"", "", "", "", "", "", "555", ""}},
      {"the party itself deleted", {"GIALLI"}, 0, 1, "GIALLI", {"GIALLI"}, {"555"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.parties) Add("SCHEDE", {{"RAGSOC", name}, {"DESCR1", name}});
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      toolkit::TWBrowse* b = Browse(d);
      for (int i = 0; i < c.downs; ++i) QTest::keyClick(b, Qt::Key_Down);
      OtherWorkstation([&](data::WorkArea&) {
        for (int i = 0; i < c.deletedElsewhere; ++i) data::DBDEL();
      });
      ::torv::testing::WhenModal([&](QWidget* e) {
        toolkit::TDialog* editor = AsDialog(e);
        EXPECT_EQ(TrimRight(editor->Get(101)->text().toStdString()), c.edited);
        // The wait lets the list repaint behind the open editor with the rows the other process
        // left.
        QTest::qWait(100);
        Type(editor, 113, "555");
        Click(editor, 201);
      }, d);
      QTest::keyClick(b, Qt::Key_Return);
      // After confirming, the browse stands on the party that was edited.
      EXPECT_EQ(Current(b), c.edited);
      QTest::keyClick(d, Qt::Key_Escape);
    });
    SCHEDE();
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), c.after);
    EXPECT_EQ(Texts("SCHEDE", "TELEFONO"), c.phones);
    // Recreating the table means the next case sees only its own parties.
    Recreate("SCHEDE");
  }
}

// Whatever moves the list while the editor or the question is open over it,
// the confirmed change and the confirmed deletion go to the party they were
// opened on.
TEST_F(RegistryScreenTest, ConfirmedActionsGoToThePartyTheyWereOpenedOn) {
  for (const char* name : {"BIANCHI", "NERI", "VERDI"})
    Add("SCHEDE", {{"RAGSOC", std::string(name)}, {"DESCR1", std::string(name)}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    toolkit::TWBrowse* b = Browse(d);
    QTest::keyClick(b, Qt::Key_Down);
    ::torv::testing::WhenModal([&](QWidget* e) {
      toolkit::TDialog* editor = AsDialog(e);
      // Moving the browse's area to the top while the editor is open must not redirect the
      // confirmed change away from NERI.
      b->workArea().GoTop();
      Type(editor, 113, "555");
      Click(editor, 201);
    }, d);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(Current(b), "NERI");
    // The phones follow index order: BIANCHI, NERI, VERDI, with 555 on NERI only.
    EXPECT_EQ(Texts("SCHEDE", "TELEFONO"), (Strings{"", "555", ""}));
    // The hook runs when the deletion question is shown and moves the area to the top before it is
    // answered. The deletion must still remove NERI.
    ui_.OnMessage([b](const UiEvent&) { b->workArea().GoTop(); });
    ui_.Answer(kAnswerOk);
    Click(d, 204);
    // The hook is removed so later messages do not move the list.
    ui_.OnMessage(nullptr);
    // After NERI is deleted the browse shows the party that followed it.
    EXPECT_EQ(Current(b), "VERDI");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  SCHEDE();
  EXPECT_EQ(Texts("SCHEDE", "RAGSOC"), (Strings{"BIANCHI", "VERDI"}));
}

TEST_F(RegistryScreenTest, AMissingTableEndsTheScreenWithItsMessage) {
  // With the index file removed the screen ends before any dialog shows, after one message, and
  // leaves no area open.
  std::filesystem::remove("SCHEDE.NTX");
  EXPECT_TRUE(testing::ShowsNoDialog([] { SCHEDE(); }));
  EXPECT_EQ(ui_.Messages().size(), 1u);
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
}

}  // namespace
}  // namespace torv::registry

#include <QAction>

#include "registry/prestaz.h"
#include "registry/procedur.h"
#include "shell/mainwindow.h"

namespace torv::registry {
namespace {

TEST_F(RegistryScreenTest, TheMainWindowOpensTheListScreens) {
  struct Case {
    QString action;
    QString title;
  };
  const Case cases[] = {{"Schede anagrafiche...", "Schede anagrafiche"},
                        {"Schede", "Schede anagrafiche"},
                        {"Prestazioni...", "Prestazioni"},
                        {"Pratiche...", "Pratiche"},
                        {"Pratiche", "Pratiche"}};
  shell::MainWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.toStdString());
    QAction* action = nullptr;
    // The action is found by its menu text; if more than one matches, the last one found is used.
    for (QAction* a : window.findChildren<QAction*>())
      if (a->text() == c.action) action = a;
    ASSERT_NE(action, nullptr);
    QString shown;
    ::torv::testing::WhenModal([&](QWidget* w) {
      shown = w->windowTitle();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    action->trigger();
    EXPECT_EQ(shown, c.title);
  }
  EXPECT_TRUE(ui_.events().empty()) << "closing a list asks nothing";
}

// With TORV_SCREENSHOT_DIR set, saves pictures of the registry's and the
// catalogue's lists and editors for the documentation.
TEST_F(RegistryScreenTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  // The test is skipped unless the variable names a folder to save into.
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  auto save = [out](QWidget* w, const char* name) {
    // The wait lets the dialog paint before it is grabbed.
    QTest::qWait(300);
    w->grab().save(QString("%1/%2.png").arg(out, name));
  };
  // A small office's archive.
  CreateIndexedTable("PRODES");
  // PRODES and PROPRE are created before rows are added to PRODES below.
  CreateIndexedTable("PROPRE");
  Add("SCHEDE", {{"RAGSOC", std::string("BIANCHI COSTRUZIONI S.R.L.")},
                 {"DESCR1", std::string("Bianchi Costruzioni S.r.l.")},
                 {"DESCR2", std::string("in persona del legale rappresentante")},
                 {"INTESTAZ", std::string("Spett.le")},
                 {"INDIRIZZO", std::string("Via Garibaldi, 12")},
                 {"LOCALITA", std::string("Bergamo (BG)")},
                 {"CAP", std::string("24121")},
                 {"P_IVA", std::string("12345678903")},
                 {"TELEFONO", std::string("035 123456")}});
  for (const char* name : {"COMUNE DI BERGAMO", "ESPOSITO GIUSEPPE", "FERRARI LUCIA", "ROSSI MARIO",
                           "VERDI ANNA"})
    Add("SCHEDE", {{"RAGSOC", std::string(name)}, {"DESCR1", std::string(name)}});
  const std::pair<const char*, double> services[] = {{"Atto di citazione", 1234.5},
                                                     {"Comparsa conclusionale", 850},
                                                     {"Partecipazione all'udienza", 150},
                                                     {"Ricorso per decreto ingiuntivo", 620},
                                                     {"Spese di notifica", 25.8}};
  // IMPONIBILE is false only for "Spese di notifica"; every other service is marked true.
  for (const auto& [what, amount] : services)
    Add("PRESTAZ", {{"DESCRIZIO", std::string(what)}, {"IMPORTO", Number{amount}},
                    {"IMPONIBILE", std::string(what) != "Spese di notifica"}});
  // Each CODICE is ten characters, the number right-aligned after spaces.
  const char* procedures[][2] = {{"Causa ordinaria di cognizione", "         1"},
                                 {"Decreto ingiuntivo", "         2"},
                                 {"Sfratto per morosit\xE0", "         3"}};
  for (const auto& p : procedures)
    Add("PRODES", {{"DESCRIZIO", std::string(p[0])}, {"CODICE", std::string(p[1])}});
  struct Shot {
    std::function<void()> screen;
    const char* list;
    const char* editor;
  };
  // The procedures screen gets no editor picture; its `editor` is nullptr, so button 203 is never
  // clicked there.
  const Shot shots[] = {{[] { SCHEDE(); }, "schede", "scheda"},
                        {[] { prestaz::PRESTAZIONI(); }, "prestazioni", "prestazione"},
                        {[] { procedur::PROCEDURE_(); }, "procedure", nullptr}};
  for (const Shot& s : shots) {
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      save(d, s.list);
      if (s.editor) {
        ::torv::testing::WhenModal([&](QWidget* e) {
          save(e, s.editor);
          QTest::keyClick(e, Qt::Key_Escape);
        }, d);
        // Button 203 opens the editor on the current row, which the inner handler saves as a
        // picture and closes.
        Click(d, 203);
      }
      QTest::keyClick(d, Qt::Key_Escape);
    });
    s.screen();
  }
}

}  // namespace
}  // namespace torv::registry
