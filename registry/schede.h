// The party registry: the list of the parties (table SCHEDE, in the order
// of its index SCHEDE) and the party editor.
#pragma once

class QWidget;

namespace torv::registry::schede {

// The registry screen. Opens SCHEDE shared in the selected work area and
// closes it when the screen ends, also after an error break.
void SCHEDE(QWidget* parent = nullptr);

// The party editor on the current record of the selected SCHEDE work area:
// `add` makes a new party. Nothing at end of file for a change. True when a
// record was written; the area then stands on it.
bool SCHEDA(bool add, QWidget* parent = nullptr);

}  // namespace torv::registry::schede
