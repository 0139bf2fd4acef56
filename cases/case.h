// What the screens of a case's own records (its deadlines, its fee note
// lines) take from the case: read once when their list opens.
#pragma once

#include <string>

#include "toolkit/listscreen.h"

namespace torv::data {
class WorkArea;
}

namespace torv::cases {

struct Case {
  std::string code, client, opponent, subject;
  std::string court, section, judge, docket;

  // The current record of a PRATICHE work area.
  static Case From(data::WorkArea& cases);
};

// Sets up controls 101 to 103 of a list of the case's records to show the
// case's client, opposing party and subject, never edited.
toolkit::ListScreen::Action ShowCase(const Case& c);

}  // namespace torv::cases
