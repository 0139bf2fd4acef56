#include "deadlines/columns.h"

#include <QFontMetrics>
#include <algorithm>

#include "data/workarea.h"
#include "toolkit/wbrowse.h"
#include "util/daytime.h"
#include "util/gui/qtext.h"

namespace torv::deadlines {

std::string Weekday(const Date& date) { return CDAY(date).substr(0, 3); }

std::string DateAndWeekday(const Date& date) { return ShownDate(date) + " " + Weekday(date); }

void DeadlineColumns(toolkit::ListScreen::Setup& setup) {
  using toolkit::Justify;
  setup.headers = {"DATA", "ORA", "INCOMBENTE"};
  setup.sizes = {83, 38, 0};
  setup.justify = {Justify::kLeft, Justify::kCenter, Justify::kLeft};
  // 83 pixels hold the date and its weekday in the font the list was
  // drawn for; a wider system font must not cut the weekday off.
  setup.prepare = [then = setup.prepare](toolkit::ListScreen& s) {
    const QFontMetrics fm(s.browse().font());
    int width = 0;
    for (int day = 1; day <= 7; ++day)
      width = std::max(width, fm.horizontalAdvance(gui::ToQ("00/00/00 " + Weekday(Date::FromYmd(2023, 1, day)))));
    constexpr int kPadding = 8;  // the cell's margins and line
    s.browse().aColSizes[0] = std::max(s.browse().aColSizes[0], width + kPadding);
    if (then) then(s);
  };
  setup.line = [] {
    data::WorkArea& w = data::WorkAreas::Get().Current();
    return toolkit::BrowseLine{gui::ToQ(DateAndWeekday(std::get<Date>(w.Get("DATA")))), toolkit::FieldCell("ORA"),
                               toolkit::FieldCell("INCOMBENTE")};
  };
}

}  // namespace torv::deadlines
