// The workstation-private temporary folder (ACS_TEMP) and the start-up
// clean-up of what crashed runs left behind. Every temporary name begins with
// the character 127. A running program holds an advisory lock on a file in
// its own folder, so the clean-up of another run never touches it.
#pragma once

#include <string>

namespace torv {

inline constexpr char kTempMark = '\x7f';

// The folder of this run, with a trailing "/"; empty before StartRunTemp.
const std::string& ACS_TEMP();
// Creates and locks this run's folder inside `tempRoot`.
// False when it cannot be made (ACS_TEMP stays empty: the data folder).
bool StartRunTemp(const std::string& tempRoot);
// Erases this run's folder and everything in it.
void EndRunTemp();

// Start-up clean-up: files beginning with 127 in the data folder; folders
// beginning with 127 in the temporary folder whose lock is not held.
void CleanupLeftovers(const std::string& dataFolder, const std::string& tempRoot);

}  // namespace torv
