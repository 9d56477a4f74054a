/*
 * Holds the table of vkt subcommands and the plumbing they share. Main sends the first argument to
 * help, to version, or to a command's run function with the remaining arguments. The helpers parse
 * the common options, the encoding and the pixel limit, expand operands into input files, make
 * names safe for a terminal and print usage errors with their exit codes. MainProgram wraps Main:
 * it installs the interrupt handlers, then flushes standard output and turns any error there into
 * a failing exit status. It reports that error using the errno kept by NoteStandardOutputError in
 * two atomics.
 */
#include "tools/vkt/command.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/vkt/interrupt.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/system.h"
#include "tools/vkt/text.h"
#include "vurovi/vurovi.h"
#include "vurovi/vurovi_version.h"

namespace vurovi::vkt {

// The order here is the order of the help listing and of the lookup in Main.
const Command kCommands[] = {
    {"info", "show size, planes, palette, comment and byte counts of title images", RunInfo},
    {"convert", "write title images as PNG or BMP files", RunConvert},
    {"encode", "write a PNG of at most 16 colours as a title image", RunEncode},
};
// Derived from the array, so adding a row needs no other change.
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

namespace {

void PrintHelp(std::FILE* to) {
    std::fprintf(
        to,
        "Usage: vkt COMMAND [OPTIONS] FILE...\n"
        "\n"
        "Inspect, convert and make title images (QV27 \"Vesk Title(4bit)\", *.vkt, *.tft).\n"
        "\n"
        "Commands:\n");
    for (size_t i = 0; i < kCommandCount; ++i) {
        // %-9s pads each name to nine columns, so the summaries line up.
        std::fprintf(to, "  %-9s %s\n", kCommands[i].name, kCommands[i].summary);
    }
    std::fprintf(to,
                 "\n"
                 "Options:\n"
                 "  -h, --help     show this help; 'vkt COMMAND --help' shows a command's\n"
                 "  -V, --version  show the version\n"
                 "\n"
                 "Exit status: 0 when every file was done (warnings allowed), 1 when a file\n"
                 "failed, 2 for a wrong command line.\n");
}

}  // namespace

int UsageError(const char* command, const std::string& message) {
    // A null command is for errors found before any command was chosen.
    if (command != nullptr) {
        std::fprintf(stderr, "vkt %s: %s\nTry 'vkt %s --help'.\n", command, message.c_str(),
                     command);
    } else {
        std::fprintf(stderr, "vkt: %s\nTry 'vkt --help'.\n", message.c_str());
    }
    return ExitUsage;
}

int FinishBatch(const char* command, size_t failures, size_t files) {
    // A lone failing file has already said why, so the summary line is printed only for several
    // files.
    if (failures > 0 && files > 1) {
        std::fprintf(stderr, "vkt %s: %zu of %zu files failed\n", command, failures, files);
    }
    return failures == 0 ? ExitSuccess : ExitFailure;
}

std::vector<OptionSpec> CommonOptionSpecs() {
    return {
        {0, "offset", true}, {'j', "jobs", true}, {'r', "recursive", false}, {'h', "help", false}};
}

bool ReadCommonOptions(const char* command, const ParsedArgs& parsed, CommonOptions* options) {
    if (parsed.Has("offset") && !ParseCount(parsed.Value("offset"), &options->offset)) {
        UsageError(command, "--offset needs a byte count, not '" +
                                TerminalText(parsed.Value("offset")) + "'");
        return false;
    }
    if (parsed.Has("jobs")) {
        uint64_t jobs = 0;
        // An explicit 0 is refused, even though an absent --jobs leaves 0 meaning one thread per
        // core.
        if (!ParseCount(parsed.Value("jobs"), &jobs) || jobs == 0 || jobs > 256) {
            UsageError(command, "--jobs needs a number from 1 to 256, not '" +
                                    TerminalText(parsed.Value("jobs")) + "'");
            return false;
        }
        options->jobs = static_cast<unsigned>(jobs);
    }
    // The bar is drawn only when stderr is a terminal, so redirected logs get no carriage-return
    // noise.
    options->progressBar = IsTerminal(kStandardError);
    options->recursive = parsed.Has("recursive");
    // Two "-" operands would both try to read standard input, which can be read only once.
    if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1) {
        UsageError(command, "standard input ('-') can be read once");
        return false;
    }
    return true;
}

