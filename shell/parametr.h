// The parameters dialog: next invoice number and VAT rate, kept in TORV.CFG.
#pragma once

class QWidget;

namespace torv::shell {

// Reads TORV.CFG fresh over the values loaded at start-up (which stay in use
// for keys the file lacks, as when it was deleted meanwhile) and edits
// CFG_FAT and CFG_IVA. On confirmation, in a turn of the settings file, the
// file is read again, the rate and a number the user changed are set, and
// every CFG_ value is written back. An unreadable file: nothing happens. A
// file that cannot be read or written then: the dialog comes back with the
// values typed.
void PARAMETRI(QWidget* parent = nullptr);

}  // namespace torv::shell
