// The office agenda driven through its real dialogs, over real tables.
#include "deadlines/agenda.h"

#include <gtest/gtest.h>

#include "toolkit/testing/screen_fixture.h"
#include "util/gui/qtext.h"

namespace torv::deadlines::agenda {
namespace {

using testing::AsDialog;
using testing::Browse;
using testing::Click;
using testing::Type;
using testing::WhenModal;
using toolkit::TDialog;
using Strings = std::vector<std::string>;

// These are button ids of the agenda dialog: open the detail, set the period, print.
constexpr int kShow = 202, kPeriod = 203, kPrint = 204;

// Pads the number on the left to a ten-character key, the form the case code is stored in.
std::string Code(int n) { return PadLeft(std::to_string(n), 10); }
Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// Date and activity of the agenda's current row.
std::string Row(TDialog* d) {
  // Keeps the browse's own area selected while bLine reads the current record.
  data::AreaSelection select(Browse(d)->workArea().number());
  const toolkit::BrowseLine line = Browse(d)->bLine();
  // Column 0 holds the date followed by the weekday, so its first 8 characters are the date alone.
  // For example "11/01/27 Lun" gives "11/01/27". An undated row keeps its 8 leading blanks plus
  // the separator, giving "         Senza data". TrimRight only drops the activity's padding.
  return TrimRight(gui::FromQ(std::get<QString>(line[0]).left(8) + " " + std::get<QString>(line[2])));
}

// Every row of the agenda, first to last; the list stays where it was.
Strings Rows(TDialog* d) {
  data::WorkArea& w = Browse(d)->workArea();
  data::AreaSelection select(w.number());
  // The record number is saved and restored at the end. This keeps Row and later key presses
  // starting from where the dialog left its cursor.
  const uint32_t at = w.Recno();
  Strings out;
  // Row reads the area's current record, so the loop has to move that same area.
  for (w.GoTop(); !w.Eof(); w.Skip(1)) out.push_back(Row(d));
  w.GoTo(at);
  return out;
}

class AgendaTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Only cases 1 and 2 exist, so a deadline added for any other code has no case to show in the
    // detail.
    Add("PRATICHE", {{"CODICE", Code(1)}, {"CLIENTE", std::string("ROSSI MARIO")},
                     {"CONTROP", std::string("BIANCHI SRL")}, {"OGGETTO", std::string("Sfratto")}});
    Add("PRATICHE", {{"CODICE", Code(2)}, {"CLIENTE", std::string("VERDI ANNA")},
                     {"CONTROP", std::string("NERI LUCA")}, {"OGGETTO", std::string("Separazione")}});
  }
  // Every deadline carries the same court data, so the detail's last four fields can be checked
  // against fixed text.
  static void AddDeadline(int code, Date when, const std::string& time, const std::string& what) {
    Add("SCADENZE", {{"PRATICA", Code(code)}, {"DATA", when}, {"ORA", time}, {"INCOMBENTE", what},
                     {"FORO", std::string("Tribunale di Bergamo")}, {"SEZIONE", std::string("II")},
                     {"MAGISTRATO", std::string("Dott. Greco")}, {"RUOLO", std::string("1290/26")}});
  }
  // Runs `act` on the agenda, opened as the main window opens it.
  static void OnAgenda(const std::function<void(TDialog*)>& act) {
    // The handler is registered before AGENDA() because the agenda runs modally and the call
    // returns only after the dialog closes.
    WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      act(d);
      // The dialog is closed with 201 only if `act` left it open, so an act that closes it itself
      // is not clicked twice.
      if (d->isVisible()) Click(d, 201);
    });
    AGENDA();
    // After the agenda returns, no work area may still be in use.
    EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty()) << "the agenda closes its table";
  }
};

