// The working-day shift of the deadline generator.
#include <gtest/gtest.h>

#include "deadlines/scadenze.h"

namespace torv::deadlines {
namespace {

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// A step's date as the generator computes it: base + days, shifted in the
// direction of the offset.
Date StepDate(const Date& base, int days) { return DATA(base.AddDays(days), days > 0 ? 1 : days < 0 ? -1 : 0); }

TEST(WorkingDay, KnownDays) {
  struct {
    Date base;
    int days;
    Date expected;
  } cases[] = {
      {D(2022, 12, 25), 0, D(2022, 12, 25)},  // a Sunday and Christmas, no offset: as it is
      {D(2022, 12, 18), 0, D(2022, 12, 18)},  // a plain Sunday
      {D(2022, 12, 23), 2, D(2022, 12, 27)},  // Sunday 25 and the holiday 26 passed
      {D(2026, 12, 14), -1, D(2026, 12, 12)},  // Monday - 1: back over the Sunday to Saturday
      {D(2026, 12, 11), 1, D(2026, 12, 12)},  // Saturday is a working day
      {D(2025, 6, 1), 1, D(2025, 6, 2)},      // 2 June stays where it fell
      {D(2024, 3, 30), 2, D(2024, 4, 1)},     // and so does Easter Monday
      {D(2026, 12, 31), 1, D(2027, 1, 2)},    // 1 January, then Saturday 2
      {D(2027, 1, 7), -1, D(2027, 1, 5)},     // 6 January, back to Tuesday 5
      {D(2026, 8, 14), 1, D(2026, 8, 17)},    // 15 August (Saturday), then Sunday 16
      {D(2026, 4, 24), 1, D(2026, 4, 27)},    // 25 April, then Sunday
      {D(2026, 11, 2), -1, D(2026, 10, 31)},  // 1 November (Sunday), back to Saturday
      {D(2026, 12, 7), 1, D(2026, 12, 9)},    // 8 December
      {D(2026, 4, 30), 1, D(2026, 5, 2)},     // 1 May
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepDate(c.base, c.days).ToText(), c.expected.ToText()) << c.base.ToText() << " " << c.days;
}

// Over every day the program's dates can show, a step either way ends on
// the nearest day, in its direction, that is neither a Sunday nor a fixed
// holiday.
TEST(WorkingDay, EveryDayEndsOnTheNearestWorkingDay) {
  auto holiday = [](const Date& d) {
    static const std::pair<int, int> fixed[] = {{1, 1}, {6, 1}, {25, 4}, {1, 5},  {15, 8},
                                                {1, 11}, {8, 12}, {25, 12}, {26, 12}};
    if (d.Dow() == 1) return true;
    for (const auto& [day, month] : fixed)
      if (d.day() == day && d.month() == month) return true;
    return false;
  };
  int failures = 0;
  for (Date d = D(1980, 1, 1); d <= D(2079, 12, 31) && failures < 5; d = d.AddDays(1)) {
    for (int step : {-1, 1}) {
      const Date got = DATA(d, step);
      bool ok = !holiday(got) && got.DaysSince(d) * step >= 0;
      for (Date between = d; ok && between != got; between = between.AddDays(step)) ok = holiday(between);
      if (!ok) ++failures;
      EXPECT_TRUE(ok) << d.ToText() << " step " << step << " gave " << got.ToText();
    }
  }
  EXPECT_EQ(DATA(Date(), 1), Date());
}

}  // namespace
}  // namespace torv::deadlines
