// The services catalogue driven through its real dialogs, over real tables.
#include "registry/prestaz.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include "registry/lib.h"
#include "toolkit/testing/screen_fixture.h"

namespace torv::registry {
namespace {

using prestaz::PRESTAZ;
using prestaz::PRESTAZIONI;
using testing::Browse;
using testing::ChangeAndDelete;
using testing::AsDialog;
using testing::Click;
using testing::FocusId;
using testing::Type;
using Strings = std::vector<std::string>;

// Adds nothing to the screen fixture; it only groups the editor's tests under their own name.
class PrestazTest : public testing::ScreenTest {};

TEST_F(PrestazTest, ANewServiceStartsAtZeroAndSubjectToVat) {
  // The handler is set before `PRESTAZ` is called because the call blocks in its modal dialog; the
  // handler then types and confirms from inside it.
  OpenHere("PRESTAZ");
  ::torv::testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Aggiungi");
    EXPECT_TRUE(d->ControlAs<QCheckBox>(103)->isChecked());
    // The amount field is right-aligned even before anything is typed.
    EXPECT_TRUE(d->Get(102)->alignment() & Qt::AlignRight);
    Type(d, 101, "Udienza");
    Click(d, 201);
  });
  ASSERT_TRUE(PRESTAZ(true));
  data::WorkArea& w = data::WorkAreas::Get().Current();
  EXPECT_EQ(TrimRight(w.GetText("DESCRIZIO")), "Udienza");
  // No amount was typed, so the stored zero is the new record's default, and `IMPONIBILE` starts
  // checked.
  EXPECT_EQ(std::get<Number>(w.Get("IMPORTO")).value, 0);
  EXPECT_TRUE(std::get<bool>(w.Get("IMPONIBILE")));
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(PrestazTest, AmountsShowInTheItalianStyleAndEditWithoutSeparators) {
  Add("PRESTAZ", {{"DESCRIZIO", std::string("Atto di citazione")}, {"IMPORTO", Number{1234.5}},
                  {"IMPONIBILE", true}});
  OpenHere("PRESTAZ");
  ::torv::testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Modifica");
    // Shown with a dot for thousands and a comma for decimals, e.g. 1234.5 as "1.234,50"; on focus
    // the separators drop to "1234,50".
    EXPECT_EQ(d->Get(102)->text(), "1.234,50");
    testing::Focus(d->Get(102));
    EXPECT_EQ(d->Get(102)->text(), "1234,50");
    QTest::keyClicks(d->Get(102), "999999,99");
    // Clicking the check box moves the focus off the amount, which formats it back, and turns
    // `IMPONIBILE` from true to false.
    QTest::mouseClick(d->ControlAs<QCheckBox>(103), Qt::LeftButton);
    EXPECT_EQ(d->Get(102)->text(), "999.999,99");
    Click(d, 201);
  });
  ASSERT_TRUE(PRESTAZ(false));
  data::WorkArea& w = data::WorkAreas::Get().Current();
  EXPECT_DOUBLE_EQ(std::get<Number>(w.Get("IMPORTO")).value, 999999.99);
  EXPECT_FALSE(std::get<bool>(w.Get("IMPONIBILE")));
}

TEST_F(PrestazTest, EmptyDescriptionIsRefusedAndAnyChangeAsksOnCancel) {
  struct Case {
    const char* what;
    std::function<void(toolkit::TDialog*)> change;
    bool asks;
  };
  // Cancelling an untouched editor closes it without a question; any change, to the check box or
  // the amount, makes cancel ask "Annullo le modifiche?".
  const Case cases[] = {
      {"nothing", [](toolkit::TDialog*) {}, false},
      {"the check box", [](toolkit::TDialog* d) { QTest::mouseClick(d->ControlAs<QCheckBox>(103), Qt::LeftButton); },
       true},
      {"the amount", [](toolkit::TDialog* d) { Type(d, 102, "5"); }, true},
  };
  OpenHere("PRESTAZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages are counted per case, so each case starts from an empty list.
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      c.change(d);
      // Every case first confirms with the description still empty: the editor refuses it and puts
      // the focus back on the description.
      Click(d, 201);
      EXPECT_EQ(ui_.Messages(), Strings{"Campo non valido."});
      EXPECT_EQ(FocusId(d), 101);
      // The answer is given before the click, so the cancel question is answered yes and the
      // editor closes.
      ui_.Answer(kAnswerYes);
      Click(d, 202);
    });
    EXPECT_FALSE(PRESTAZ(true));
    Strings expected{"Campo non valido."};
    if (c.asks) expected.push_back("Annullo le modifiche?");
    EXPECT_EQ(ui_.Messages(), expected);
  }
  // None of the three cases wrote a record.
  EXPECT_TRUE(APRESTAZ().empty());
}

