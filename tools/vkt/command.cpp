#include "tools/vkt/command.h"

#include <unistd.h>

#include <cstdio>

#include "tools/vkt/text.h"

namespace vurovi::vkt {

const Command kCommands[] = {
    {"info", "show size, planes, palette, comment and byte counts of title images", RunInfo},
    {"convert", "write title images as PNG or BMP files", RunConvert},
    {"encode", "write a PNG of at most 16 colours as a title image", RunEncode},
};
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
    if (command != nullptr) {
        std::fprintf(stderr, "vkt %s: %s\nTry 'vkt %s --help'.\n", command, message.c_str(),
                     command);
    } else {
        std::fprintf(stderr, "vkt: %s\nTry 'vkt --help'.\n", message.c_str());
    }
    return ExitUsage;
}

int FinishBatch(const char* command, size_t failures, size_t files) {
    if (failures > 0 && files > 1) {
        std::fprintf(stderr, "vkt %s: %zu of %zu files failed\n", command, failures, files);
    }
    return failures == 0 ? ExitSuccess : ExitFailure;
}

std::vector<OptionSpec> CommonOptionSpecs() {
    return {{0, "offset", true}, {'j', "jobs", true}, {'h', "help", false}};
}

bool ReadCommonOptions(const char* command, const ParsedArgs& parsed, CommonOptions* options) {
    if (parsed.Has("offset") && !ParseCount(parsed.Value("offset"), &options->offset)) {
        UsageError(command, "--offset needs a byte count, not '" +
                                TerminalText(parsed.Value("offset")) + "'");
        return false;
    }
    if (parsed.Has("jobs")) {
        uint64_t jobs = 0;
        if (!ParseCount(parsed.Value("jobs"), &jobs) || jobs == 0 || jobs > 256) {
            UsageError(command, "--jobs needs a number from 1 to 256, not '" +
                                    TerminalText(parsed.Value("jobs")) + "'");
            return false;
        }
        options->jobs = static_cast<unsigned>(jobs);
    }
    options->progressBar = isatty(STDERR_FILENO) == 1;
    return true;
}

std::string ShownName(const std::string& path) {
    return TerminalText(path);
}

int Main(const std::vector<std::string>& args) {
    if (args.empty()) {
        PrintHelp(stderr);
        return ExitUsage;
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "--help" || first == "help") {
        if (first == "help" && args.size() > 1) return Main({args[1], "--help"});
        PrintHelp(stdout);
        return ExitSuccess;
    }
    if (first == "-V" || first == "--version") {
        std::printf("vkt %s\n", VKT_VERSION);
        return ExitSuccess;
    }
    for (size_t i = 0; i < kCommandCount; ++i) {
        if (first == kCommands[i].name) {
            return kCommands[i].run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    if (first.size() > 1 && first[0] == '-')
        return UsageError(nullptr, "unknown option " + TerminalText(first));
    return UsageError(nullptr, "unknown command '" + TerminalText(first) + "'");
}

}  // namespace vurovi::vkt
