// Entry-field background: the system colour, or pure white on machines with
// the marker file, whatever the desktop theme says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTemporaryDir>

#include <fstream>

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

}  // namespace
}  // namespace torv::gui