// An amount that does not fit "@E 999,999.99" once rounded to its cents is
// refused with its message, the focus on it and the amount in full there to
// be corrected; one that fits is written rounded. A description longer than
// its field stops at 45 characters.
TEST_F(PrestazTest, AmountTooLargeForItsPictureIsRefused) {
  struct Case {
    const char* typed;
    // For example, "999999,994" rounds to 999999.99 and is kept, while "999999,999" rounds up to
    // 1000000.00, one digit too many for six integer digits.
    double stored;  // negative: refused
    QString refused = {};  // what the field shows when it gets the focus back
  };
  const Case cases[] = {
      {"1000000", -1, "1000000,00"},     // seven integer digits
      {"9999999,99", -1, "9999999,99"},  // as many characters as the field takes
      {"999999,999", -1, "1000000,00"},  // rounds up to a million
      {"999999,994", 999999.99},
      {"0,5", 0.5},
  };
  // This text is longer than 45 characters, so the field keeps only its first 45.
  const QString description = "Redazione e deposito di memoria difensiva ex art. 183 c.p.c.";
  OpenHere("PRESTAZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      Type(d, 101, description);
      EXPECT_EQ(d->Get(101)->text(), description.left(45));
      Type(d, 102, c.typed);
      EXPECT_EQ(d->Get(102)->text(), c.typed);
      Click(d, 201);
      // An accepted amount closes the editor on confirmation, so there is nothing left to check in
      // it.
      if (c.stored >= 0) return;
      EXPECT_EQ(ui_.Messages(), Strings{"Numero troppo grande."});
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(FocusId(d), 102);
      EXPECT_EQ(d->Get(102)->text(), c.refused);
      ui_.Answer(kAnswerYes);
      Click(d, 202);
    });
    // `PRESTAZ` returns true only when a record was written.
    EXPECT_EQ(PRESTAZ(true), c.stored >= 0);
    if (c.stored < 0) {
      EXPECT_EQ(ui_.Messages(), (Strings{"Numero troppo grande.", "Annullo le modifiche?"}));
      continue;
    }
    EXPECT_TRUE(ui_.Messages().empty());
    data::WorkArea& w = data::WorkAreas::Get().Current();
    EXPECT_EQ(w.GetText("DESCRIZIO"), description.left(45).toStdString());
    EXPECT_DOUBLE_EQ(std::get<Number>(w.Get("IMPORTO")).value, c.stored);
  }
  std::vector<double> amounts;
  for (const Value& v : Column("PRESTAZ", "PRESTAZ", "IMPORTO")) amounts.push_back(std::get<Number>(v).value);
  // Only the last two cases are accepted, so two records are written.
  EXPECT_EQ(amounts.size(), 2u) << "nothing written for a refused amount";
}

TEST_F(PrestazTest, DuplicateDescriptionsAreKeptAndListed) {
  EXPECT_EQ(APRESTAZ(), Strings{});
  OpenHere("PRESTAZ");
  for (int i = 0; i < 2; ++i) {
    ::torv::testing::WhenModal([](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      Type(d, 101, "Parere");
      Click(d, 201);
    });
    ASSERT_TRUE(PRESTAZ(true));
  }
  Add("PRESTAZ", {{"DESCRIZIO", std::string("Diritti")}});
  // The list comes in description order, so "Diritti", though added last, comes first, and both
  // "Parere" records stay.
  EXPECT_EQ(APRESTAZ(), (Strings{"Diritti", "Parere", "Parere"}));
}

using CatalogueScreenTest = testing::ScreenTest;

// The cells of the browse's current row.
std::vector<QString> Cells(toolkit::TWBrowse* b) {
  std::vector<QString> out;
  // Every cell is read as text, and `std::get` throws if a cell holds another alternative.
  for (const toolkit::BrowseCell& c : b->bLine()) out.push_back(std::get<QString>(c));
  return out;
}

