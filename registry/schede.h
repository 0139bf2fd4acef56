// The party registry: the list of the parties (table SCHEDE, in the order
// of its index SCHEDE) and the party editor.
#pragma once

#include <array>

class QWidget;

namespace torv::registry::schede {

// The party editor's fields in the order its confirmation checks them: the
// control's id, the field it is bound to, its picture. The cases' read-only
// view of a party shows the same controls.
struct PartyField {
  int id;
  const char* field;
  const char* picture;
};
inline constexpr std::array<PartyField, 14> kPartyFields = {{
    {101, "RAGSOC", ""},   {102, "DESCR1", ""},   {103, "DESCR2", ""},     {104, "DESCR3", ""},
    {105, "DESCR4", ""},   {106, "INTESTAZ", ""}, {107, "INDIRIZZO", ""},  {108, "LOCALITA", ""},
    {109, "CAP", "99999"}, {110, "NATO_A", ""},   {111, "NATO_IL", ""},    {112, "P_IVA", "@!"},
    {113, "TELEFONO", "@!"}, {114, "NOTE", ""},
}};

// The registry screen. Opens SCHEDE shared in the selected work area and
// closes it when the screen ends, also after an error break.
void SCHEDE(QWidget* parent = nullptr);

// The party editor on the current record of the selected SCHEDE work area:
// `add` makes a new party. Nothing at end of file for a change. True when a
// record was written; the area then stands on it.
bool SCHEDA(bool add, QWidget* parent = nullptr);

}  // namespace torv::registry::schede
