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
#include "tools/vkt/system.h"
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
    "      --compression C   the PNG's: fast, default or small, or a zlib level 1 to 9\n"
    "                        (fast is 1, default 6, small 9)\n"
    "      --max-pixels N    the most pixels held whole, for a BMP to a pipe or device\n"
    "                        (default 16777216, or VUROVI_MAX_PIXELS; 0: no limit)\n"
    "  -j, --jobs N          files converted at once (default: one per core)\n"
    "  -h, --help            show this help\n"
    "\n"
    "FILE '-' reads standard input and writes standard output unless -o is given. A file\n"
    "whose data ends early is converted with the missing part left in colour 0 and a\n"
    "warning; the exit status stays 0. With -r only regular files are read.\n";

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
    unsigned mode;
    bool force;
    TextEncoding encoding;
    uint64_t maxPixels;    // the most a BMP to a pipe may hold; 0: no limit
    int compressionLevel;  // the PNG's zlib level
};

// The names of --compression. zlib's time is most of a conversion's. Measured on the samples
// (640 x 400 and smaller): level 9 takes 2.5 to 4.4 times the time of level 6 for files 3 to
// 9 % smaller, level 1 two thirds of it for files 30 to 50 % larger; on 4096 x 4096 pictures
// of random rows the three differ by at most 5 % in bytes, level 1 taking two thirds of the
// time. Level 6, zlib's own default, stays the default.
const struct {
    const char* name;
    int level;
} kCompressionLevels[] = {{"fast", 1}, {"default", kPngDefaultCompression}, {"small", 9}};

// --compression NAME or a level 1 to 9; false after a usage error.
bool ReadCompression(const ParsedArgs& parsed, int* level) {
    if (!parsed.Has("compression")) return true;
    const std::string value = Lower(parsed.Value("compression"));
    for (const auto& named : kCompressionLevels) {
        if (value == named.name) {
            *level = named.level;
            return true;
        }
    }
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '9') {
        *level = value[0] - '0';
        return true;
    }
    UsageError("convert", "unknown compression '" + ShownName(parsed.Value("compression")) +
                              "' (fast, default, small or 1 to 9)");
    return false;
}

// The picture's rows as the viewer's DIB has them (4 bits a pixel, the DIB's stride), read a
// band at a time from the top through the library's row reader: memory is a few rows wide
// whatever the height, and rows past the end of a cut stream cost no decoding.
struct RowBands {
    std::vector<uint8_t> readerMemory;  // the reader lives in it
    vurovi_row_reader* reader = nullptr;
    std::vector<uint8_t> band;  // `capacity` rows of `stride` bytes, top first
    size_t stride = 0;
    uint32_t capacity = 0;
    uint32_t first = 0;  // the picture row band[0] holds
    uint32_t count = 0;  // rows held
    uint32_t height = 0;
    FileProgress* progress = nullptr;
    vurovi_error failure = VUROVI_OK;
};

// About this many bytes a band: a few rows of the widest picture, many of a narrow one, so
// that neither the reader nor the writes are called for every few bytes.
constexpr size_t kBandBytes = 256 * 1024;

// Places a reader at the top of `stream`, with bands of at most `maxRows` rows (0: as many
// as kBandBytes holds). False with a message when memory cannot be had.
bool BeginBands(const std::vector<uint8_t>& stream, const vurovi_info& info, uint32_t maxRows,
                FileProgress* progress, RowBands* bands, std::string* error) {
    size_t readerSize = 0;
    if (vurovi_min_stride(info.width, VUROVI_LAYOUT_DIB4, &bands->stride) != VUROVI_OK ||
        vurovi_row_reader_size(info.width, &readerSize) != VUROVI_OK) {
        *error = "too large for this machine";
        return false;
    }
    const size_t fit = bands->stride == 0 ? info.height : kBandBytes / bands->stride;
    uint64_t rows = fit == 0 ? 1 : fit;
    if (maxRows != 0 && rows > maxRows) rows = maxRows;
    if (rows > info.height) rows = info.height;
    bands->capacity = static_cast<uint32_t>(rows);
    bands->height = info.height;
    bands->progress = progress;
    try {
        bands->readerMemory.assign(readerSize, 0);
        bands->band.assign(bands->stride * bands->capacity, 0);
    } catch (const std::bad_alloc&) {
        *error = "out of memory (" + std::to_string(bands->stride * bands->capacity) +
                 " bytes for rows)";
        return false;
    }
    const vurovi_error result =
        vurovi_row_reader_begin(stream.data(), stream.size(), bands->readerMemory.data(),
                                bands->readerMemory.size(), &bands->reader);
    if (result != VUROVI_OK) {
        *error = std::string("cannot decode (") + vurovi_strerror(result) + ")";
        return false;
    }
    return true;
}

