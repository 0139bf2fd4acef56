#include "util/gui/sysbgcolor.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "util/platform.h"

namespace torv::gui {

namespace {

struct SysColorRole {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The Windows colour indexes mapped onto the nearest palette role. The
// Windows "window" colour is the background of edit fields, which Qt calls
// Base; Qt's Window role is the dialog face.
constexpr SysColorRole kRoles[] = {
    {0, QPalette::Active, QPalette::Button},           // scroll bar
    {1, QPalette::Active, QPalette::Dark},             // desktop
    {2, QPalette::Active, QPalette::Highlight},        // active caption
    {3, QPalette::Inactive, QPalette::Highlight},      // inactive caption
    {4, QPalette::Active, QPalette::Window},           // menu
    {5, QPalette::Active, QPalette::Base},             // window
    {6, QPalette::Active, QPalette::Shadow},           // window frame
    {7, QPalette::Active, QPalette::WindowText},       // menu text
    {8, QPalette::Active, QPalette::Text},             // window text
    {9, QPalette::Active, QPalette::HighlightedText},  // caption text
    {10, QPalette::Active, QPalette::Button},          // active border
    {11, QPalette::Inactive, QPalette::Button},        // inactive border
    {12, QPalette::Active, QPalette::Dark},            // application workspace
    {13, QPalette::Active, QPalette::Highlight},       // highlight
    {14, QPalette::Active, QPalette::HighlightedText}, // highlighted text
    {15, QPalette::Active, QPalette::Button},          // button face
    {16, QPalette::Active, QPalette::Dark},            // button shadow
    {17, QPalette::Disabled, QPalette::Text},          // grey text
    {18, QPalette::Active, QPalette::ButtonText},      // button text
    {19, QPalette::Inactive, QPalette::HighlightedText},
    {20, QPalette::Active, QPalette::Light},           // button highlight
    {21, QPalette::Active, QPalette::Shadow},          // 3D dark shadow
    {22, QPalette::Active, QPalette::Midlight},        // 3D light
    {23, QPalette::Active, QPalette::ToolTipText},
    {24, QPalette::Active, QPalette::ToolTipBase},
    {26, QPalette::Active, QPalette::Link},            // hot-tracked item
    {29, QPalette::Active, QPalette::Highlight},       // menu highlight
    {30, QPalette::Active, QPalette::Window},          // menu bar
};

}  // namespace

QColor SysColor(int index) {
  const QPalette palette = QApplication::palette();
  for (const SysColorRole& r : kRoles) {
    if (r.index == index) return palette.color(r.group, r.role);
  }
  return QColor(Qt::black);
}

QColor GETSYSBGCOLOR(int index) {
  if (platform::MarkerFileExists()) return QColor(255, 255, 255);
  return SysColor(index);
}

void SetEntryBackground(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, GETSYSBGCOLOR(kColorWindow));
  w->setPalette(pal);
}

}  // namespace torv::gui
