/*
 * Builds and starts a printed list of deadlines over whatever work area is current. The header
 * names the case's client, opponent and subject. Seven columns follow, each reading one field of
 * the current record. The header and cell contents are lambdas, so no field is read while the
 * report is set up. They are read only when the report calls them after Activate.
 */
#include "deadlines/stampa.h"

#include "data/dbaccess.h"
#include "deadlines/columns.h"
#include "toolkit/report.h"

namespace torv::deadlines {

void STAMPA(const cases::Case& owner, QWidget*) {
  using toolkit::TextBlock, toolkit::ValueBlock;
  // The string is captured by value, so the block keeps its own copy after `s` goes out of scope.
  auto text = [](std::string s) -> TextBlock { return [s] { return s; }; };
  auto field = [](const char* name) -> ValueBlock {
    return [name] { return data::WorkAreas::Get().Current().Get(name); };
  };

  toolkit::TReport r;
  r.New({.document = "Stampa scadenze",
         .header = {[&r] { return r.oHeader.SayHdr("SCADENZE"); }, text(""), text(""), text(""),
                    text("CLIENTE: " + owner.client), text("CONTROPARTE: " + owner.opponent),
                    text("OGGETTO: " + owner.subject), text("")},
         .fonts = {{.points = 8}, {.points = 8, .bold = true}}});
  r.SetColTitFont(2);
  const ValueBlock day = [] {
    // std::get throws std::bad_variant_access if DATA holds anything but a Date, including on a
    // record without one.
    return Value(DateAndWeekday(std::get<Date>(data::WorkAreas::Get().Current().Get("DATA"))));
  };
  r.AddColumn({text("DATA")}, {day}, {}, 10);
  // A width of 0 with centring is the only column not given a fixed width.
  r.AddColumn({text("ORA")}, {field("ORA")}, {}, 0, false, toolkit::kRptCentre);
  r.AddColumn({text("INCOMBENTE")}, {field("INCOMBENTE")}, {}, 30);
  r.AddColumn({text("FORO")}, {field("FORO")}, {}, 20);
  r.AddColumn({text("SEZ")}, {field("SEZIONE")}, {}, 5);
  r.AddColumn({text("MAGISTRATO")}, {field("MAGISTRATO")}, {}, 15);
  r.AddColumn({text("RUOLO")}, {field("RUOLO")}, {}, 12);
  r.Activate();
}

}  // namespace torv::deadlines
