// Italian weekday names and the check of a typed time of day.
#pragma once

#include <string>
#include <string_view>

#include "util/date.h"

namespace torv {

// "Domenica" ... "Sabato" (Windows-1252 bytes); "" for the empty date.
std::string CDAY(const Date& date);
// "hh:mm" or "hh:mm:ss" with hours 0-23, minutes and seconds 0-59, no blank.
bool ISTIME(std::string_view text);

// A time field ("99:99") holds no time when it is blank or left as it
// came, "  :  ". Such a field is valid, and stores blanks.
bool NoTime(std::string_view text);
bool ValidTime(std::string_view text);  // no time, or ISTIME
std::string StoredTime(std::string_view text);

}  // namespace torv
