// Archive maintenance: packs the seven tables and builds every index file anew.
#pragma once

namespace torv::data {

// With askFirst, asks for confirmation first. Every table is opened
// exclusively in turn (waiting while other workstations have it open); an
// error stops the run at that table, the tables after it untouched.
void MANUTENZIONE(bool askFirst = true);

}  // namespace torv::data
