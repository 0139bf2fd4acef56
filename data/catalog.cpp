/*
 * Holds the fixed schema of the data tables: for each table, its name, its field definitions and
 * its indexes as pairs of index name and key expression. The one-letter helpers build each
 * FieldDef from a type letter, a width and a count of decimals. Catalogue and UsersTable build
 * their definitions once as function-local statics and hand out references to them. FindTable
 * searches Catalogue first and then the USERS table.
 */
#include "data/catalog.h"

#include "util/text.h"

namespace torv::data {

namespace {
using storage::FieldDef;

FieldDef C(const char* n, uint16_t w) { return {n, 'C', w, 0}; }
// Takes a width and a count of decimals, so N("IMPORTO", 9, 2) is a field of width 9 with 2
// decimals.
FieldDef N(const char* n, uint16_t w, uint8_t d) { return {n, 'N', w, d}; }
// Dates and logicals have fixed widths, so these helpers take only a name.
FieldDef D(const char* n) { return {n, 'D', 8, 0}; }
FieldDef L(const char* n) { return {n, 'L', 1, 0}; }
FieldDef M(const char* n) { return {n, 'M', 10, 0}; }
}  // namespace

// Built on the first call. The returned reference, and the pointers FindTable hands out, stay
// valid for the rest of the program.
const std::vector<TableDef>& Catalogue() {
  static const std::vector<TableDef> kTables = {
      {"PRATICHE",
       {C("CODICE", 10), C("CLIENTE", 35), C("CONTROP", 35), C("OGGETTO", 50), C("FORO", 45),
        C("SEZIONE", 3), C("MAGISTRATO", 20), C("RUOLO", 9), C("CORRISP", 35), D("APERTA_IL"),
        M("NOTE")},
       {{"PRACLI", "UPPER( FIELD -> cliente ) + FIELD -> controp + FIELD -> oggetto"},
        {"PRACOD", "FIELD -> codice"}}},
      {"SCADENZE",
       {C("PRATICA", 10), D("DATA"), C("ORA", 5), C("INCOMBENTE", 45), C("FORO", 45),
        C("SEZIONE", 3), C("MAGISTRATO", 20), C("RUOLO", 9)},
       {{"SCAPRA", "FIELD -> pratica + DTOS( FIELD -> data ) + FIELD -> ora"},
        {"SCADAT", "DTOS( FIELD -> data ) + FIELD -> ora"}}},
      {"PARCELLE",
       {C("PRATICA", 10), C("PRESTAZIO", 45), N("IMPORTO", 9, 2), L("IMPONIBILE"), L("FATTURATA")},
       {{"PARCELLE", "FIELD -> pratica"}}},
      {"SCHEDE",
       {C("RAGSOC", 35), C("DESCR1", 35), C("DESCR2", 35), C("DESCR3", 35), C("DESCR4", 35),
        C("INTESTAZ", 20), C("INDIRIZZO", 35), C("LOCALITA", 30), C("CAP", 5), C("NATO_A", 30),
        D("NATO_IL"), C("P_IVA", 16), C("TELEFONO", 30), M("NOTE")},
       {{"SCHEDE", "FIELD -> ragsoc"}}},
      {"PRESTAZ",
       {C("DESCRIZIO", 45), N("IMPORTO", 9, 2), L("IMPONIBILE")},
       {{"PRESTAZ", "FIELD -> descrizio"}}},
      {"PRODES", {C("DESCRIZIO", 45), C("CODICE", 10)}, {{"PRODES", "FIELD -> descrizio"}}},
      {"PROPRE",
       {C("PROCEDURA", 10), C("INCOMBENTE", 45), N("GIORNI", 4, 0), C("ORA", 5)},
       {{"PROPRE", "FIELD -> procedura"}}},
  };
  return kTables;
}

// USERS is kept out of Catalogue, so code that iterates Catalogue never sees it; it is reached by
// name through FindTable.
const TableDef& UsersTable() {
  static const TableDef kUsers = {
      "USERS", {C("USERID", 20), C("PASSWD", 20), N("LEVEL", 1, 0)}, {{"USERS", "userid"}}};
  return kUsers;
}

const TableDef* FindTable(const std::string& name) {
  // Only the argument is uppercased, so a match depends on the table names being stored in
  // capitals: "schede" finds SCHEDE.
  const std::string n = Upper(name);
  for (const TableDef& t : Catalogue())
    if (t.name == n) return &t;
  return n == UsersTable().name ? &UsersTable() : nullptr;
}

}  // namespace torv::data