// Gives the period dialog `from` and `to` (either may stay empty) and
// presses `button`.
void Period(TDialog* agenda, const QString& from, const QString& to, int button) {
  WhenModal([&](QWidget* w) {
    TDialog* p = AsDialog(w);
    EXPECT_EQ(p->windowTitle(), "Periodo");
    // Each time the period dialog opens, both dates start empty, even when a period is in force.
    EXPECT_EQ(p->Get(101)->text().trimmed(), "/  /") << "the period in force is not shown";
    if (!from.isEmpty()) Type(p, 101, from);
    if (!to.isEmpty()) Type(p, 102, to);
    Click(p, button);
  }, agenda);
  Click(agenda, kPeriod);
}

// Rows sort by date, then by time, and a blank time sorts first. On 11/01/27 this gives Notifica,
// then 09:30, then 15:00. The deadline of case 9 still appears, with empty case fields.
TEST_F(AgendaTest, EveryDeadlineOfEveryCaseByDateAndTimeWithItsCaseInTheDetail) {
  AddDeadline(2, D(2027, 1, 11), "15:00", "Udienza");
  AddDeadline(1, D(2027, 1, 11), "09:30", "Prima udienza");
  AddDeadline(9, D(2026, 12, 21), "", "Deposito");  // its case is gone
  AddDeadline(1, D(2027, 1, 11), "", "Notifica");
  OnAgenda([&](TDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Agenda");
    EXPECT_EQ(Browse(d)->aColSizes.size(), 3u) << "the deadline list's columns";
    EXPECT_EQ(Rows(d), (Strings{"21/12/26 Deposito", "11/01/27 Notifica", "11/01/27 Prima udienza",
                                "11/01/27 Udienza"}));
    // With at least one row, all three action buttons are enabled.
    for (int id : {kShow, kPeriod, kPrint}) EXPECT_TRUE(d->Button(id)->isEnabled()) << id;
    struct {
      int down;  // rows below the first
      Strings shown;  // fields 101 to 111
    } details[] = {
        {0, {"", "", "", "21/12/26", "Lun", "", "Deposito", "Tribunale di Bergamo", "II", "Dott. Greco", "1290/26"}},
        {2, {"ROSSI MARIO", "BIANCHI SRL", "Sfratto", "11/01/27", "Lun", "09:30", "Prima udienza",
             "Tribunale di Bergamo", "II", "Dott. Greco", "1290/26"}},
    };
    for (const auto& c : details) {
      // Home returns to the first row before each case, so `down` counts from the top every time.
      QTest::keyClick(Browse(d), Qt::Key_Home);
      for (int i = 0; i < c.down; ++i) QTest::keyClick(Browse(d), Qt::Key_Down);
      WhenModal([&](QWidget* w) {
        TDialog* m = AsDialog(w);
        EXPECT_EQ(m->windowTitle(), "Mostra");
        Strings shown;
        for (int id = 101; id <= 111; ++id) shown.push_back(gui::FromQ(m->Get(id)->text()));
        EXPECT_EQ(shown, c.shown);
        // The case's client, opponent and subject are shown read-only.
        for (int id : {101, 102, 103}) EXPECT_FALSE(m->Get(id)->isEnabled());
        // This edits a detail field. The check after the agenda closes shows the text never
        // reaches the table.
        Type(m, 107, "Scritto sopra");  // for reading: thrown away
        Click(m, 201);
      }, d);
      QTest::keyClick(Browse(d), Qt::Key_Return);
    }
  });
  EXPECT_TRUE(ui_.events().empty()) << "closing the detail asks nothing";
  // The table still holds all four deadlines when read through the SCADAT order.
  EXPECT_EQ(Column("SCADENZE", "SCADAT", "INCOMBENTE").size(), 4u);
  for (const Value& v : Column("SCADENZE", "SCADAT", "INCOMBENTE"))
    EXPECT_NE(TrimRight(std::get<std::string>(v)), "Scritto sopra");
}

