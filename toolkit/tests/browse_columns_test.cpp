// The column layout and painting on their own, without a browse: what a
// list printed on paper would use.
#include "toolkit/browse_columns.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "util/gui/sysbgcolor.h"

namespace torv::toolkit {
namespace {

TEST(ColumnLayoutTest, WidthsLayOutAcrossTheDataWidth) {
  // A hidden middle column, a last width of 0 filling the rest.
  const ColumnLayout fill({100, 0, 60, 0}, 300);
  ASSERT_EQ(fill.columns().size(), 3u);
  const int expected[][3] = {{0, 0, 100}, {2, 100, 60}, {3, 160, 140}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fill.columns()[i].index, expected[i][0]);
    EXPECT_EQ(fill.columns()[i].left, expected[i][1]);
    EXPECT_EQ(fill.columns()[i].width, expected[i][2]);
  }
  // A column that would start beyond the data width is not shown.
  const ColumnLayout wide({200, 200, 200}, 300);
  ASSERT_EQ(wide.columns().size(), 2u);
  EXPECT_EQ(wide.columns()[1].left, 200);
}

TEST(ColumnLayoutTest, ColumnsAndCellsByPosition) {
  const ColumnLayout layout({100, 0, 60, 0}, 300);
  EXPECT_EQ(layout.ColumnAt(0), 0);
  EXPECT_EQ(layout.ColumnAt(50), 1);
  EXPECT_EQ(layout.ColumnAt(120), 3);
  EXPECT_EQ(layout.ColumnAt(250), 4);
  EXPECT_EQ(layout.ColumnAt(400), 0);
  EXPECT_EQ(layout.CellRect(3, 20, 17), QRect(100, 20, 60, 17));
  EXPECT_TRUE(layout.CellRect(2, 20, 17).isNull());
  EXPECT_EQ(ColumnJustify({Justify::kRight}, 0), Justify::kRight);
  EXPECT_EQ(ColumnJustify({Justify::kRight}, 1), Justify::kLeft);
  EXPECT_EQ(CellAlignment(Justify::kCenter), Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST(ColumnLayoutTest, RowsAndHeaderPaintOnAnyDevice) {
  const ColumnLayout layout({100, 60}, 200);
  QImage img(200, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QFont font("Segoe UI");
  font.setPixelSize(13);
  const QColor pane(10, 20, 30), highlight(200, 100, 50);
  {
    QPainter p(&img);
    layout.DrawHeader(p, QRect(0, 0, 200, 17), {"A", "B"}, {}, 0, Qt::black, font);
    layout.DrawRow(p, 17, 10, {}, {}, RowLook{Qt::black, pane, false, true}, font);
    layout.DrawRow(p, 27, 10, {}, {}, RowLook{Qt::black, highlight, true, true}, font);
  }
  EXPECT_EQ(img.pixel(180, 0), QColor(254, 254, 255).rgb());  // the header gradient
  // A plain row: the pane, the line under it and the line between cells.
  EXPECT_EQ(img.pixel(50, 20), pane.rgb());
  EXPECT_EQ(img.pixel(50, 26), gui::SysColor(16).rgb());
  EXPECT_EQ(img.pixel(99, 20), gui::SysColor(16).rgb());
  // The highlighted row stops short of the cell lines and draws none.
  EXPECT_EQ(img.pixel(98, 30), highlight.rgb());
  EXPECT_EQ(img.pixel(99, 30), QColor(Qt::white).rgb());
  EXPECT_EQ(img.pixel(50, 36), highlight.rgb());
}

}  // namespace
}  // namespace torv::toolkit
