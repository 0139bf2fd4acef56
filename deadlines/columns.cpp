#include "deadlines/columns.h"

#include "data/workarea.h"
#include "util/daytime.h"
#include "util/gui/qtext.h"

namespace torv::deadlines {

std::string Weekday(const Date& date) { return CDAY(date).substr(0, 3); }

void DeadlineColumns(toolkit::ListScreen::Setup& setup) {
  using toolkit::Justify;
  setup.headers = {"DATA", "ORA", "INCOMBENTE"};
  setup.sizes = {83, 38, 0};
  setup.justify = {Justify::kLeft, Justify::kCenter, Justify::kLeft};
  setup.line = [] {
    data::WorkArea& w = data::WorkAreas::Get().Current();
    const Date date = std::get<Date>(w.Get("DATA"));
    const std::string shown = date.empty() ? std::string(8, ' ') : date.ToText();
    return toolkit::BrowseLine{gui::ToQ(shown + " " + Weekday(date)), toolkit::FieldCell("ORA"),
                               toolkit::FieldCell("INCOMBENTE")};
  };
}

}  // namespace torv::deadlines
