// Archive maintenance: packs the seven tables and builds every index file anew.
#pragma once

namespace torv::data {

// With askFirst, asks for confirmation first. Every table is opened
// exclusively in turn (waiting while other workstations have it open); an
// error stops the run at that table, the tables after it untouched. True
// when every table was packed and re-indexed (the program's callers do not
// look; the command-line tool does).
bool MANUTENZIONE(bool askFirst = true);

}  // namespace torv::data
