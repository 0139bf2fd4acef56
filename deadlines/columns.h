// What the case's deadline list and the office agenda show alike.
#pragma once

#include <string>

#include "toolkit/listscreen.h"
#include "util/date.h"

namespace torv::deadlines {

// The three letters of the Italian weekday ("Lun"); "" for the empty date.
std::string Weekday(const Date& date);
// "dd/mm/yy Lun": the date (8 blanks when empty), a blank and the weekday.
std::string DateAndWeekday(const Date& date);

// The columns of a list of deadlines: DATA (the date, 8 blanks when empty,
// a blank and the weekday), ORA centred, INCOMBENTE filling the rest. Call
// it after setting the screen's own `prepare`, which it keeps.
void DeadlineColumns(toolkit::ListScreen::Setup& setup);

}  // namespace torv::deadlines