// Reads the rows after those held into the band; false (failure set) when the reader fails.
bool NextBand(RowBands* bands) {
    bands->first += bands->count;
    bands->count = 0;
    if (bands->first >= bands->height) return true;
    const vurovi_error result =
        vurovi_row_reader_read(bands->reader, VUROVI_LAYOUT_DIB4, bands->band.data(),
                               bands->band.size(), bands->stride, bands->capacity, &bands->count);
    if (result != VUROVI_OK) {
        bands->failure = result;
        return false;
    }
    *bands->progress =
        static_cast<uint32_t>(999ULL * (bands->first + bands->count) / bands->height);
    return true;
}

std::string DecodeError(const RowBands& bands) {
    return std::string("cannot decode (") + vurovi_strerror(bands.failure) + ")";
}

// The PNG writer's row source (png_file.h).
const uint8_t* PngRow(void* user, uint32_t y) {
    auto* bands = static_cast<RowBands*>(user);
    if (y >= bands->first + bands->count && (!NextBand(bands) || bands->count == 0)) {
        return nullptr;
    }
    return bands->band.data() + bands->stride * (y - bands->first);
}

// The rows that may hold anything but colour 0: of a cut stream, those up to the one it
// ends in; every row past it is colour 0, whose DIB rows are zero bytes.
uint32_t RowsWithData(const vurovi_info& info) {
    if (info.truncated == 0 || info.complete_rows >= info.height) return info.height;
    return info.complete_rows + 1;
}

