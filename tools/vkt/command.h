// The subcommands of vkt. Each lives in its own file and is one entry of kCommands
// (command.cpp): adding a subcommand is a new file and one line there.
#pragma once

#include <string>
#include <vector>

#include "tools/vkt/options.h"

namespace vurovi::vkt {

enum ExitCode : int {
    ExitSuccess = 0,  // every file done; warnings allowed
    ExitFailure = 1,  // some file could not be read or written
    ExitUsage = 2,    // the command line is wrong
};

struct Command {
    const char* name;
    const char* summary;  // one line for the command list
    int (*run)(const std::vector<std::string>& args);
};

extern const Command kCommands[];
extern const size_t kCommandCount;

// The entry point: `args` are the arguments after the program name.
int Main(const std::vector<std::string>& args);

int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunEncode(const std::vector<std::string>& args);

// Prints "vkt COMMAND: MESSAGE" and a hint to --help on stderr; returns ExitUsage.
int UsageError(const char* command, const std::string& message);

// Sums up a run over `files` files of which `failures` failed (a line on stderr when some
// of several failed) and gives the exit code.
int FinishBatch(const char* command, size_t failures, size_t files);

// Options every file-reading command takes.
struct CommonOptions {
    uint64_t offset = 0;  // where the picture starts in each file
    unsigned jobs = 0;    // threads; 0: one per core
    bool progressBar = false;
};

// The specs of the common options, to be appended to a command's own.
std::vector<OptionSpec> CommonOptionSpecs();

// Reads the common options; false after a usage error was reported.
bool ReadCommonOptions(const char* command, const ParsedArgs& parsed, CommonOptions* options);

// A file name as shown at the start of a message: safe on a terminal.
std::string ShownName(const std::string& path);

}  // namespace vurovi::vkt
