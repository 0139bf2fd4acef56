// Files the program would otherwise drop by design (the old files of a table
// rebuilt with a new structure, a memo file found without its table) are kept
// beside them under a dated name instead:
//
//   NAME.EXT.yyyymmdd-hhmmss        PRATICHE.DBT.20261213-153000
//
// one stamp for all the files of one event ("-2", "-3"... after the stamp
// when that name is taken). Nothing of the program touches such a name again:
// it does not begin with the character 127 (the start-up clean-up), does not
// match "*.DB?" (the backup), and names no table of the catalogue (the
// maintenance, the journals).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace torv::storage {

// The kept names of `paths` for the local time `when`, chosen so that none of
// them exists yet.
std::vector<std::string> KeptNames(const std::vector<std::string>& paths, std::time_t when);

// A kept copy of every existing file of `paths` (a hard link where the file
// system has them and `mayLink`, else a synced copy), the originals staying
// where they are. No link when the originals will be written over in place.
// Returns the kept paths of the files that existed. On failure removes what
// it made and throws StorageError.
std::vector<std::string> KeepCopies(const std::vector<std::string>& paths, bool mayLink = true);

// Every existing file of `paths` renamed to its kept name. Returns the kept
// paths. On failure the files renamed so far go back and StorageError is thrown.
std::vector<std::string> KeepAside(const std::vector<std::string>& paths);

// True for a name of the form above (the bare name or a path).
bool IsKeptName(const std::string& path);

}  // namespace torv::storage
