#include "toolkit/wbrowse.h"

#include <QScrollBar>

#include "data/workarea.h"
#include "toolkit/dialog.h"

namespace torv::toolkit {

void GradientFill(QPainter&, const QRect&, const std::vector<GradientBand>&, Qt::Orientation) {}
const std::vector<GradientBand>& HeaderGradient() {
  static const std::vector<GradientBand> bands;
  return bands;
}

TWBrowse* TWBrowse::ReDefine(int, TDialog&, std::function<BrowseLine()>, QStringList, std::vector<int>, int) {
  return nullptr;
}
TWBrowse::TWBrowse(QWidget* parent, int area) : QWidget(parent), area_(area) {}
TWBrowse::~TWBrowse() = default;
void TWBrowse::Initiate() {}
void TWBrowse::Stabilize(bool) {}
void TWBrowse::GoUp() {}
void TWBrowse::GoDown() {}
void TWBrowse::PageUp() {}
void TWBrowse::PageDown() {}
void TWBrowse::GoTop() {}
void TWBrowse::GoBottom() {}
void TWBrowse::ThumbTo(int) {}
int64_t TWBrowse::Skip(int64_t) { return 0; }
void TWBrowse::KeySearch(int) {}
std::optional<Value> TWBrowse::EditColumn(Value, const std::string&, std::function<bool(TGet&)>, bool, int) {
  return std::nullopt;
}
int TWBrowse::RowHeight() const { return 1; }
int TWBrowse::HeaderHeight() const { return 0; }
int TWBrowse::nRowCount() const { return 0; }
int TWBrowse::nAtCol(int) const { return 0; }
int TWBrowse::RowAt(int) const { return 0; }
QRect TWBrowse::CellRect(int, int) const { return {}; }
int TWBrowse::DataWidth() const { return 0; }
int TWBrowse::Position() const { return 0; }
data::WorkArea& TWBrowse::workArea() const { return data::WorkAreas::Get().Area(area_); }
int64_t TWBrowse::LogicLen() { return 0; }
void TWBrowse::paintEvent(QPaintEvent*) {}
void TWBrowse::resizeEvent(QResizeEvent*) {}
void TWBrowse::showEvent(QShowEvent*) {}
void TWBrowse::focusInEvent(QFocusEvent*) {}
void TWBrowse::focusOutEvent(QFocusEvent*) {}
void TWBrowse::keyPressEvent(QKeyEvent*) {}
void TWBrowse::mousePressEvent(QMouseEvent*) {}
void TWBrowse::mouseDoubleClickEvent(QMouseEvent*) {}
void TWBrowse::wheelEvent(QWheelEvent*) {}
bool TWBrowse::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }
bool TWBrowse::event(QEvent* e) { return QWidget::event(e); }

void STABILIZE(TWBrowse* browse, bool setFocus) {
  if (browse) browse->Stabilize(setFocus);
}
bool EDCOL(TWBrowse&, bool, const std::string&) { return false; }

}  // namespace torv::toolkit
