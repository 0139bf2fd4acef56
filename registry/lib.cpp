#include "registry/lib.h"

#include "data/dbaccess.h"
#include "toolkit/guard.h"
#include "util/text.h"

namespace torv::registry {

namespace {

// Reads `field` of every record of `table` through its index of the same
// name. An error break (open or read) ends the reading; the table is closed
// by ScopedTable on the way out.
std::vector<std::string> ReadColumn(const char* table, const char* field, bool blank) {
  std::vector<std::string> out;
  if (blank) out.emplace_back();
  toolkit::Recover([&] {
    data::ScopedTable t(table, {table});
    data::Protected([&] {
      for (t->GoTop(); !t->Eof(); t->Skip(1)) out.push_back(TrimRight(t->GetText(field)));
    });
  });
  return out;
}

}  // namespace

std::vector<std::string> ASCHEDE(bool blank) { return ReadColumn("SCHEDE", "RAGSOC", blank); }

std::vector<std::string> APRESTAZ() { return ReadColumn("PRESTAZ", "DESCRIZIO", false); }

std::vector<std::string> APROC() { return ReadColumn("PRODES", "DESCRIZIO", false); }

}  // namespace torv::registry