bool WriteBytes(std::FILE* file, const void* bytes, size_t size) {
    return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

bool WriteBmpHeaders(std::FILE* file, const vurovi_info& info, const PictureLayout& layout,
                     size_t stride) {
    uint8_t header[kBmpFileHeaderSize + kBmpInfoBlockSize];
    FillBmpFileHeader(kBmpInfoBlockSize, stride * info.height, header);
    FillBmpInfoBlock(info.width, info.height, layout.colorTable, header + kBmpFileHeaderSize);
    return WriteBytes(file, header, sizeof header);
}

// Where a BMP can be written in any order: a regular file not opened for appending. Its
// rows then go to their places as they are decoded, from the top.
bool Seekable(std::FILE* file, off_t* start) {
    if (!IsSeekableRegular(fileno(file))) return false;
    *start = ftello(file);
    return *start >= 0;
}

enum class WriteResult { Written, WriteFailed, DecodeFailed };

// A BMP is bottom-up: each band of rows, read from the top, is written reversed at its place.
WriteResult WriteBmpInPlace(std::FILE* file, off_t start, RowBands* bands) {
    const off_t bits = start + static_cast<off_t>(kBmpFileHeaderSize + kBmpInfoBlockSize);
    std::vector<uint8_t> reversed(bands->band.size());
    for (;;) {
        if (!NextBand(bands)) return WriteResult::DecodeFailed;
        if (bands->count == 0) return WriteResult::Written;
        for (uint32_t i = 0; i < bands->count; ++i) {
            std::memcpy(reversed.data() + bands->stride * (bands->count - 1 - i),
                        bands->band.data() + bands->stride * i, bands->stride);
        }
        const uint64_t below = bands->height - bands->first - bands->count;  // rows under it
        if (fseeko(file, bits + static_cast<off_t>(below * bands->stride), SEEK_SET) != 0 ||
            !WriteBytes(file, reversed.data(), bands->stride * bands->count)) {
            return WriteResult::WriteFailed;
        }
    }
}

// A BMP to a pipe or device: the rows past a cut stream's data are zeros, written first;
// the rows with data are held whole (the caller checked them against the pixel limit) and
// written last, bottom first.
WriteResult WriteBmpInOrder(std::FILE* file, const vurovi_info& info, RowBands* bands) {
    const uint32_t held = RowsWithData(info);
    std::vector<uint8_t> rows(bands->stride * held);
    uint32_t got = 0;
    while (got < held) {
        if (!NextBand(bands)) return WriteResult::DecodeFailed;
        const uint32_t take = bands->count < held - got ? bands->count : held - got;
        if (take == 0) break;
        std::memcpy(rows.data() + bands->stride * got, bands->band.data(), bands->stride * take);
        got += take;
    }
    const std::vector<uint8_t> zeros(bands->band.size(), 0);
    for (uint32_t left = info.height - held; left > 0;) {
        const uint32_t take = left < bands->capacity ? left : bands->capacity;
        if (!WriteBytes(file, zeros.data(), bands->stride * take)) return WriteResult::WriteFailed;
        left -= take;
    }
    for (uint32_t y = held; y > 0; --y) {
        if (!WriteBytes(file, rows.data() + bands->stride * (y - 1), bands->stride)) {
            return WriteResult::WriteFailed;
        }
    }
    *bands->progress = 999;
    return WriteResult::Written;
}

// The message when a BMP to a pipe would hold more than the limit, or "".
std::string OverPixelLimit(const vurovi_info& info, uint64_t maxPixels) {
    const uint32_t held = RowsWithData(info);
    if (maxPixels == 0 || uint64_t{info.width} * held <= maxPixels) return "";
    const std::string size = std::to_string(info.width) + " x " + std::to_string(held);
    return "not converted: a BMP to a pipe or device goes out bottom row first, so its " + size +
           " pixels would be held whole, more than the limit of " + std::to_string(maxPixels) +
           " (--max-pixels N or VUROVI_MAX_PIXELS=N raises it, 0 lifts it; a file needs none)";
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

    std::vector<PngText> texts;
    if (format == Format::Png) texts = MetadataTexts(stream, info, settings.encoding);

    if (job.makeFolder) {
        std::error_code failure;
        const fs::path folder = PathOf(job.output).parent_path();
        if (!fs::create_directories(folder, failure) && failure) {
            return fail("cannot make the folder " + ShownName(Utf8Of(folder)) + " (" +
                        failure.message() + ")");
        }
    }
    OutputFile output(job.output, settings.mode, settings.force);
    std::FILE* file = output.Open(&error);
    if (file == nullptr) return fail(error);
    off_t start = 0;
    const bool inPlace = format == Format::Bmp && Seekable(file, &start);
    if (format == Format::Bmp && !inPlace) {
        const std::string over = OverPixelLimit(info, settings.maxPixels);
        if (!over.empty()) return fail(over);
    }
    RowBands bands;
    // A PNG takes a row at a time, and so libpng's own buffers stay a row wide.
    if (!BeginBands(stream, info, 0, progress, &bands, &error)) return fail(error);
    WriteResult result = WriteResult::Written;
    if (format == Format::Png) {
        const IndexedPicture picture{info.width,
                                     info.height,
                                     PngRow,
                                     &bands,
                                     layout.colorTable,
                                     static_cast<int>(info.palette_length),
                                     std::move(texts),
                                     settings.compressionLevel};
        if (!WritePng(file, picture, &error)) {
            result =
                bands.failure != VUROVI_OK ? WriteResult::DecodeFailed : WriteResult::WriteFailed;
        }
    } else if (!WriteBmpHeaders(file, info, layout, bands.stride)) {
        result = WriteResult::WriteFailed;
    } else if (bands.stride != 0) {  // a picture 0 pixels wide has no row bytes
        result =
            inPlace ? WriteBmpInPlace(file, start, &bands) : WriteBmpInOrder(file, info, &bands);
    }
    if (result == WriteResult::DecodeFailed) return fail(DecodeError(bands));
    if (result == WriteResult::WriteFailed) {
        if (format == Format::Bmp) error = std::strerror(errno);
        return fail("cannot write " + ShownOutputName(job.output) + " (" + error + ")");
    }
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
            fs::path name = PathOf(input.path);
            if (parsed.Has("directory")) {
                // A file found below a directory keeps its place below DIR, so that
                // game1/TITLE.VKT and game2/TITLE.VKT stay two files.
                name = PathOf(parsed.Value("directory")) /
                       (input.relative.empty() ? name.filename() : PathOf(input.relative));
                job.makeFolder = !input.relative.empty();
            }
            job.output = Utf8Of(name.replace_extension(Extension(format)));
        }
        if (job.output != "-" && job.conflict.empty()) {
            std::error_code ignored;
            const fs::path output = PathOf(job.output);
            fs::path target = fs::weakly_canonical(output, ignored);
            if (target.empty()) target = fs::absolute(output, ignored).lexically_normal();
            const auto [first, inserted] = firstWriter.emplace(target, jobs.size());
            if (!inserted) {
                job.conflict = "not converted: " + ShownName(job.output) + " is the output of " +
                               ShownName(jobs[first->second].input) + " already";
            } else if (fs::equivalent(PathOf(input.path), output, ignored)) {
                job.conflict =
                    "not converted: the output " + ShownName(job.output) + " is the input itself";
            } else if (parsed.Has("skip-existing") && fs::exists(output, ignored)) {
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
        named ? Lower(Utf8Of(PathOf(parsed.Value("output")).extension())) : std::string();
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
    specs.push_back({0, "max-pixels", true});
    specs.push_back({0, "compression", true});
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, specs, &parsed, &error)) return UsageError("convert", error);
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return ExitSuccess;
    }
    CommonOptions common;
    ConvertSettings settings{
        Format::Png, 0, 0, parsed.Has("force"), TextEncoding::Auto, 0, kPngDefaultCompression};
    if (!ReadCommonOptions("convert", parsed, &common) ||
        !ReadEncodingOption("convert", parsed, &settings.encoding) ||
        !ReadMaxPixels("convert", parsed, &settings.maxPixels) ||
        !ReadCompression(parsed, &settings.compressionLevel)) {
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
        fs::create_directories(PathOf(directory), failure);
        if (!fs::is_directory(PathOf(directory))) {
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
