// The office agenda: every deadline of every case in date and time order
// (SCADENZE in the order of SCADAT), the detail of one deadline with its
// case, and a period the list can be limited to. It changes nothing.
#pragma once

#include <optional>

#include "util/date.h"

class QWidget;

namespace torv::deadlines::agenda {

// The agenda ("Agenda..." in the main menu). Opens SCADENZE shared in the
// selected work area and closes it when the screen ends.
void AGENDA(QWidget* parent = nullptr);

// The detail of the current deadline of the selected SCADENZE work area,
// with the client, opposing party and subject of its case (empty when the
// case is gone). Nothing when the cases cannot be read.
void MOSTRA(QWidget* parent = nullptr);

// Asks for a period and limits the selected SCADENZE work area (in the
// order of SCADAT) to it, or to nothing again ("&Tutte").
void PERIODO(QWidget* parent = nullptr);

// Limits the selected SCADENZE work area, in the order of SCADAT, to the
// deadlines from `from` to `to` (both included; either may be open), and
// goes to the first of them. Deadlines without a date come before every
// day, as the date order has them.
void SetPeriod(std::optional<Date> from, std::optional<Date> to);

// The print-out of the deadlines listed, with their cases.
void STAMPA(QWidget* parent = nullptr);

}  // namespace torv::deadlines::agenda
