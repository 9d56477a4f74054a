// The subcommands of vkt. Each lives in its own file and is one entry of kCommands
// (command.cpp): adding a subcommand is a new file and one line there.
#pragma once

#include <string>
#include <vector>

#include "text/comment_text.h"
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

// Main for the program: Ctrl-C handled, and a failed write to standard output reported.
int MainProgram(const std::vector<std::string>& args);

// Records that writing to standard output failed, for MainProgram's last word on it:
// `reason` (an errno value; the first one is kept), and whether a message has told of
// it already (then MainProgram adds none).
void NoteStandardOutputError(int reason, bool told);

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
    bool recursive = false;  // -r: directories are searched for title images
};

// The specs of the common options, to be appended to a command's own.
std::vector<OptionSpec> CommonOptionSpecs();

// Reads the common options; false after a usage error was reported.
bool ReadCommonOptions(const char* command, const ParsedArgs& parsed, CommonOptions* options);

// A file name as shown at the start of a message: safe on a terminal; "-" is standard input.
std::string ShownName(const std::string& path);

// An output name in a message: "-" is standard output.
std::string ShownOutputName(const std::string& path);

// One file to read, found on the command line or in a directory named there.
struct InputFile {
    std::string path;
    // Below the directory named on the command line ("game1/TITLE.VKT"); empty for a file
    // named itself.
    std::string relative;
    std::string problem;  // why it cannot be read, known before reading (a directory)
};

// The files `operands` name, in order. A directory, with `recursive`, gives the files in
// it and below whose names end in .vkt or .tft (any case), sorted by name; symbolic links
// to directories are not followed. Without `recursive` a directory is an input with a
// problem. A directory that cannot be read is one too, and so is a file found in one that
// is not a regular file (a pipe, a device, a socket), which is never opened.
std::vector<InputFile> CollectInputs(const std::vector<std::string>& operands, bool recursive);

// True (after a usage message) when standard output is a terminal: pictures are not
// written to one.
bool RefuseTerminalOutput(const char* command);

// Reads --encoding into `encoding` (left as it is when absent); false after a usage error.
bool ReadEncodingOption(const char* command, const ParsedArgs& parsed, TextEncoding* encoding);

// Reads the pixel limit for pictures held whole: --max-pixels, else the environment's
// VUROVI_MAX_PIXELS, else VUROVI_DEFAULT_MAX_PIXELS; 0 means none. False after a usage
// error.
bool ReadMaxPixels(const char* command, const ParsedArgs& parsed, uint64_t* maxPixels);

// Lower-case ASCII.
std::string Lower(std::string text);

}  // namespace vurovi::vkt
