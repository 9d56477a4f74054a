// vkt convert: title images to 4-bit indexed PNG, or to the BMP a viewer would show.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "plugin/host_blocks.h"
#include "tools/vkt/batch.h"
#include "tools/vkt/bmp_file.h"
#include "tools/vkt/command.h"
#include "tools/vkt/output_file.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/png_file.h"

namespace vurovi::vkt {

namespace {

namespace fs = std::filesystem;

const char kHelp[] =
    "Usage: vkt convert [OPTIONS] FILE...\n"
    "\n"
    "Writes each title image as a 4-bit indexed PNG whose palette is the colour table a\n"
    "viewer gets (2^planes entries), or as a BMP holding exactly the bitmap a viewer gets.\n"
    "By default FILE.vkt becomes FILE.png next to it; an existing file is replaced.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT     write to OUT ('-' for standard output); one input file only\n"
    "  -d, --directory DIR  write NAME.png or NAME.bmp into DIR (made if missing)\n"
    "  -f, --format FORMAT  png or bmp (default: from the extension of OUT, else png)\n"
    "      --offset N       the picture starts N bytes into each file (decimal or 0x...)\n"
    "  -j, --jobs N         files converted at once (default: one per core)\n"
    "  -h, --help           show this help\n"
    "\n"
    "A file whose data ends early is converted with the missing part left in colour 0\n"
    "and a warning; the exit status stays 0.\n";

enum class Format { Png, Bmp };

const char* Extension(Format format) {
    return format == Format::Png ? ".png" : ".bmp";
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Job {
    std::string input;
    std::string output;    // "-" for standard output
    std::string conflict;  // why this file is not converted, decided before any is
};

int32_t ReportRows(int32_t row, int32_t lastRow, intptr_t userData) {
    auto* progress = reinterpret_cast<FileProgress*>(userData);
    *progress = static_cast<uint32_t>(999LL * (row + 1) / (lastRow + 1));
    return 0;
}

// Both blocks of a built bitmap, locked for reading and freed when done.
class LockedBitmap {
  public:
    explicit LockedBitmap(const Bitmap& bitmap, size_t bitsSize)
        : bitmap_(bitmap),
          bitsSize_(bitsSize),
          info_(static_cast<const uint8_t*>(HostBlockLock(bitmap.info))),
          bits_(static_cast<const uint8_t*>(HostBlockLock(bitmap.bits))) {}
    ~LockedBitmap() {
        HostBlockUnlock(bitmap_.info);
        HostBlockUnlock(bitmap_.bits);
        HostBlockFree(bitmap_.info);
        HostBlockFree(bitmap_.bits);
    }
    LockedBitmap(const LockedBitmap&) = delete;
    LockedBitmap& operator=(const LockedBitmap&) = delete;
    const uint8_t* info() const { return info_; }
    const uint8_t* bits() const { return bits_; }
    size_t bitsSize() const { return bitsSize_; }

  private:
    Bitmap bitmap_;
    size_t bitsSize_;
    const uint8_t* info_;
    const uint8_t* bits_;
};

bool WriteBmp(std::FILE* file, const LockedBitmap& bitmap, std::string* error) {
    uint8_t header[kBmpFileHeaderSize];
    FillBmpFileHeader(kInfoBlockSize, bitmap.bitsSize(), header);
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(bitmap.info(), 1, kInfoBlockSize, file) == kInfoBlockSize &&
                         (bitmap.bitsSize() == 0 || std::fwrite(bitmap.bits(), 1, bitmap.bitsSize(),
                                                                file) == bitmap.bitsSize());
    if (!written) *error = std::strerror(errno);
    return written;
}

FileOutcome Convert(const Job& job, Format format, uint64_t offset, mode_t mode,
                    FileProgress* progress) {
    FileOutcome outcome;
    const std::string name = ShownName(job.input);
    const auto fail = [&](const std::string& message) {
        outcome.messages.push_back(name + ": " + message);
        outcome.failed = true;
        return outcome;
    };
    if (!job.conflict.empty()) return fail(job.conflict);

    std::vector<uint8_t> stream;
    PictureLayout layout;
    std::string error;
    if (!ReadFileFrom(job.input, offset, &stream, &error) ||
        !ExaminePicture(stream, offset, &layout, &error)) {
        return fail(error);
    }
    const TitleHeader& header = layout.header;
    if (format == Format::Png && (header.width == 0 || header.height == 0)) {
        return fail("a " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                    " picture cannot be a PNG (--format bmp can hold it)");
    }
    const std::string warning = CutShortWarning(layout);
    if (!warning.empty()) outcome.messages.push_back(name + ": warning: " + warning);

    Bitmap built;
    const size_t bitsSize = SurfaceSize(header.width, header.height);
    if (BuildBitmap(stream.data(), stream.size(), header, kHostBlocks, ReportRows,
                    reinterpret_cast<intptr_t>(progress), &built) != ResultSuccess) {
        return fail("out of memory (the bitmap takes " + std::to_string(bitsSize) + " bytes)");
    }
    stream = std::vector<uint8_t>();  // the picture is decoded: its bytes are no longer needed
    const LockedBitmap bitmap(built, bitsSize);

    OutputFile output(job.output, mode);
    std::FILE* file = output.Open(&error);
    if (file == nullptr) return fail(error);
    bool written;
    if (format == Format::Png) {
        const IndexedPicture picture{header.width,
                                     header.height,
                                     bitmap.bits(),
                                     RowStride(header.width),
                                     bitmap.info() + kInfoHeaderSize,
                                     header.paletteEntries};
        written = WritePng(file, picture, &error);
    } else {
        written = WriteBmp(file, bitmap, &error);
    }
    if (!written) return fail("cannot write " + ShownName(job.output) + " (" + error + ")");
    if (!output.Commit(&error)) return fail(error);
    return outcome;
}

// The output of every input, and the inputs that must not be converted: two inputs that
// would write the same file, or an output that is the input itself.
std::vector<Job> PlanJobs(const std::vector<std::string>& inputs, const ParsedArgs& parsed,
                          Format format) {
    std::vector<Job> jobs;
    std::map<fs::path, size_t> firstWriter;
    for (const std::string& input : inputs) {
        Job job{input, "", ""};
        if (parsed.Has("output")) {
            job.output = parsed.Value("output");
        } else {
            fs::path name = fs::path(input);
            if (parsed.Has("directory")) {
                name = fs::path(parsed.Value("directory")) / name.filename();
            }
            job.output = name.replace_extension(Extension(format)).string();
        }
        if (job.output != "-") {
            std::error_code ignored;
            fs::path target = fs::weakly_canonical(job.output, ignored);
            if (target.empty()) target = fs::absolute(job.output, ignored).lexically_normal();
            const auto [first, inserted] = firstWriter.emplace(target, jobs.size());
            if (!inserted) {
                job.conflict = "not converted: " + ShownName(job.output) + " is the output of " +
                               ShownName(jobs[first->second].input) + " already";
            } else if (fs::equivalent(input, job.output, ignored)) {
                job.conflict =
                    "not converted: the output " + ShownName(job.output) + " is the input itself";
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
    std::vector<OptionSpec> specs = CommonOptionSpecs();
    specs.push_back({'o', "output", true});
    specs.push_back({'d', "directory", true});
    specs.push_back({'f', "format", true});
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, specs, &parsed, &error)) return UsageError("convert", error);
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return ExitSuccess;
    }
    CommonOptions common;
    if (!ReadCommonOptions("convert", parsed, &common)) return ExitUsage;
    const std::vector<std::string>& inputs = parsed.operands;
    if (inputs.empty()) return UsageError("convert", "no input files");
    if (parsed.Has("output") && parsed.Has("directory")) {
        return UsageError("convert", "-o and -d cannot be used together");
    }
    if (parsed.Has("output") && inputs.size() > 1) {
        return UsageError("convert", "-o takes one input file (" + std::to_string(inputs.size()) +
                                         " given); use -d DIR for several");
    }
    if (parsed.Has("output") && parsed.Value("output").empty()) {
        return UsageError("convert", "-o needs a file name");
    }

    Format format = Format::Png;
    if (parsed.Has("format")) {
        const std::string name = Lower(parsed.Value("format"));
        if (name != "png" && name != "bmp") {
            return UsageError("convert", "unknown format '" + ShownName(parsed.Value("format")) +
                                             "' (png or bmp)");
        }
        format = name == "bmp" ? Format::Bmp : Format::Png;
    } else if (parsed.Has("output") &&
               Lower(fs::path(parsed.Value("output")).extension().string()) == ".bmp") {
        format = Format::Bmp;
    }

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

    const mode_t mode = NewFileMode();

    const std::vector<Job> jobs = PlanJobs(inputs, parsed, format);
    const auto work = [&](size_t index, FileProgress* progress) {
        return Convert(jobs[index], format, common.offset, mode, progress);
    };
    return FinishBatch("convert", RunBatch(jobs.size(), work, {common.jobs, common.progressBar}),
                       jobs.size());
}

}  // namespace vurovi::vkt
