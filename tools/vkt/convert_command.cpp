// vkt convert: title images to 4-bit indexed PNG, or to the BMP a viewer would show.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/vkt/batch.h"
#include "tools/vkt/bmp_file.h"
#include "tools/vkt/command.h"
#include "tools/vkt/output_file.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/png_file.h"
#include "tools/vkt/text.h"
#include "vurovi/vurovi.h"

namespace vurovi::vkt {

namespace {

namespace fs = std::filesystem;

const char kHelp[] =
    "Usage: vkt convert [OPTIONS] FILE...\n"
    "\n"
    "Writes each title image as a 4-bit indexed PNG whose palette is the colour table a\n"
    "viewer gets (2^planes entries), or as a BMP holding exactly the bitmap a viewer gets.\n"
    "By default FILE.vkt becomes FILE.png next to it; an existing file is replaced. The PNG\n"
    "carries the comment (as text and as its exact bytes) and the header words, which\n"
    "'vkt encode' reads back.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT      write to OUT ('-' for standard output); one input file only\n"
    "  -d, --directory DIR   write NAME.png or NAME.bmp into DIR (made if missing); files\n"
    "                        found with -r keep their folders below DIR\n"
    "  -r, --recursive       convert the *.vkt and *.tft files in directories, at any depth\n"
    "  -f, --format FORMAT   png or bmp (default: from the extension of OUT, else png)\n"
    "  -n, --skip-existing   leave outputs that exist already\n"
    "      --force           replace outputs that are read-only too\n"
    "      --encoding ENC    the comments' encoding: auto (default), utf-8, cp932, latin1\n"
    "      --offset N        the picture starts N bytes into each file (decimal or 0x...)\n"
    "  -j, --jobs N          files converted at once (default: one per core)\n"
    "  -h, --help            show this help\n"
    "\n"
    "FILE '-' reads standard input and writes standard output unless -o is given. A file\n"
    "whose data ends early is converted with the missing part left in colour 0 and a\n"
    "warning; the exit status stays 0.\n";

enum class Format { Png, Bmp };

const char* Extension(Format format) {
    return format == Format::Png ? ".png" : ".bmp";
}

struct Job {
    std::string input;
    std::string output;       // "-" for standard output
    std::string conflict;     // why this file is not converted, decided before any is
    bool skip = false;        // the output exists and is left as it is
    bool makeFolder = false;  // the output's folder mirrors the input's below -d
    bool found = false;       // found in a folder: read only when a regular file
};

// What every conversion shares.
struct ConvertSettings {
    Format format;
    uint64_t offset;
    mode_t mode;
    bool force;
    TextEncoding encoding;
};

int ReportRows(void* userData, uint32_t rowsDone, uint32_t height) {
    auto* progress = static_cast<FileProgress*>(userData);
    *progress = static_cast<uint32_t>(999ULL * rowsDone / height);
    return 0;
}

// The picture decoded as a viewer gets it: the DIB's info block and its 4-bit rows.
struct DecodedBitmap {
    uint8_t info[kBmpInfoBlockSize];
    std::vector<uint8_t> bits;  // bottom-up, rows of the DIB's stride
    size_t stride;
};

bool WriteBmp(std::FILE* file, const DecodedBitmap& bitmap, std::string* error) {
    uint8_t header[kBmpFileHeaderSize];
    FillBmpFileHeader(kBmpInfoBlockSize, bitmap.bits.size(), header);
    const bool written =
        std::fwrite(header, 1, sizeof header, file) == sizeof header &&
        std::fwrite(bitmap.info, 1, kBmpInfoBlockSize, file) == kBmpInfoBlockSize &&
        (bitmap.bits.empty() ||
         std::fwrite(bitmap.bits.data(), 1, bitmap.bits.size(), file) == bitmap.bits.size());
    if (!written) *error = std::strerror(errno);
    return written;
}

// Decodes the picture; false with a message when its memory cannot be had.
bool DecodeBitmap(const std::vector<uint8_t>& stream, const PictureLayout& layout,
                  FileProgress* progress, DecodedBitmap* bitmap, std::string* error) {
    const vurovi_info& info = layout.info;
    size_t size = 0;
    if (vurovi_min_stride(info.width, VUROVI_LAYOUT_DIB4, &bitmap->stride) != VUROVI_OK ||
        vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_DIB4, 0, &size) != VUROVI_OK) {
        *error = "too large for this machine";
        return false;
    }
    try {
        bitmap->bits.assign(size, 0);
    } catch (const std::bad_alloc&) {
        *error = "out of memory (the bitmap takes " + std::to_string(size) + " bytes)";
        return false;
    }
    FillBmpInfoBlock(info.width, info.height, layout.colorTable, bitmap->info);
    if (size == 0) return true;  // a picture 0 pixels wide or high: no rows to decode
    const vurovi_error result =
        vurovi_decode(stream.data(), stream.size(), VUROVI_LAYOUT_DIB4, bitmap->bits.data(),
                      bitmap->bits.size(), 0, ReportRows, progress);
    if (result != VUROVI_OK) {
        *error = std::string("cannot decode (") + vurovi_strerror(result) + ")";
        return false;
    }
    return true;
}

// The comment as stored, from the magic to the 0x1A, its line end included.
std::string_view RawComment(const std::vector<uint8_t>& stream, const vurovi_info& info) {
    const size_t magic = 4;                              // "QV27"
    const size_t terminator = info.palette_offset - 10;  // 0x1A, plane count, four words
    return std::string_view(reinterpret_cast<const char*>(stream.data()) + magic,
                            terminator - magic);
}

// The text chunks that keep the comment and the header words (png_file.h).
std::vector<PngText> MetadataTexts(const std::vector<uint8_t>& stream, const vurovi_info& info,
                                   TextEncoding encoding) {
    std::vector<PngText> texts;
    const std::string_view raw = RawComment(stream, info);
    if (info.comment_length > 0) {
        const std::string_view trimmed(reinterpret_cast<const char*>(info.comment),
                                       info.comment_length);
        // PNG text cannot hold a NUL; the exact bytes follow anyway.
        std::string text = ValidUtf8(DecodeText(trimmed, encoding).text);
        std::replace(text.begin(), text.end(), '\0', '?');
        texts.push_back({kCommentKeyword, text, true});
    }
    if (!raw.empty()) texts.push_back({kCommentBytesKeyword, HexBytes(raw), false});
    char word[8];
    if (info.word_a != 0) {
        std::snprintf(word, sizeof word, "0x%04X", info.word_a);
        texts.push_back({kWordAKeyword, word, false});
    }
    if (info.word_b != 0) {
        std::snprintf(word, sizeof word, "0x%04X", info.word_b);
        texts.push_back({kWordBKeyword, word, false});
    }
    return texts;
}

FileOutcome Convert(const Job& job, const ConvertSettings& settings, FileProgress* progress) {
    const Format format = settings.format;
    const uint64_t offset = settings.offset;
    FileOutcome outcome;
    const std::string name = ShownName(job.input);
    const auto fail = [&](const std::string& message) {
        outcome.messages.push_back(name + ": " + message);
        outcome.failed = true;
        return outcome;
    };
    if (!job.conflict.empty()) return fail(job.conflict);
    if (job.skip) return outcome;

    TitleBytes bytes;
    PictureLayout layout;
    std::string error;
    if (!ReadTitleImage(job.input, offset, job.found, &bytes, &error) ||
        !ExaminePicture(bytes, offset, &layout, &error)) {
        return fail(error);
    }
    std::vector<uint8_t>& stream = bytes.stream;
    const vurovi_info& info = layout.info;
    if (format == Format::Png && (info.width == 0 || info.height == 0)) {
        return fail("a " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                    " picture cannot be a PNG (--format bmp can hold it)");
    }
    const std::string warning = CutShortWarning(layout);
    if (!warning.empty()) outcome.messages.push_back(name + ": warning: " + warning);

    DecodedBitmap bitmap;
    if (!DecodeBitmap(stream, layout, progress, &bitmap, &error)) return fail(error);
    std::vector<PngText> texts;
    if (format == Format::Png) texts = MetadataTexts(stream, info, settings.encoding);
    stream = std::vector<uint8_t>();  // the picture is decoded: its bytes are no longer needed

    if (job.makeFolder) {
        std::error_code failure;
        const fs::path folder = fs::path(job.output).parent_path();
        if (!fs::create_directories(folder, failure) && failure) {
            return fail("cannot make the folder " + ShownName(folder.string()) + " (" +
                        failure.message() + ")");
        }
    }
    OutputFile output(job.output, settings.mode, settings.force);
    std::FILE* file = output.Open(&error);
    if (file == nullptr) return fail(error);
    bool written;
    if (format == Format::Png) {
        const IndexedPicture picture{info.width,         info.height,
                                     bitmap.bits.data(), bitmap.stride,
                                     layout.colorTable,  static_cast<int>(info.palette_length),
                                     std::move(texts)};
        written = WritePng(file, picture, &error);
    } else {
        written = WriteBmp(file, bitmap, &error);
    }
    if (!written) return fail("cannot write " + ShownOutputName(job.output) + " (" + error + ")");
    if (!output.Commit(&error)) return fail(error);
    return outcome;
}

// The output of every input, and the inputs that must not be converted: two inputs that
// would write the same file, or an output that is the input itself.
std::vector<Job> PlanJobs(const std::vector<InputFile>& inputs, const ParsedArgs& parsed,
                          Format format) {
    std::vector<Job> jobs;
    std::map<fs::path, size_t> firstWriter;
    for (const InputFile& input : inputs) {
        Job job{input.path, "", input.problem};
        job.found = !input.relative.empty();
        if (parsed.Has("output")) {
            job.output = parsed.Value("output");
        } else if (input.path == "-") {
            job.output = "-";
        } else {
            fs::path name = fs::path(input.path);
            if (parsed.Has("directory")) {
                // A file found below a directory keeps its place below DIR, so that
                // game1/TITLE.VKT and game2/TITLE.VKT stay two files.
                name = fs::path(parsed.Value("directory")) /
                       (input.relative.empty() ? name.filename() : fs::path(input.relative));
                job.makeFolder = !input.relative.empty();
            }
            job.output = name.replace_extension(Extension(format)).string();
        }
        if (job.output != "-" && job.conflict.empty()) {
            std::error_code ignored;
            fs::path target = fs::weakly_canonical(job.output, ignored);
            if (target.empty()) target = fs::absolute(job.output, ignored).lexically_normal();
            const auto [first, inserted] = firstWriter.emplace(target, jobs.size());
            if (!inserted) {
                job.conflict = "not converted: " + ShownName(job.output) + " is the output of " +
                               ShownName(jobs[first->second].input) + " already";
            } else if (fs::equivalent(input.path, job.output, ignored)) {
                job.conflict =
                    "not converted: the output " + ShownName(job.output) + " is the input itself";
            } else if (parsed.Has("skip-existing") && fs::exists(job.output, ignored)) {
                job.skip = true;
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

// Checks the -o name against the format; false after a usage error.
bool CheckOutputName(const ParsedArgs& parsed, Format* format) {
    const bool named = parsed.Has("output") && parsed.Value("output") != "-";
    const std::string extension =
        named ? Lower(fs::path(parsed.Value("output")).extension().string()) : std::string();
    if (parsed.Has("format")) {
        const std::string name = Lower(parsed.Value("format"));
        if (name != "png" && name != "bmp") {
            UsageError("convert",
                       "unknown format '" + ShownName(parsed.Value("format")) + "' (png or bmp)");
            return false;
        }
        *format = name == "bmp" ? Format::Bmp : Format::Png;
    } else if (extension == ".bmp") {
        *format = Format::Bmp;
    }
    // A name without extension (a device, a pipe) takes any format; one with another
    // extension would be a file that lies about what it holds.
    if (!extension.empty() && extension != Extension(*format)) {
        UsageError("convert", "-o " + ShownName(parsed.Value("output")) + " does not end in " +
                                  Extension(*format) + ", the format written (-f png or -f bmp)");
        return false;
    }
    return true;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
    std::vector<OptionSpec> specs = CommonOptionSpecs();
    specs.push_back({'o', "output", true});
    specs.push_back({'d', "directory", true});
    specs.push_back({'f', "format", true});
    specs.push_back({'n', "skip-existing", false});
    specs.push_back({0, "force", false});
    specs.push_back({0, "encoding", true});
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, specs, &parsed, &error)) return UsageError("convert", error);
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return ExitSuccess;
    }
    CommonOptions common;
    ConvertSettings settings{Format::Png, 0, 0, parsed.Has("force"), TextEncoding::Auto};
    if (!ReadCommonOptions("convert", parsed, &common) ||
        !ReadEncodingOption("convert", parsed, &settings.encoding)) {
        return ExitUsage;
    }
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.empty()) return UsageError("convert", "no input files");
    if (parsed.Has("output") && parsed.Has("directory")) {
        return UsageError("convert", "-o and -d cannot be used together");
    }
    if (parsed.Has("output") && (operands.size() > 1 || common.recursive)) {
        return UsageError("convert",
                          "-o takes one input file (" +
                              (common.recursive ? std::string("-r")
                                                : std::to_string(operands.size()) + " given") +
                              "); use -d DIR for several");
    }
    if (parsed.Has("output") && parsed.Value("output").empty()) {
        return UsageError("convert", "-o needs a file name");
    }
    const bool readsInput = std::find(operands.begin(), operands.end(), "-") != operands.end();
    if (readsInput && parsed.Has("directory")) {
        return UsageError("convert", "standard input has no name to write into -d; use -o");
    }
    if (!CheckOutputName(parsed, &settings.format)) return ExitUsage;
    const bool writesOutput = parsed.Has("output") ? parsed.Value("output") == "-" : readsInput;
    if (writesOutput && RefuseTerminalOutput("convert")) return ExitUsage;

    if (parsed.Has("directory")) {
        const std::string& directory = parsed.Value("directory");
        std::error_code failure;
        fs::create_directories(directory, failure);
        if (!fs::is_directory(directory)) {
            std::fprintf(stderr, "vkt convert: cannot use %s as output directory (%s)\n",
                         ShownName(directory).c_str(),
                         failure ? failure.message().c_str() : "not a directory");
            return ExitFailure;
        }
    }

    settings.offset = common.offset;
    settings.mode = NewFileMode();
    const std::vector<Job> jobs =
        PlanJobs(CollectInputs(operands, common.recursive), parsed, settings.format);
    const auto work = [&](size_t index, FileProgress* progress) {
        return Convert(jobs[index], settings, progress);
    };
    const auto failure = [&](size_t index, const std::string& problem) {
        return FileOutcome{"", {ShownName(jobs[index].input) + ": " + problem}, true};
    };
    const size_t failures = RunBatch(jobs.size(), work, {common.jobs, common.progressBar, failure});
    const size_t skipped = static_cast<size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.skip; }));
    if (skipped > 0) {
        std::fprintf(stderr, "vkt convert: %zu of %zu files skipped, their outputs exist\n",
                     skipped, jobs.size());
    }
    return FinishBatch("convert", failures, jobs.size());
}

}  // namespace vurovi::vkt
