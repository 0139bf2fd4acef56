#include "shell/actions.h"

#include "backup/backup.h"
#include "cases/pratiche.h"
#include "data/manutenz.h"
#include "deadlines/agenda.h"
#include "registry/prestaz.h"
#include "registry/procedur.h"
#include "registry/schede.h"
#include "shell/parametr.h"
#include "toolkit/infos.h"
#include "toolkit/printer.h"

// An action with an empty body stands for a screen that is not part of the
// program yet: its item and button are there and do nothing.

namespace torv::shell::actions {

void PRATICHE(QWidget* parent) { cases::PRATICHE(parent); }
void SCHEDE(QWidget* parent) { registry::schede::SCHEDE(parent); }
void PRESTAZIONI(QWidget* parent) { registry::prestaz::PRESTAZIONI(parent); }
void PROCEDURE_(QWidget* parent) { registry::procedur::PROCEDURE_(parent); }
void PARAMETRI(QWidget* parent) { shell::PARAMETRI(parent); }
void AGENDA(QWidget* parent) { deadlines::agenda::AGENDA(parent); }
void MANUTENZIONE(QWidget*) { data::MANUTENZIONE(true); }
void PSETUP(QWidget* parent) { toolkit::PSETUP(parent); }
void SALVA(QWidget*) { backup::SALVA(); }
void RICARICA(QWidget*) { backup::RICARICA(); }
void INFOS(QWidget* parent) { toolkit::INFOS("TORV", "1.11", "2026", {}, parent); }

}  // namespace torv::shell::actions
