// The procedures screens: the list of procedures (PRODES) with their names
// edited in place, the steps of one procedure (PROPRE) and the step editor.
//
// A procedure is known to its steps by its CODICE, which it gets from
// NEXTCODE once its name has been confirmed. Steps of one procedure share
// one key in index PROPRE, so they list in the order they were added.
#pragma once

#include <string>

class QWidget;

namespace torv::toolkit {
class TWBrowse;
}

// Several modules have routines of the same names, hence the namespace.
namespace torv::registry::procedur {

// The procedures screen ("Procedure..." in the main menu).
void PROCEDURE_(QWidget* parent = nullptr);

// Adds a procedure to the list of the procedures screen: a blank record
// named in place, deleted again when the name is cancelled, numbered by
// NEXTCODE once it is confirmed.
void AGGIUNGI(toolkit::TWBrowse& browse);
// The steps screen of the current procedure of the open PRODES work area.
// A procedure not numbered yet has no steps screen: a beep, nothing more.
void PRESTAZIONI(QWidget* parent = nullptr);
// The step editor on the current record of the selected PROPRE work area;
// `add` makes a new step of the procedure the steps are limited to.
void PRESTAZ(bool add, QWidget* parent = nullptr);
// Asks, then deletes the steps of the procedure `code` (none for a blank
// code) and, when all of them are gone, the current procedure record of the
// selected work area.
void ELIMINA(const std::string& code);

}  // namespace torv::registry::procedur
