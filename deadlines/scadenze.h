// The deadlines of a case: the list (SCADENZE in the order of SCAPRA,
// limited to the case's code), the deadline editor, the deletion that can
// turn a deadline into a fee note line, and the generator that appends a
// procedure's steps as deadlines counted from a base date.
//
// A deadline belongs to the case whose CODICE it holds in PRATICA. It keeps
// its own copy of the court data (court, section, judge, docket number),
// taken from the case when it is added.
#pragma once

#include <string>

#include "cases/case.h"
#include "util/date.h"
#include "util/value.h"

class QWidget;

namespace torv::deadlines {

using cases::Case;

// The deadlines of the current case of the selected PRATICHE work area, in
// a work area of their own; PRATICHE is selected again on return.
void SCADENZE(QWidget* parent = nullptr);

// The deadline editor on the selected SCADENZE work area of `owner`'s list:
// `add` makes a new deadline. Nothing at end of file for a change. True
// when a record was written; the area then stands on it.
bool SCADENZA(bool add, const Case& owner, QWidget* parent = nullptr);

// Asks, then deletes the current deadline of the selected SCADENZE work
// area, first writing it as a fee note line of `owner` when so answered.
// An error break passes on, with the deadline still in place.
void ELIMINA(const Case& owner);

// The catalogue's amount of the service described exactly `activity`
// (0 when there is none), and whether it is subject to VAT (false then).
Number IMPORTO(const std::string& activity);
bool IMPONIBILE(const std::string& activity);

// Appends to the selected SCADENZE work area the steps of a procedure the
// user chooses, dated from a base date the user gives, for case `owner`.
void PROCEDURA(const Case& owner, QWidget* parent = nullptr);

// `date` moved by `step` days at a time (+1 forward, -1 back) until it is a
// working day: neither a Sunday nor a fixed holiday. A step of 0 gives the
// date as it is.
Date DATA(Date date, int step);

}  // namespace torv::deadlines
