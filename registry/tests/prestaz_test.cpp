// The services catalogue driven through its real dialogs, over real tables.
#include "registry/prestaz.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include "registry/lib.h"
#include "registry/tests/registry_fixture.h"

namespace torv::registry {
namespace {

using prestaz::PRESTAZ;
using testing::AsDialog;
using testing::Click;
using testing::FocusId;
using testing::Type;
using Strings = std::vector<std::string>;

class PrestazTest : public testing::RegistryTest {};

TEST_F(PrestazTest, ANewServiceStartsAtZeroAndSubjectToVat) {
  OpenHere("PRESTAZ");
  ::torv::testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Aggiungi");
    EXPECT_TRUE(d->ControlAs<QCheckBox>(103)->isChecked());
    EXPECT_TRUE(d->Get(102)->alignment() & Qt::AlignRight);
    Type(d, 101, "Udienza");
    Click(d, 201);
  });
  ASSERT_TRUE(PRESTAZ(true));
  data::WorkArea& w = data::WorkAreas::Get().Current();
  EXPECT_EQ(TrimRight(w.GetText("DESCRIZIO")), "Udienza");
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
    EXPECT_EQ(d->Get(102)->text(), "1.234,50");
    testing::Focus(d->Get(102));
    EXPECT_EQ(d->Get(102)->text(), "1234,50");
    QTest::keyClicks(d->Get(102), "999999,99");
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
  const Case cases[] = {
      {"nothing", [](toolkit::TDialog*) {}, false},
      {"the check box", [](toolkit::TDialog* d) { QTest::mouseClick(d->ControlAs<QCheckBox>(103), Qt::LeftButton); },
       true},
      {"the amount", [](toolkit::TDialog* d) { Type(d, 102, "5"); }, true},
  };
  OpenHere("PRESTAZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.Clear();
    ::torv::testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      c.change(d);
      Click(d, 201);
      EXPECT_EQ(ui_.Messages(), Strings{"Campo non valido."});
      EXPECT_EQ(FocusId(d), 101);
      ui_.Answer(kAnswerYes);
      Click(d, 202);
    });
    EXPECT_FALSE(PRESTAZ(true));
    Strings expected{"Campo non valido."};
    if (c.asks) expected.push_back("Annullo le modifiche?");
    EXPECT_EQ(ui_.Messages(), expected);
  }
  EXPECT_TRUE(APRESTAZ().empty());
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
  EXPECT_EQ(APRESTAZ(), (Strings{"Diritti", "Parere", "Parere"}));
}

}  // namespace
}  // namespace torv::registry
