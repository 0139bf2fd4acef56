// The start-up check: makes the data folder match the table catalogue.
#pragma once

#include <string>
#include <vector>

#include "data/catalog.h"

namespace torv::data {

// Creates one table (and its memo file) after the disk check of the data
// folder; a failed check has shown its message and throws ErrorBreak.
void DBGEN(const std::string& fileName, const std::vector<storage::FieldDef>& structure,
           uint64_t minFree = 8192);
// Creates missing tables, rebuilds tables whose structure differs, and runs
// the maintenance when anything was created or rebuilt, an index file is
// missing, or `force`. False when the check stopped on an error.
bool CREATEDB(const std::vector<TableDef>& tables, bool force = false);
// The check over the program's catalogue; false means the program must end.
bool AGGIORNADATABASE(bool force = false);

}  // namespace torv::data
