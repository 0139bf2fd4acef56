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

// Calls visit with every record number of the table in the order of the
// index file (cmd_index.cpp; used by dump --index).
void ForEachInIndexOrder(storage::Table& table, const std::string& indexPath,
                         const std::function<void(uint32_t recno)>& visit);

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
