// A case's fee note lines driven through their real dialogs, over real
// tables.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "billing/tests/billing_fixture.h"
#include "deadlines/scadenze.h"
#include "toolkit/testing/page_reader.h"
#include "toolkit/wbrowse.h"
#include "util/gui/qtext.h"

namespace torv::billing {
namespace {

using namespace testing;
using toolkit::TDialog;

// Controls of the line editor; the list dialog reuses ids 101 to 103 for the case's client,
// opponent and subject.
constexpr int kDescription = 101, kAmount = 102, kTaxable = 103, kBilled = 104;
// Buttons of the list; in the editor 201 confirms and 202 cancels, so 202 means a different button
// there.
constexpr int kAdd = 202, kChange = 203, kDelete = 204, kPrint = 205;

QCheckBox* Check(TDialog* d, int id) { return d->ControlAs<QCheckBox>(id); }
QComboBox* Combo(TDialog* d) { return d->ControlAs<QComboBox>(kDescription); }

void TypeDescription(TDialog* d, const QString& text) {
  QComboBox* c = Combo(d);
  Focus(c->lineEdit());
  // Selecting everything first makes the typed text replace the current description instead of
  // being added to it.
  c->lineEdit()->selectAll();
  KeyClicks(c->lineEdit(), text);
}

// Which of Modifica, Elimina and Stampa are enabled.
std::vector<bool> RecordButtons(TDialog* d) {
  return {d->Button(kChange)->isEnabled(), d->Button(kDelete)->isEnabled(), d->Button(kPrint)->isEnabled()};
}

class ParcelleTest : public BillingTest {};

TEST_F(ParcelleTest, TheListShowsTheCaseAndItsLines) {
  // The line of case 2 sits between case 1's lines; the list, scoped to case 1, shows only the
  // three lines of case 1, in the order added.
  AddLine(1, {"Citazione", 1234.5, true, false});
  AddLine(2, {"Altra pratica", 10, true, false});
  AddLine(1, {"Spese vive", 0, false, true});
  AddLine(1, {"Parere", 999999.99, true, true});
  OnList(1, [](TDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Parcella");
    const QString shown[] = {"ROSSI MARIO", "BIANCHI SRL", "Sfratto per morosit\u00E0"};
    for (int id : {101, 102, 103}) {
      EXPECT_EQ(TrimRight(gui::FromQ(d->Get(id)->text())), gui::FromQ(shown[id - 101]));
      EXPECT_FALSE(d->Get(id)->isEnabled()) << id;
    }
    toolkit::TWBrowse* b = Browse(d);
    EXPECT_EQ(b->aHeaders, (QStringList{"PRESTAZIONE", "IMPORTO", "  I", " F"}));
    EXPECT_EQ(b->aColSizes, (std::vector<int>{418, 83, 16, 16}));
    // A zero amount shows an empty cell; amounts are padded to the column width and set flags show
    // as " x".
    EXPECT_EQ(Rows(d), (Strings{"Citazione|  1.234,50| x|", "Spese vive||| x", "Parere|999.999,99| x| x"}));
    EXPECT_EQ(RecordButtons(d), std::vector<bool>(3, true));
  });
}

TEST_F(ParcelleTest, AnEmptyListOffersOnlyAdding) {
  AddLine(2, {"Altra pratica", 10, true, false});
  OnList(1, [this](TDialog* d) {
    EXPECT_EQ(Rows(d), Strings{});
    EXPECT_EQ(RecordButtons(d), std::vector<bool>(3, false));
    EXPECT_TRUE(d->Button(kAdd)->isEnabled());
    // With no row, Return opens no editor and Space toggles nothing, so no event reaches the user
    // interface.
    EXPECT_TRUE(ShowsNoDialog([&] { QTest::keyClick(Browse(d), Qt::Key_Return); }, d));
    QTest::keyClick(Browse(d), Qt::Key_Space);
    EXPECT_TRUE(ui_.events().empty());
  });
  EXPECT_EQ(Lines(), Strings{"2|Altra pratica|10,00|x|"});
}

TEST_F(ParcelleTest, AddChangeToggleAndDelete) {
  // The catalogue has a service with 250 and no VAT, yet a new line still opens with 0,00 and the
  // taxable flag set.
  AddService("Citazione", 250, false);
  OnList(1, [this](TDialog* d) {
    WhenModal([](QWidget* w) {
      TDialog* e = AsDialog(w);
      EXPECT_EQ(e->windowTitle(), "Aggiungi");
      EXPECT_EQ(Combo(e)->currentText(), "");
      EXPECT_EQ(e->Get(kAmount)->text().trimmed(), "0,00");
      EXPECT_TRUE(Check(e, kTaxable)->isChecked());
      EXPECT_FALSE(Check(e, kBilled)->isChecked());
      TypeDescription(e, "Redazione atto di citazione");
      // The amount field drops the minus sign and the letters, so "-12a34,5" becomes "1234,5".
      Type(e, kAmount, "-12a34,5");  // no minus, no letters
      EXPECT_EQ(e->Get(kAmount)->text(), "1234,5");
      Check(e, kTaxable)->click();
      Click(e, 201);
    }, d);
    Click(d, kAdd);
    EXPECT_EQ(Rows(d), Strings{"Redazione atto di citazione|  1.234,50||"});
    EXPECT_EQ(RecordButtons(d), std::vector<bool>(3, true));

    // Return on the row opens the editor as Modifica with the row's values, including the cleared
    // taxable flag.
    WhenModal([](QWidget* w) {
      TDialog* e = AsDialog(w);
      EXPECT_EQ(e->windowTitle(), "Modifica");
      EXPECT_EQ(Combo(e)->currentText(), "Redazione atto di citazione");
      EXPECT_FALSE(Check(e, kTaxable)->isChecked());
      Type(e, kAmount, "99,9");
      Check(e, kTaxable)->click();
      Check(e, kBilled)->click();
      Click(e, 201);
    }, d);
    QTest::keyClick(Browse(d), Qt::Key_Return);
    EXPECT_EQ(Rows(d), Strings{"Redazione atto di citazione|     99,90| x| x"});

    // Space toggles the billed flag of the current row without an editor: the first press clears
    // F, the second sets it again.
    QTest::keyClick(Browse(d), Qt::Key_Space);
    EXPECT_EQ(Rows(d), Strings{"Redazione atto di citazione|     99,90| x|"});
    QTest::keyClick(Browse(d), Qt::Key_Space);
    EXPECT_EQ(Rows(d), Strings{"Redazione atto di citazione|     99,90| x| x"});

    // Cancel to the confirmation keeps the row; OK then deletes it, and with no row left the
    // record buttons turn off.
    ui_.Answer(kAnswerCancel);
    Click(d, kDelete);
    EXPECT_EQ(Rows(d).size(), 1u);
    ui_.Answer(kAnswerOk);
    Click(d, kDelete);
    EXPECT_EQ(Rows(d), Strings{});
    EXPECT_EQ(RecordButtons(d), std::vector<bool>(3, false));
  });
  EXPECT_EQ(ui_.Messages(), (Strings{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_EQ(Lines(), Strings{});
}

// The drop-down offers the catalogue, and free text; a service chosen
// fills in neither amount nor VAT flag.
TEST_F(ParcelleTest, ChoosingAServiceFillsInNothing) {
  AddService("Parere", 300, false);
  // Added as Parere then Citazione; the combo lists them sorted by description after the empty
  // entry at index 0.
  AddService("Citazione", 250, false);
  OnList(1, [](TDialog* d) {
    WhenModal([](QWidget* w) {
      TDialog* e = AsDialog(w);
      QComboBox* c = Combo(e);
      // The empty description first, then the catalogue by description.
      EXPECT_EQ(c->itemText(1), "Citazione");
      EXPECT_EQ(c->itemText(2), "Parere");
      // Choosing Parere, catalogued at 300 and not subject to VAT, leaves the amount at 0,00 and
      // the taxable flag set.
      c->setCurrentIndex(2);
      EXPECT_EQ(e->Get(kAmount)->text().trimmed(), "0,00");
      EXPECT_TRUE(Check(e, kTaxable)->isChecked());
      Click(e, 201);
    }, d);
    Click(d, kAdd);
    WhenModal([](QWidget* w) {
      TDialog* e = AsDialog(w);
      // Sixty characters typed are cut to the 45 the description holds.
      TypeDescription(e, QString(60, 'x'));
      EXPECT_EQ(Combo(e)->currentText(), QString(45, 'x'));
      Click(e, 201);
    }, d);
    Click(d, kAdd);
  });
  // Both new lines have amount zero, which Lines() shows as an empty field.
  EXPECT_EQ(Lines(), (Strings{"1|Parere||x|", "1|" + std::string(45, 'x') + "||x|"}));
}

TEST_F(ParcelleTest, CancellingAfterAChangeAsksAndWritesNothing) {
  AddLine(1, {"Citazione", 100, true, false});
  OnList(1, [this](TDialog* d) {
    WhenModal([this](QWidget* w) {
      TDialog* e = AsDialog(w);
      Type(e, kAmount, "5");
      // No to "Annullo le modifiche?" keeps the editor open after Escape; Yes with the cancel
      // button then closes it without writing.
      ui_.Answer(kAnswerNo);
      QTest::keyClick(e, Qt::Key_Escape);
      EXPECT_TRUE(e->isVisible());
      ui_.Answer(kAnswerYes);
      Click(e, 202);
    }, d);
    Click(d, kChange);
  });
  EXPECT_EQ(ui_.Messages(), (Strings{"Annullo le modifiche?", "Annullo le modifiche?"}));
  EXPECT_EQ(Lines(), Strings{"1|Citazione|100,00|x|"});
}

TEST_F(ParcelleTest, AnAmountTooLargeIsRefusedAndNothingIsWritten) {
  OnList(1, [this](TDialog* d) {
    WhenModal([this](QWidget* w) {
      TDialog* e = AsDialog(w);
      TypeDescription(e, "Citazione");
      // 1000000 is above 999999,99, the largest amount with 9 digits and 2 decimals, so the editor
      // refuses it and moves focus back to the amount.
      Type(e, kAmount, "1000000");
      Click(e, 201);
      EXPECT_EQ(ui_.Messages(), Strings{"Numero troppo grande."});
      EXPECT_TRUE(e->isVisible());
      EXPECT_EQ(FocusId(e), kAmount);
      // The amount was typed, so cancelling asks to discard the changes, and Yes closes the editor
      // with nothing written.
      ui_.Answer(kAnswerYes);
      Click(e, 202);
    }, d);
    Click(d, kAdd);
  });
  EXPECT_EQ(Lines(), Strings{});
}

// The line was deleted on another workstation while it was being changed:
// confirming brings it back with the values confirmed.
TEST_F(ParcelleTest, AChangeConfirmedAfterADeleteElsewhereBringsTheLineBack) {
  AddLine(1, {"Citazione", 100, true, false});
  OnList(1, [](TDialog* d) {
    WhenModal([](QWidget* w) {
      TDialog* e = AsDialog(w);
      {
        // The line is deleted in a table of its own while the editor holds it, like a delete on
        // another workstation.
        data::ScopedTable t("PARCELLE", {"PARCELLE"});
        t.Select();
        data::DBDEL();
      }
      Type(e, kAmount, "120");
      Click(e, 201);
    }, d);
    Click(d, kChange);
    // The confirmed amount of 120 comes back in a live line.
    EXPECT_EQ(Rows(d), Strings{"Citazione|    120,00| x|"});
  });
}

// "&Stampa" runs the billing run on the list's case and the list shows the
// lines billed.
TEST_F(ParcelleTest, PrintBillsTheCaseFromTheList) {
  AddLine(1, {"Citazione", 100, true, false});
  // One line not yet billed and one billed earlier.
  AddLine(1, {"Udienza", 50, false, true});
  PreviewCapture preview;
  OnList(1, [this](TDialog* d) {
    Click(d, kPrint);
    // After the run the list is refreshed: Citazione now shows as billed.
    EXPECT_EQ(Rows(d), (Strings{"Citazione|    100,00| x| x", "Udienza|     50,00|| x"}));
    // With every line billed, the second run only shows its message and opens no preview.
    Click(d, kPrint);
    EXPECT_EQ(ui_.Messages().size(), 1u);
  });
  EXPECT_EQ(preview.previews, 1) << "the invoice of the first run";
  // One run took one number: N1 became N2.
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N2\r\nCFG_IVA=N22\r\n");
}

// A deadline deleted with Yes to "Carico la prestazione in parcella?"
// becomes a new line here, not billed, with the catalogue's values.
TEST_F(ParcelleTest, ADeadlineDeletedWithYesBecomesALine) {
  AddService("Udienza di comparizione", 180, false);
  Add("SCADENZE", {{"PRATICA", Code(1)}, {"DATA", Date::FromYmd(2026, 12, 18)},
                   {"INCOMBENTE", std::string("Udienza di comparizione")}});
  {
    data::ScopedTable deadlines("SCADENZE", {"SCAPRA", "SCADAT"});
    deadlines.Select();
    // The two answers serve the two prompts in the order they come: OK to deleting the deadline,
    // Yes to loading the service into the fee note.
    ui_.Answer(kAnswerOk);
    ui_.Answer(kAnswerYes);
    data::DBOPEN(true, "PRATICHE");
    data::ORDADD("PRACOD");
    data::WorkArea& cases = data::WorkAreas::Get().Current();
    // The case table is positioned on case 1 so that Case::From reads the owner of the deadline.
    cases.Seek(Code(1));
    const cases::Case owner = cases::Case::From(cases);
    // DBOPEN made the case table current, so the deadlines are selected again before ELIMINA.
    deadlines.Select();
    deadlines::ELIMINA(owner);
  }
  // Everything is closed so OnList opens its tables afresh and finds only the case table left at
  // the end.
  data::CLOSEALL();
  // The new line takes 180 and the flag not subject to VAT from the catalogue, and it is not
  // billed.
  OnList(1, [](TDialog* d) { EXPECT_EQ(Rows(d), Strings{"Udienza di comparizione|    180,00||"}); });
}

// Under a real X server, with TORV_SCREENSHOT_DIR set, saves pictures of
// the fee note list and its editor for the documentation.
TEST_F(ParcelleTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  // Without a target folder the test is skipped, not failed.
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  AddService("Redazione atto di citazione", 450, true);
  AddLine(1, {"Redazione atto di citazione", 450, true, true});
  AddLine(1, {"Udienza di comparizione", 180, true, false});
  AddLine(1, {"Spese di notifica", 23.5, false, false});
  AddLine(1, {"Memoria ex art. 183 c.p.c.", 1250, true, false});
  const std::string dir = out;
  OnList(1, [&](TDialog* d) {
    ShowActive(d);
    d->grab().save(QString::fromStdString(dir + "/parcelle.png"));
    WhenModal([&](QWidget* w) {
      ShowActive(w);
      w->grab().save(QString::fromStdString(dir + "/parcella.png"));
      QTest::keyClick(w, Qt::Key_Escape);
    }, d);
    QTest::keyClick(Browse(d), Qt::Key_Down);
    // Down moves to the second line; Modifica opens the editor, which is saved and then closed
    // with Escape.
    Click(d, kChange);
  });
}

}  // namespace
}  // namespace torv::billing
