/*
 * Builds a value copy of a case from the current PRATICHE record, and an action a list screen runs
 * to show three of its texts. From reads every field inside one data::Protected call; ShowCase
 * copies the three texts into an array shared with the action it returns.
 */
#include "cases/case.h"

#include <array>
#include <memory>

#include "data/dbaccess.h"
#include "toolkit/dialog.h"

namespace torv::cases {

Case Case::From(data::WorkArea& cases) {
  Case c;
  data::Protected([&] {
    c.code = cases.GetText("CODICE");
    c.client = cases.GetText("CLIENTE");
    c.opponent = cases.GetText("CONTROP");
    c.subject = cases.GetText("OGGETTO");
    c.court = cases.GetText("FORO");
    c.section = cases.GetText("SEZIONE");
    c.judge = cases.GetText("MAGISTRATO");
    c.docket = cases.GetText("RUOLO");
  });
  return c;
}

toolkit::ListScreen::Action ShowCase(const Case& c) {
  // The fields bind to texts of their own, which live as long as the action.
  auto shown = std::make_shared<std::array<std::string, 3>>(std::array<std::string, 3>{c.client, c.opponent, c.subject});
  return [shown](toolkit::ListScreen& s) {
    // With i from 0 to 2, control 101 + i gets element i: client on 101, opponent on 102, subject
    // on 103.
    for (size_t i = 0; i < shown->size(); ++i)
      s.dialog().Redefine(101 + int(i), toolkit::Bind((*shown)[i]))->SetWhen([] { return false; });
  };
}

}  // namespace torv::cases
