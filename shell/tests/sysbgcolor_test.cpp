// Entry-control background: the system colour, or pure white on machines
// with the marker file, whatever the desktop theme says.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>

#include <fstream>

#include "toolkit/dialog.h"
#include "util/gui/sysbgcolor.h"
#include "util/platform.h"

namespace torv::gui {
namespace {

// A theme whose colours are all distinct and none of them white.
class DarkTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    QPalette p;
    p.setColor(QPalette::Base, QColor(10, 20, 30));
    p.setColor(QPalette::Text, QColor(200, 190, 180));
    p.setColor(QPalette::Dark, QColor(60, 60, 70));
    p.setColor(QPalette::Button, QColor(90, 80, 70));
    QApplication::setPalette(p);
    ASSERT_TRUE(dir_.isValid());
    marker_ = dir_.filePath("net").toStdString();
    platform::SetMarkerFileForTesting(marker_);
  }
  void TearDown() override {
    QApplication::setPalette(saved_);
    platform::SetMarkerFileForTesting(previousMarker_);
  }
  void CreateMarker() { std::ofstream(marker_) << ""; }

  QPalette saved_;
  QTemporaryDir dir_;
  std::string marker_;
  std::string previousMarker_ = platform::MarkerFile();
};

struct Case {
  int index;
  QColor themed;
};

const Case kCases[] = {
    {5, QColor(10, 20, 30)},    // window: behind every entry field
    {8, QColor(200, 190, 180)}, // window text
    {12, QColor(60, 60, 70)},   // application workspace
    {15, QColor(90, 80, 70)},   // button face
};

TEST_F(DarkTheme, SystemColourWithoutMarkerFile) {
  for (const Case& c : kCases) {
    EXPECT_EQ(GETSYSBGCOLOR(c.index), c.themed) << c.index;
  }
  EXPECT_EQ(GETSYSBGCOLOR(kColorWindow), QColor(10, 20, 30));
}

TEST_F(DarkTheme, PureWhiteWithMarkerFile) {
  CreateMarker();
  for (const Case& c : kCases) {
    EXPECT_EQ(GETSYSBGCOLOR(c.index), QColor(255, 255, 255)) << c.index;
    EXPECT_EQ(SysColor(c.index), c.themed) << c.index;
  }
}

// Every entry control a dialog template builds asks for the entry
// background: edit fields, multi-line edits, and combo boxes with their edit
// part (screens make some editable) and their drop-down list.
std::vector<std::pair<const char*, QColor>> EntryBackgrounds() {
  const auto t = toolkit::ParseTemplate(R"({
    "name": "PROVA", "title": "Prova", "width": 200, "height": 100,
    "font": { "face": "MS Sans Serif", "size": 8 },
    "controls": [
      { "id": 101, "kind": "edit", "x": 10, "y": 10, "w": 80, "h": 13 },
      { "id": 102, "kind": "memo", "x": 10, "y": 26, "w": 80, "h": 30 },
      { "id": 103, "kind": "combo", "x": 10, "y": 60, "w": 80, "h": 40 }
    ] })");
  EXPECT_TRUE(t.has_value());
  if (!t) return {};
  toolkit::TDialog dlg(*t, nullptr);
  auto* combo = dlg.ControlAs<QComboBox>(103);
  EXPECT_NE(combo, nullptr);
  if (!combo) return {};
  combo->setEditable(true);
  auto base = [](const QWidget* w) { return w->palette().color(QPalette::Base); };
  return {{"edit", base(dlg.Control(101))},
          {"memo", base(dlg.Control(102))},
          {"combo", base(combo)},
          {"combo edit part", base(combo->lineEdit())},
          {"combo list", base(combo->view())}};
}

TEST_F(DarkTheme, EntryControlsOfDialogsTakeTheEntryBackground) {
  for (const auto& [what, colour] : EntryBackgrounds()) EXPECT_EQ(colour, QColor(10, 20, 30)) << what;
  CreateMarker();
  for (const auto& [what, colour] : EntryBackgrounds()) EXPECT_EQ(colour, QColor(255, 255, 255)) << what;
}

}  // namespace
}  // namespace torv::gui
