// The parameters dialog: next invoice number and VAT rate, kept in TORV.CFG.
#pragma once

class QWidget;

namespace torv::shell {

// Reads TORV.CFG fresh over the values loaded at start-up (which stay in use
// for keys the file lacks, as when it was deleted meanwhile), edits CFG_FAT
// and CFG_IVA and writes every CFG_ value back. An unreadable file: nothing happens. A file that cannot be
// written: the dialog comes back with the values typed.
void PARAMETRI(QWidget* parent = nullptr);

}  // namespace torv::shell
