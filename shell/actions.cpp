#include "shell/actions.h"

// The screens behind these actions are not part of the program yet; until
// they are, the items and buttons are there and do nothing.

namespace torv::shell::actions {

void PRATICHE(QWidget*) {}
void SCHEDE(QWidget*) {}
void PRESTAZIONI(QWidget*) {}
void PROCEDURE_(QWidget*) {}
void PARAMETRI(QWidget*) {}
void AGENDA(QWidget*) {}
void MANUTENZIONE(QWidget*) {}
void PSETUP(QWidget*) {}
void SALVA(QWidget*) {}
void RICARICA(QWidget*) {}
void INFOS(QWidget*) {}

}  // namespace torv::shell::actions
