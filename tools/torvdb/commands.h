// torvdb: one function per command, each in its own cmd_*.cpp. A command
// gets the arguments after its name and returns the process exit code;
// errors go to stderr as one line naming the file and the problem.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace torv::storage {
class Table;
}

namespace torv::torvdb {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;  // arguments, for the help text
  const char* help;   // one line
};

int CmdInfo(const Args& args);
int CmdDump(const Args& args);
int CmdCreate(const Args& args);
int CmdAppend(const Args& args);
int CmdPack(const Args& args);
int CmdIndex(const Args& args);
int CmdVerify(const Args& args);
int CmdCheck(const Args& args);
int CmdMaintain(const Args& args);
int CmdBackup(const Args& args);
int CmdRestore(const Args& args);
int CmdAgenda(const Args& args);

// Calls visit with every record number of the table in the order of the
// index file (cmd_index.cpp; used by dump --index). A key for a record past
// the end of the table is a corruption error naming the index.
void ForEachInIndexOrder(storage::Table& table, const std::string& indexPath,
                         const std::function<void(uint32_t recno)>& visit);
// Builds (replaces) an index file over a table opened exclusively and prints
// one line describing it (cmd_index.cpp; used by index and pack).
void BuildIndex(storage::Table& table, const std::string& indexPath, const std::string& tagName,
                const std::string& keyText, const std::string& forText);
// Tells on stderr that the table's index files were not kept current by
// `command` (called when none were named after the table).
void NoteIndexesNotMaintained(const char* command, const std::string& tablePath);

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // the file or the operation failed
inline constexpr int kExitUsage = 2;  // the command line is wrong

// Prints "torvdb: FILE: problem" for a storage error (any other exception:
// its text) and returns kExitError.
int ReportError(const std::exception& e);
// Prints "torvdb: <command>: <problem>" and the usage line; returns kExitUsage.
int UsageError(const std::string& command, const std::string& problem);

}  // namespace torv::torvdb
