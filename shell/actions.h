// What the menu items and the buttons of the main window do: one routine per
// action, shared by the menu and the button bar. Each opens its screen as a
// modal dialog over `parent` (the main window). They live in a namespace of
// their own because the screens they call use the same names.
#pragma once

class QWidget;

namespace torv::shell::actions {

void PRATICHE(QWidget* parent);      // case list
void SCHEDE(QWidget* parent);        // party registry
void PRESTAZIONI(QWidget* parent);   // services catalogue
void PROCEDURE_(QWidget* parent);    // procedures
void PARAMETRI(QWidget* parent);     // parameters dialog
void AGENDA(QWidget* parent);        // agenda over all cases
void MANUTENZIONE(QWidget* parent);  // pack and re-index, after a question
void PSETUP(QWidget* parent);        // printer set-up
void SALVA(QWidget* parent);         // backup of all archives
void RICARICA(QWidget* parent);      // restore of all archives
void INFOS(QWidget* parent);         // About box

}  // namespace torv::shell::actions
