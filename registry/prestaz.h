// The services catalogue: the list of the billable services (table PRESTAZ,
// in the order of its index PRESTAZ) and the service editor.
#pragma once

class QWidget;

namespace torv::registry::prestaz {

// The catalogue screen. Opens PRESTAZ shared in the selected work area and
// closes it when the screen ends, also after an error break.
void PRESTAZIONI(QWidget* parent = nullptr);

// The service editor on the current record of the selected PRESTAZ work
// area: `add` makes a new service. Nothing at end of file for a change.
// True when a record was written; the area then stands on it.
bool PRESTAZ(bool add, QWidget* parent = nullptr);

}  // namespace torv::registry::prestaz