TEST_F(CatalogueScreenTest, ColumnsShowAmountsInTheItalianStyleAndBlankForZero) {
  Add("PRESTAZ", {{"DESCRIZIO", std::string("Atto di citazione")}, {"IMPORTO", Number{1234.5}},
                  {"IMPONIBILE", false}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    toolkit::TWBrowse* b = Browse(d);
    EXPECT_EQ(d->windowTitle(), "Prestazioni");
    EXPECT_EQ(b->aHeaders, (QStringList{"DESCRIZIONE", "IMPORTO", "I"}));
    EXPECT_EQ(b->aColSizes, (std::vector<int>{410, 80, 16}));
    EXPECT_EQ(b->aJustify, (std::vector<toolkit::Justify>{toolkit::Justify::kLeft, toolkit::Justify::kRight,
                                                          toolkit::Justify::kCenter}));
    const QString description = QString("Atto di citazione").leftJustified(45);
    // The description is padded to 45 characters and the amount is right-aligned in 10, e.g. "
    // 1.234,50"; a service not subject to VAT shows an empty third cell.
    EXPECT_EQ(Cells(b), (std::vector<QString>{description, "  1.234,50", ""}));

    // A new service saved with a description only: no amount, subject to VAT.
    ::torv::testing::WhenModal([](QWidget* e) {
      toolkit::TDialog* editor = AsDialog(e);
      Type(editor, 101, "Udienza");
      Click(editor, 201);
    }, d);
    Click(d, 202);
    // A zero amount shows as ten blanks and VAT shows as " x "; "Udienza" sorts after "Atto di
    // citazione", so the new row is the second.
    EXPECT_EQ(Cells(b), (std::vector<QString>{QString("Udienza").leftJustified(45), QString(10, ' '), " x "}));
    EXPECT_EQ(b->Position(), 2);
    Click(d, 201);
  });
  PRESTAZIONI();
  EXPECT_TRUE(ui_.Messages().empty());
  // Closing the screen leaves no work area in use.
  EXPECT_TRUE(data::WorkAreas::Get().UsedAreas().empty());
}

TEST_F(CatalogueScreenTest, DeletingTheOnlyServiceDisablesChangeAndDelete) {
  Add("PRESTAZ", {{"DESCRIZIO", std::string("Parere")}});
  Add("PARCELLE", {{"PRESTAZIO", std::string("Parere")}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(ChangeAndDelete(d), std::make_pair(true, true));
    // The first deletion is cancelled, so the record stays and both buttons remain enabled.
    ui_.Answer(kAnswerCancel);
    Click(d, 204);
    EXPECT_EQ(ChangeAndDelete(d), std::make_pair(true, true));
    ui_.Answer(kAnswerOk);
    Click(d, 204);
    // With the only service gone, change and delete are disabled, while add stays enabled.
    EXPECT_EQ(ChangeAndDelete(d), std::make_pair(false, false));
    EXPECT_TRUE(d->Button(202)->isEnabled());
    QTest::keyClick(d, Qt::Key_Escape);
  });
  PRESTAZIONI();
  EXPECT_EQ(ui_.Messages(), (Strings{"Confermi la cancellazione?", "Confermi la cancellazione?"}));
  EXPECT_TRUE(APRESTAZ().empty());
  EXPECT_EQ(Texts("PARCELLE", "PRESTAZIO"), Strings{"Parere"}) << "fee note lines keep their text";
}

// Whatever moves the list while the editor is open, the confirmed values
// go to the service it was opened on.
TEST_F(CatalogueScreenTest, AConfirmedChangeGoesToTheServiceItWasOpenedOn) {
  for (const char* name : {"Citazione", "Ricorso"}) Add("PRESTAZ", {{"DESCRIZIO", std::string(name)}});
  ::torv::testing::WhenModal([&](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    toolkit::TWBrowse* b = Browse(d);
    // Moves to "Ricorso", the second service in description order.
    QTest::keyClick(b, Qt::Key_Down);
    ::torv::testing::WhenModal([&](QWidget* e) {
      toolkit::TDialog* editor = AsDialog(e);
      // While the editor is open, the list is moved back to "Citazione".
      b->workArea().GoTop();
      Type(editor, 102, "150");
      Click(editor, 201);
    }, d);
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  PRESTAZIONI();
  EXPECT_EQ(Texts("PRESTAZ", "DESCRIZIO"), (Strings{"Citazione", "Ricorso"}));
  std::vector<double> amounts;
  for (const Value& v : Column("PRESTAZ", "PRESTAZ", "IMPORTO")) amounts.push_back(std::get<Number>(v).value);
  // "Ricorso", the service the editor opened on, gets 150 and "Citazione" keeps zero, even though
  // the list had moved.
  EXPECT_EQ(amounts, (std::vector<double>{0, 150}));
}

}  // namespace
}  // namespace torv::registry