namespace {

namespace fs = std::filesystem;

bool IsTitleImageName(const fs::path& name) {
    // The comparison ignores case, so "TITLE.VKT" matches as ".vkt".
    const std::string extension = Lower(Utf8Of(name.extension()));
    return extension == ".vkt" || extension == ".tft";
}

void CollectFromDirectory(const fs::path& directory, const fs::path& relative,
                          std::vector<InputFile>* inputs) {
    std::error_code failure;
    std::vector<fs::directory_entry> entries;
    // Iteration stops at the first error. The whole directory then becomes one input carrying that
    // error as its problem.
    for (fs::directory_iterator it(directory, failure), end; !failure && it != end;
         it.increment(failure)) {
        entries.push_back(*it);
    }
    if (failure) {
        inputs->push_back({Utf8Of(directory), Utf8Of(relative),
                           "cannot read the directory (" + failure.message() + ")"});
        return;
    }
    // Sorting by UTF-8 file name gives the same order on every system, whatever order the
    // directory listing returns.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return Utf8Of(a.path().filename()) < Utf8Of(b.path().filename());
              });
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        std::error_code ignored;
        // is_directory follows links, so a link to a directory is neither descended into here nor
        // taken as a file below.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            CollectFromDirectory(entry.path(), relative / name, inputs);
        } else if (IsTitleImageName(name) && !entry.is_directory(ignored)) {
            // A pipe would hang the run and a device never end: only regular files are read.
            // A link that leads nowhere is left to fail when opened, with the reason.
            FileStatus info;
            // When the status cannot be read, kind stays empty and the file is kept with no
            // problem, so opening it reports the reason.
            const std::string kind = StatusOfPath(Utf8Of(entry.path()), &info)
                                         ? SpecialFileKind(info.mode)
                                         : std::string();
            inputs->push_back({Utf8Of(entry.path()), Utf8Of(relative / name),
                               kind.empty() ? "" : "not read: " + kind + ", not a regular file"});
        }
    }
}

}  // namespace

std::vector<InputFile> CollectInputs(const std::vector<std::string>& operands, bool recursive) {
    std::vector<InputFile> inputs;
    for (const std::string& operand : operands) {
        std::error_code ignored;
        // "-" and anything that is not a directory, including a missing path, are passed on as
        // they are; the failure surfaces when the file is opened.
        if (operand == "-" || !fs::is_directory(PathOf(operand), ignored)) {
            inputs.push_back({operand, "", ""});
        } else if (!recursive) {
            inputs.push_back({operand, "", "is a directory (-r reads the title images in it)"});
        } else {
            const size_t before = inputs.size();
            CollectFromDirectory(PathOf(operand), fs::path(), &inputs);
            // An empty directory gives only this notice and adds no input, so it does not count as
            // a failed file.
            if (inputs.size() == before) {
                std::fprintf(stderr, "%s: no *.vkt or *.tft files in it\n",
                             ShownName(operand).c_str());
            }
        }
    }
    return inputs;
}

bool ReadEncodingOption(const char* command, const ParsedArgs& parsed, TextEncoding* encoding) {
    if (!parsed.Has("encoding") || ParseTextEncoding(parsed.Value("encoding"), encoding)) {
        return true;
    }
    UsageError(command, "unknown encoding '" + TerminalText(parsed.Value("encoding")) +
                            "' (auto, utf-8, cp932 or latin1)");
    return false;
}

