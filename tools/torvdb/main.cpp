// torvdb: looks after the table, memo and index files of an office's data
// folder from the command line.
#include <cstdio>
#include <cstring>

#include "storage/error.h"
#include "tools/torvdb/commands.h"

namespace torv::torvdb {

namespace {

// The command table. Find looks names up here by exact, case-sensitive match, PrintHelp lists the
// entries in this order, and UsageError prints an entry's usage line from it.
const Command kCommands[] = {
    {"info", CmdInfo, "TABLE.DBF", "header and fields of a table"},
    {"dump", CmdDump, "TABLE.DBF [--index INDEX.NTX]",
     "records as CSV with memo texts; deleted ones marked \"*\"; in index order with --index"},
    {"create", CmdCreate, "TABLE.DBF NAME:TYPE:LENGTH[:DECIMALS]...", "create a table (and its memo file)"},
    {"append", CmdAppend, "TABLE.DBF [INDEX.NTX...] FIELD=VALUE...",
     "append one record (shared use, locked), keeping the named index files current"},
    {"pack", CmdPack, "TABLE.DBF [INDEX.NTX...]",
     "remove deleted records and compact the memo file, then rebuild the named index files (exclusive use)"},
    {"index", CmdIndex, "TABLE.DBF INDEX.NTX KEY [CONDITION]",
     "build an index file with one tag (condition default \"!DELETED()\"; exclusive use)"},
    {"verify", CmdVerify, "TABLE.DBF INDEX.NTX...",
     "check that each index holds one key per record, in order, equal to a fresh build"},
    {"check", CmdCheck, "FOLDER",
     "the start-up check of a data folder: create missing tables, upgrade old ones, re-index when needed"},
    {"maintain", CmdMaintain, "FOLDER",
     "pack every table of a data folder and rebuild every index (waits while others have them open)"},
    {"backup", CmdBackup, "FOLDER [ARCHIVE.zip] [--keep N]",
     "save every table and memo file of a data folder into a ZIP file (default: \"Salvataggio archivi torv del "
     "ddmmyy.zip\" here); with --keep, only the newest N archives named like it stay"},
    {"restore", CmdRestore, "ARCHIVE.zip FOLDER",
     "replace the tables of a data folder by those of a backup and rebuild the indexes (refused while any "
     "workstation has a table open)"},
    {"agenda", CmdAgenda, "FOLDER --ics FILE [--from DD/MM/YY] [--to DD/MM/YY]",
     "write every deadline of a data folder (from and to a day, both included) as an iCalendar file for "
     "calendar programs to subscribe to; the file is replaced whole, or left as it was on any error"},
};

// Searches the table in order with strcmp and returns nullptr for an unknown name.
const Command* Find(const char* name) {
  for (const Command& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

// Each entry takes two lines: the name with its argument pattern, then the help text indented
// below it.
void PrintHelp(FILE* out) {
  std::fprintf(out, "usage: torvdb COMMAND ARGUMENTS\n\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.help);
}

}  // namespace

int ReportError(const std::exception& e) {
  // Storage errors carry the file name separately, and an empty name prints as "?". Any other
  // exception prints only its what() text.
  if (auto* se = dynamic_cast<const storage::StorageError*>(&e)) {
    const storage::ErrorInfo& i = se->info();
    std::fprintf(stderr, "torvdb: %s: %s\n", i.fileName.empty() ? "?" : i.fileName.c_str(), i.description.c_str());
  } else {
    std::fprintf(stderr, "torvdb: %s\n", e.what());
  }
  return kExitError;
}

void NoteIndexesNotMaintained(const char* command, const std::string& tablePath) {
  std::fprintf(stderr, "torvdb: %s: index files of %s, if any, must now be rebuilt (name them after the table to keep them current)\n",
               command, tablePath.c_str());
}

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "torvdb: %s: %s\n", command.c_str(), problem.c_str());
  // The usage line is added only when the command names an entry of kCommands, so an unknown name
  // gives just the problem line.
  if (const Command* c = Find(command.c_str())) std::fprintf(stderr, "usage: torvdb %s %s\n", c->name, c->usage);
  return kExitUsage;
}

}  // namespace torv::torvdb

int main(int argc, char** argv) {
  using namespace torv::torvdb;
  // Running with no command at all is a usage error, so the help goes to stderr and the exit code
  // is kExitUsage. An explicit "help" or "--help" prints to stdout and exits with kExitOk.
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  // An unknown command name prints the full help to stderr, not just one usage line.
  const Command* c = Find(argv[1]);
  if (!c) {
    std::fprintf(stderr, "torvdb: unknown command \"%s\"\n", argv[1]);
    PrintHelp(stderr);
    return kExitUsage;
  }
  try {
    // The command receives the arguments after its own name; for example, "torvdb info A.DBF" runs
    // CmdInfo with {"A.DBF"}.
    return c->run(Args(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    return ReportError(e);
  }
}
