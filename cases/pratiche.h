// The cases: the case list (table PRATICHE in the order of its index
// PRACLI), the case editor, the read-only view of a party and the deletion
// of a case with everything that belongs to it.
//
// A case is known to its deadlines (SCADENZE.PRATICA) and its fee note
// lines (PARCELLE.PRATICA) by its CODICE, given once by NEXTCODE when the
// case is added and never written again. Its parties are held as the
// registry's identifier texts; a case keeps its text when the party is
// renamed or deleted.
#pragma once

#include <string>

class QWidget;

// Several modules have routines of the same names, hence the namespace.
namespace torv::cases {

// The case list ("Pratiche..." in the main menu). Opens PRATICHE shared in
// the selected work area with PRACLI in control and PRACOD kept up to date,
// and closes it when the screen ends, also after an error break.
void PRATICHE(QWidget* parent = nullptr);

// The case editor on the current record of the selected PRATICHE work
// area: `add` makes a new case. Nothing at end of file for a change. True
// when a record was written; the area then stands on it.
bool PRATICA(bool add, QWidget* parent = nullptr);

// Shows the party whose identifier is exactly `identifier`, read-only.
// Nothing for an empty identifier or one the registry does not hold. The
// caller's work areas and positions are untouched.
void SCHEDA(const std::string& identifier, QWidget* parent = nullptr);

// Asks, then deletes the deadlines and fee note lines of case `code` and,
// when all of them are gone, the current record of the selected PRATICHE
// work area. An error break passes on with the case still in place. A
// blank code owns nothing: only the case record goes.
void ELIMINA(const std::string& code);

}  // namespace torv::cases
