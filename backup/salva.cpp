/*
 * Builds the default archive name and runs a save. SALVA gathers the data folder's "*.DB?" files
 * plus any extras, SAVE asks for the archive's name in the save dialog, and SaveArchive first
 * finishes any restore left half done, then zips the files behind the wait box.
 */
#include <filesystem>
#include <system_error>

#include "backup/backup.h"
#include "backup/zip.h"
#include "data/restore.h"
#include "errors/errorsys.h"
#include "util/files.h"
#include "util/platform.h"
#include "util/popmsg.h"
#include "util/ui.h"

namespace torv::backup {

namespace fs = std::filesystem;

namespace {

std::string CurrentFolder() {
  // If the current folder cannot be read, this yields an empty string instead of throwing.
  std::error_code ec;
  return fs::current_path(ec).string();
}

}  // namespace

std::string DefaultArchiveName(const std::string& program, const Date& day) {
  std::string ddmmyy;
  // The date's slashes are dropped: 9 December 2026 gives 091226.
  for (char c : day.ToText())
    if (c != '/') ddmmyy += c;
  return "Salvataggio archivi " + program + " del " + ddmmyy + ".zip";
}

std::string ProgramName() { return fs::path(platform::ProgramPath()).stem().string(); }

std::string WithZipExtension(const std::string& name) {
  // Only the last component's extension counts: "/tmp/a.b/copia" gets ".zip", while "copia.2026"
  // stays as typed.
  return fs::path(name).extension().empty() ? name + ".zip" : name;
}

std::vector<std::string> FilesToSave() { return WILDEXP({"*.DB?"}); }

bool SALVA(const std::vector<std::string>& extraFiles) {
  std::vector<std::string> files = FilesToSave();
  files.insert(files.end(), extraFiles.begin(), extraFiles.end());
  return SAVE(files);
}

bool SAVE(const std::vector<std::string>& files) {
  const std::optional<std::string> chosen = CurrentUi().SaveFileDialog(
      {.title = "Salvataggio dati",
       .folder = CurrentFolder(),
       .fileName = DefaultArchiveName(ProgramName(), Date::Today()),
       .filters = {"File ZIP (*.zip)"}});
  if (!chosen || chosen->empty()) return false;
  return SaveArchive(WithZipExtension(*chosen), files);
}

bool SaveArchive(const std::string& archive, const std::vector<std::string>& files) {
  // A restore cut short is finished first: never save half of one.
  try {
    data::FinishRestore();
  } catch (const errors::ErrorBreak&) {
    return false;  // the error handler has told
  }
  POPWAIT("Compressione in corso...");
  const bool ok = ZIP(archive, files);
  // The wait box is closed before the completion message.
  POPMSG();
  if (ok) POPMSG("Salvataggio completato.", kMsgInfo);
  return ok;
}

}  // namespace torv::backup
