// Lookup lists for the combo boxes of the editors: party identifiers and
// service descriptions, each read fresh from its own table on every call.
//
// Texts are Windows-1252 bytes, as stored, with the trailing blanks removed;
// the order is the table's index order (byte order, no folding of case).
// The caller's work areas, selection and record positions are untouched.
// A table that cannot be read gives what was collected before the error
// (its message has been shown by the error handler).
#pragma once

#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace torv::toolkit {
class TDialog;
}

namespace torv::registry {

// Every party identifier (SCHEDE.RAGSOC); with `blank` an empty entry first,
// so that a combo box can offer "no party".
std::vector<std::string> ASCHEDE(bool blank = false);
// Every service description (PRESTAZ.DESCRIZIO).
std::vector<std::string> APRESTAZ();
// Every procedure name (PRODES.DESCRIZIO).
std::vector<std::string> APROC();

// Makes combo box `id` of `dialog` the editable list of an activity: the
// service descriptions of APRESTAZ, any other text of up to 45 characters
// typed instead, `activity` at the top (selected) when it is not among
// them. `activity` follows what is typed or chosen; the combo joins the
// controls the confirmation checks, with `valid` as its rule.
QComboBox* ActivityCombo(toolkit::TDialog& dialog, int id, std::string& activity,
                         std::function<bool()> valid = {});

}  // namespace torv::registry