// The steps run in order on one open agenda, so each one starts from the period left by the step
// before. An empty OK keeps the period in force, and 203 clears it.
TEST_F(AgendaTest, APeriodLimitsTheListUntilAnotherOrAllAgain) {
  AddDeadline(1, D(2026, 12, 31), "", "Fine anno");
  AddDeadline(1, D(2027, 1, 4), "", "Lunedi");
  AddDeadline(2, D(2027, 1, 11), "18:00", "Sera");
  AddDeadline(2, D(2027, 1, 11), "08:00", "Mattina");
  AddDeadline(1, D(2027, 2, 1), "", "Febbraio");
  AddDeadline(1, Date(), "", "Senza data");
  // The deadline with no date sorts before every dated one.
  const Strings all = {"         Senza data", "31/12/26 Fine anno", "04/01/27 Lunedi", "11/01/27 Mattina",
                       "11/01/27 Sera",      "01/02/27 Febbraio"};
  struct {
    QString from, to;
    int button;
    Strings rows;
  } steps[] = {
      {"040127", "", 201, {"04/01/27 Lunedi", "11/01/27 Mattina", "11/01/27 Sera", "01/02/27 Febbraio"}},
      {"", "", 201, {"04/01/27 Lunedi", "11/01/27 Mattina", "11/01/27 Sera", "01/02/27 Febbraio"}},
      {"", "", 203, all},
      // Up to a day includes it, and the deadlines without a date.
      {"", "110127", 201, {"         Senza data", "31/12/26 Fine anno", "04/01/27 Lunedi", "11/01/27 Mattina",
                           "11/01/27 Sera"}},
      {"010127", "110127", 201, {"04/01/27 Lunedi", "11/01/27 Mattina", "11/01/27 Sera"}},
      {"050127", "100127", 201, {}},
      {"010127", "310127", 202, {}},  // "&Annulla" leaves the period as it was
      {"", "", 203, all},
  };
  OnAgenda([&](TDialog* d) {
    EXPECT_EQ(Rows(d), all);
    for (const auto& s : steps) {
      SCOPED_TRACE(s.from.toStdString() + "-" + s.to.toStdString() + " " + std::to_string(s.button));
      ui_.Clear();
      Period(d, s.from, s.to, s.button);
      EXPECT_EQ(Rows(d), s.rows);
      EXPECT_EQ(d->Button(kShow)->isEnabled(), !s.rows.empty());
      EXPECT_EQ(d->Button(kPrint)->isEnabled(), !s.rows.empty());
      EXPECT_TRUE(d->Button(kPeriod)->isEnabled());
      if (!s.rows.empty()) {
        EXPECT_EQ(Row(d), s.rows.front()) << "on the first deadline";
      }
      // A period is applied by 203, or by OK with at least one date typed. Only then are two UI
      // events expected, the wait notice. An empty OK or a cancel produces none.
      const bool applied = s.button == 203 || (s.button == 201 && !(s.from.isEmpty() && s.to.isEmpty()));
      EXPECT_EQ(ui_.Messages(), Strings{});
      EXPECT_EQ(ui_.events().size(), applied ? 2u : 0u) << "the wait notice while it is applied";
    }
    // With nothing in the period, Enter opens no detail.
    Period(d, "050127", "100127", 201);
    // With an empty list, Enter must not open the detail dialog.
    EXPECT_TRUE(testing::ShowsNoDialog([&] { QTest::keyClick(Browse(d), Qt::Key_Return); }, d));
  });
}

TEST_F(AgendaTest, ThePeriodDialogRefusesAnImpossibleDate) {
  AddDeadline(1, D(2027, 1, 4), "", "Lunedi");
  OnAgenda([&](TDialog* d) {
    WhenModal([&](QWidget* w) {
      TDialog* p = AsDialog(w);
      // 31/02/27 does not exist, so OK is refused and focus goes back to field 102.
      Type(p, 102, "310227");
      Click(p, 201);
      EXPECT_EQ(ui_.Messages(), Strings{"Data non valida."});
      EXPECT_EQ(testing::FocusId(p), 102);
      QTest::keyClick(p, Qt::Key_Escape);
    }, d);
    Click(d, kPeriod);
    // Leaving with Escape after the refusal applies no period, and the single deadline is still
    // listed.
    EXPECT_EQ(Rows(d), Strings{"04/01/27 Lunedi"});
  });
}

}  // namespace
}  // namespace torv::deadlines::agenda
