// Backup and restore of every table and memo file of the data folder (the
// current folder) to and from one ZIP file: from the main window's menu,
// and unattended from the command line through the same steps.
#pragma once

#include <string>
#include <vector>

#include "util/date.h"

namespace torv::backup {

// "Salvataggio archivi " + program + " del " + ddmmyy + ".zip".
std::string DefaultArchiveName(const std::string& program, const Date& day);
// The name of the program whose archives these are, for the default name.
std::string ProgramName();
// ".zip" added to a name without extension.
std::string WithZipExtension(const std::string& name);

// Saves every "*.DB?" file of the data folder, then `extraFiles`, into an
// archive the user names. True after "Salvataggio completato.".
bool SALVA(const std::vector<std::string>& extraFiles = {});
// The dialog part: the name asked for, then SaveArchive.
bool SAVE(const std::vector<std::string>& files);
// Saves `files` into `archive` behind the wait box "Compressione in corso...";
// "Salvataggio completato." when every file went in.
bool SaveArchive(const std::string& archive, const std::vector<std::string>& files);
// The files a backup takes: every "*.DB?" file of the data folder.
std::vector<std::string> FilesToSave();

// Restores the data folder from an archive the user names, after asking
// that the other workstations stop. True after "Ripristino completato.".
bool RICARICA();
// The dialog part: the archive asked for, then RestoreArchive.
bool LOAD();
// Replaces the data folder's files by those of `archive` as one step: the
// archive is unpacked into a staging folder and checked, every table must
// be closed on every workstation ("Spegnere tutti i terminali." otherwise),
// and the files are replaced through a journal, so a crash leaves the old
// set or the new one. Then the maintenance rebuilds the indexes, the users
// index follows, and "Ripristino completato.". A restore that fails before
// the replacement leaves the data folder as it was.
bool RestoreArchive(const std::string& archive);

}  // namespace torv::backup