bool ReadMaxPixels(const char* command, const ParsedArgs& parsed, uint64_t* maxPixels) {
    *maxPixels = VUROVI_DEFAULT_MAX_PIXELS;
    const char* environment = std::getenv("VUROVI_MAX_PIXELS");
    if (parsed.Has("max-pixels")) {
        if (ParseCount(parsed.Value("max-pixels"), maxPixels)) return true;
        UsageError(command, "--max-pixels needs a pixel count, not '" +
                                TerminalText(parsed.Value("max-pixels")) + "'");
        return false;
    }
    if (environment == nullptr || *environment == '\0') return true;
    if (ParseCount(environment, maxPixels)) return true;
    UsageError(command,
               "VUROVI_MAX_PIXELS needs a pixel count, not '" + TerminalText(environment) + "'");
    return false;
}

bool RefuseTerminalOutput(const char* command) {
    if (!IsTerminal(kStandardOutput)) return false;
    UsageError(command,
               "a picture is not written to a terminal; redirect standard output or name a "
               "file");
    return true;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because passing a negative char to tolower is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// A path made safe for a terminal. On Windows a backslash separates folders and is never
// part of a name, so it is shown as it is, not spelled out as TerminalText would.
std::string TerminalPath(const std::string& path) {
#if defined(_WIN32)
    // Each backslash-separated piece is escaped on its own. For example, "a\b" becomes
    // TerminalText("a") + "\" + TerminalText("b").
    std::string shown;
    for (size_t start = 0;;) {
        const size_t end = path.find('\\', start);
        // When no backslash remains, end is npos, so substr takes the rest of the path.
        shown += TerminalText(std::string_view(path).substr(start, end - start));
        if (end == std::string::npos) return shown;
        shown += '\\';
        start = end + 1;
    }
#else
    return TerminalText(path);
#endif
}

}  // namespace

std::string ShownName(const std::string& path) {
    if (path == "-") return "(standard input)";
    return TerminalPath(path);
}

std::string ShownOutputName(const std::string& path) {
    if (path == "-") return "standard output";
    return TerminalPath(path);
}

int Main(const std::vector<std::string>& args) {
    if (args.empty()) {
        PrintHelp(stderr);
        return ExitUsage;
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "--help" || first == "help") {
        // "help info" is run as "info --help". Bare "help" prints the general help to stdout with
        // success, unlike an empty command line, which prints it to stderr as a usage error.
        if (first == "help" && args.size() > 1) return Main({args[1], "--help"});
        PrintHelp(stdout);
        return ExitSuccess;
    }
    if (first == "-V" || first == "--version") {
        std::printf("vkt %s\n", VUROVI_VERSION_STRING);
        return ExitSuccess;
    }
    for (size_t i = 0; i < kCommandCount; ++i) {
        if (first == kCommands[i].name) {
            // The command receives only the arguments after its own name.
            return kCommands[i].run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    // A lone "-" is reported as an unknown command rather than an option.
    if (first.size() > 1 && first[0] == '-')
        return UsageError(nullptr, "unknown option " + TerminalText(first));
    return UsageError(nullptr, "unknown command '" + TerminalText(first) + "'");
}

namespace {

std::atomic<int> standardOutputReason{0};
std::atomic<bool> standardOutputTold{false};

}  // namespace

void NoteStandardOutputError(int reason, bool told) {
    int none = 0;
    // The compare-exchange succeeds only while no reason is stored, so the first errno from any
    // thread wins.
    if (reason != 0) standardOutputReason.compare_exchange_strong(none, reason);
    if (told) standardOutputTold = true;
}

int MainProgram(const std::vector<std::string>& args) {
    InstallInterruptHandlers();
    const int code = Main(args);
    // A full disk or a closed pipe behind standard output is a failure, not a success. It
    // is told once, with the reason the failed write gave (errno is stale by now unless
    // this flush fails).
    if (std::fflush(stdout) != 0) NoteStandardOutputError(errno, false);
    if (std::ferror(stdout)) {
        if (!standardOutputTold) {
            const int reason = standardOutputReason;
            std::fprintf(stderr, "vkt: cannot write to standard output (%s)\n",
                         reason != 0 ? std::strerror(reason) : "write error");
        }
        // A usage error keeps its own code; only a run that would have succeeded becomes
        // ExitFailure.
        return code == ExitSuccess ? ExitFailure : code;
    }
    return code;
}

}  // namespace vurovi::vkt
