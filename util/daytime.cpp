/*
 * Gives the Italian weekday name of a date and checks typed times of day. A blank field, or one
 * left as "  :  ", counts as holding no time; it is valid and is stored as five blanks.
 */
#include "util/daytime.h"

namespace torv {

std::string CDAY(const Date& date) {
  // Windows-1252: 0xEC is "ì".
  static const char* const kNames[] = {"Domenica", "Luned\xEC",  "Marted\xEC", "Mercoled\xEC",
                                       "Gioved\xEC", "Venerd\xEC", "Sabato"};
  int dow = date.Dow();
  // Dow returns 1 for Sunday, so the names start at Domenica, and the empty date's 0 gives "".
  return dow == 0 ? std::string() : kNames[dow - 1];
}

namespace {
// Numeric value of the leading digits of a text (0 when none).
int LeadingNumber(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Stops adding digits once past 100000, so a long run of digits cannot overflow int.
    if (v > 100000) break;
  }
  return v;
}
}  // namespace

bool ISTIME(std::string_view text) {
  if (text.find(' ') != std::string_view::npos) return false;
  int hours = LeadingNumber(text);
  // Minutes are read from characters 3-4 and seconds from 6-7, whatever the separators are. A text
  // of three characters or fewer counts as zero minutes.
  int minutes = text.size() > 3 ? LeadingNumber(text.substr(3, 2)) : 0;
  int seconds = text.size() > 6 ? LeadingNumber(text.substr(6, 2)) : 0;
  return hours <= 23 && minutes <= 59 && seconds <= 59;
}

bool NoTime(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos || text == "  :  ";
}

bool ValidTime(std::string_view text) { return NoTime(text) || ISTIME(text); }

std::string StoredTime(std::string_view text) { return NoTime(text) ? std::string(5, ' ') : std::string(text); }

}  // namespace torv
