// vkt encode: a PNG of at most 16 colours as a title image, every row in its smallest form.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "codec/title_encoder.h"
#include "tools/vkt/command.h"
#include "tools/vkt/output_file.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/png_file.h"

namespace vurovi::vkt {

namespace {

const char kHelp[] =
    "Usage: vkt encode [OPTIONS] IN.png OUT.vkt\n"
    "\n"
    "Writes a PNG of at most 16 colours as a title image, every row in its smallest form.\n"
    "An indexed PNG keeps its palette indexes when all are below 16; any other PNG (grey,\n"
    "RGB, 16-bit, with alpha) gets a palette of its colours in the order they first\n"
    "appear, row by row from the top left. The plane count is the smallest that holds\n"
    "every index.\n"
    "\n"
    "Every pixel must be fully opaque: a title image has no transparency. More than 16\n"
    "colours is an error; reduce them first. A title image stores 5 bits per component\n"
    "(0, 8, 16, ..., 248); other values are rounded to the nearest, with a warning.\n"
    "\n"
    "Options:\n"
    "      --comment TEXT  the comment stored in the file, any bytes but 0x1A; a line end\n"
    "                      (CR LF) is added\n"
    "      --planes N      the plane count, 0 to 4 (default: the smallest that holds\n"
    "                      every index)\n"
    "  -h, --help          show this help\n"
    "\n"
    "OUT.vkt '-' writes to standard output; an existing file is replaced.\n";

constexpr uint32_t kMaxSide = 65535;
constexpr size_t kMaxColors = 16;

// The picture as the encoder takes it: one index per pixel and the colour of each index.
struct IndexedColors {
    std::vector<uint8_t> indexes;
    std::vector<std::array<uint8_t, 3>> colors;  // red, green, blue
    uint8_t highestIndex = 0;
};

// Pixels that are not fully opaque: how many, and where the first one is.
struct Transparency {
    uint64_t pixels = 0;
    size_t first = 0;
};

std::string TransparencyError(const Transparency& transparency, uint32_t width) {
    const std::string where = std::to_string(transparency.first % width) + ", " +
                              std::to_string(transparency.first / width);
    const std::string count = transparency.pixels == 1
                                  ? "1 pixel is"
                                  : std::to_string(transparency.pixels) + " pixels are";
    return count + " not fully opaque (the first at " + where +
           "); a title image has no transparency, flatten the picture first";
}

// Numbers the distinct colours of `count` pixels in the order they first appear.
// `colorOf(i)` gives pixel i as 0xAARRGGBB. Fails on transparency and on more than 16
// colours, counting them all for the message.
template <typename ColorOf>
bool NumberColors(size_t count, uint32_t width, ColorOf colorOf, IndexedColors* out,
                  std::string* error) {
    std::vector<uint64_t> seen(size_t{1} << 18);  // one bit per 24-bit colour: 2 MiB
    std::vector<uint32_t> table;
    size_t distinct = 0;
    Transparency transparency;
    out->indexes.assign(count, 0);
    uint32_t lastColor = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t argb = colorOf(i);
        if (argb >> 24 != 0xFF && transparency.pixels++ == 0) transparency.first = i;
        const uint32_t rgb = argb & 0xFFFFFF;
        if (!haveLast || rgb != lastColor) {
            uint64_t& word = seen[rgb >> 6];
            const uint64_t bit = uint64_t{1} << (rgb & 63);
            if ((word & bit) == 0) {
                word |= bit;
                if (++distinct <= kMaxColors) table.push_back(rgb);
            }
            lastIndex = 0;
            while (lastIndex < table.size() && table[lastIndex] != rgb) ++lastIndex;
            lastColor = rgb;
            haveLast = true;
        }
        out->indexes[i] = lastIndex;  // past 16 colours the indexes no longer matter
    }
    if (transparency.pixels > 0) {
        *error = TransparencyError(transparency, width);
        return false;
    }
    if (distinct > kMaxColors) {
        *error = std::to_string(distinct) + " colours; a title image holds at most 16";
        return false;
    }
    out->colors.clear();
    for (uint32_t rgb : table) {
        out->colors.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb)});
    }
    out->highestIndex = table.empty() ? 0 : static_cast<uint8_t>(table.size() - 1);
    return true;
}

// Indexes and colours of a PNG. An indexed PNG whose pixels all use indexes 0 to 15 keeps
// them (palette entries past 15 are unused and dropped); one that uses higher indexes is
// numbered by colour like any other PNG, with a warning.
bool IndexPicture(const PngPicture& png, IndexedColors* out, std::vector<std::string>* warnings,
                  std::string* error) {
    const size_t count = png.pixels.size() / (png.indexed ? 1 : 4);
    if (!png.indexed) {
        const uint8_t* p = png.pixels.data();
        return NumberColors(
            count, png.width,
            [p](size_t i) {
                const uint8_t* rgba = p + 4 * i;
                return uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 |
                       rgba[2];
            },
            out, error);
    }
    std::vector<uint32_t> argb;
    for (const auto& entry : png.palette) {
        argb.push_back(uint32_t{entry[3]} << 24 | uint32_t{entry[0]} << 16 |
                       uint32_t{entry[1]} << 8 | entry[2]);
    }
    uint8_t highest = 0;
    Transparency transparency;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = png.pixels[i];
        if (index > highest) highest = index;
        if (argb[index] >> 24 != 0xFF && transparency.pixels++ == 0) transparency.first = i;
    }
    if (transparency.pixels > 0) {
        *error = TransparencyError(transparency, png.width);
        return false;
    }
    if (highest >= kMaxColors) {
        const uint8_t* p = png.pixels.data();
        if (!NumberColors(
                count, png.width, [&argb, p](size_t i) { return argb[p[i]]; }, out, error)) {
            return false;
        }
        warnings->push_back(
            "palette indexes above 15 in use; colours renumbered in the order "
            "they first appear");
        return true;
    }
    out->indexes = png.pixels;
    out->colors.clear();
    for (size_t i = 0; i < png.palette.size() && i < kMaxColors; ++i) {
        out->colors.push_back({png.palette[i][0], png.palette[i][1], png.palette[i][2]});
    }
    out->highestIndex = highest;
    return true;
}

int SmallestPlaneCount(uint8_t highestIndex) {
    int planes = 0;
    while ((1 << planes) <= highestIndex) ++planes;
    return planes;
}

struct EncodeJob {
    std::string input;
    std::string output;
    std::string comment;  // as given, without the line end
    int planes;           // or kPlaneCountFromPicture
};

// Everything but the command line: reads, indexes, encodes and writes. Warnings and the
// error come without the file name; returns false on failure.
bool Encode(const EncodeJob& job, std::vector<std::string>* warnings, std::string* error) {
    std::error_code ignored;
    if (std::filesystem::equivalent(job.input, job.output, ignored)) {
        *error = "not encoded: the output " + ShownName(job.output) + " is the input itself";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileFrom(job.input, 0, &bytes, error)) return false;
    PngPicture png;
    switch (ReadPng(bytes.data(), bytes.size(), kMaxSide, &png, error)) {
        case PngReadResult::Read:
            break;
        case PngReadResult::TooLarge:
            *error = std::to_string(png.width) + " x " + std::to_string(png.height) +
                     " pixels; a title image is at most 65535 x 65535";
            return false;
        case PngReadResult::Failed:
            return false;
    }
    bytes = std::vector<uint8_t>();

    IndexedColors picture;
    if (!IndexPicture(png, &picture, warnings, error)) return false;
    png.pixels = std::vector<uint8_t>();

    int planes = SmallestPlaneCount(picture.highestIndex);
    if (job.planes != kPlaneCountFromPicture) {
        if (job.planes < planes) {
            const int highest = (1 << job.planes) - 1;
            *error = "the picture uses index " + std::to_string(picture.highestIndex) +
                     ", more than --planes " + std::to_string(job.planes) + " holds (" +
                     (highest == 0 ? std::string("only 0") : "0 to " + std::to_string(highest)) +
                     ")";
            return false;
        }
        planes = job.planes;
    }

    // The palette as written: 2^planes words at most; the encoder fills missing ones with 0.
    std::vector<uint16_t> words;
    size_t rounded = 0;
    for (size_t i = 0; i < picture.colors.size() && i < (size_t{1} << planes); ++i) {
        const auto& rgb = picture.colors[i];
        bool changed = false;
        words.push_back(ColorWordFromRgb(rgb[0], rgb[1], rgb[2], &changed));
        if (changed) ++rounded;
    }
    if (rounded > 0) {
        warnings->push_back(std::to_string(rounded) + " of " + std::to_string(words.size()) +
                            (words.size() == 1 ? " colour" : " colours") +
                            " rounded to the nearest the format stores (multiples of 8 up to "
                            "248 per component)");
    }

    const std::string comment = job.comment.empty() ? std::string() : job.comment + "\r\n";
    TitleImageContent content = DefaultTitleImageContent();
    content.picture =
        vurovi::IndexedPicture{picture.indexes.data(), png.width, static_cast<uint16_t>(png.width),
                               static_cast<uint16_t>(png.height)};
    content.palette = words.data();
    content.paletteLength = words.size();
    content.comment = reinterpret_cast<const uint8_t*>(comment.data());
    content.commentLength = comment.size();
    content.planeCount = planes;
    std::vector<uint8_t> stream;
    const EncodeResult result = EncodeTitleImage(content, &stream);
    if (result != EncodeSuccess) {
        *error = std::string("cannot encode (") + EncodeResultText(result) + ")";
        return false;
    }
    picture.indexes = std::vector<uint8_t>();

    OutputFile output(job.output, NewFileMode());
    std::FILE* file = output.Open(error);
    if (file == nullptr) return false;
    if (std::fwrite(stream.data(), 1, stream.size(), file) != stream.size()) {
        *error = "cannot write " + ShownName(job.output) + " (" + std::strerror(errno) + ")";
        return false;
    }
    return output.Commit(error);
}

}  // namespace

int RunEncode(const std::vector<std::string>& args) {
    const std::vector<OptionSpec> specs = {
        {0, "comment", true}, {0, "planes", true}, {'h', "help", false}};
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, specs, &parsed, &error)) return UsageError("encode", error);
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return ExitSuccess;
    }
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.size() != 2) {
        return UsageError("encode", "expects two files, IN.png and OUT.vkt (" +
                                        std::to_string(operands.size()) + " given)");
    }
    if (operands[1].empty()) return UsageError("encode", "OUT.vkt is an empty name");
    EncodeJob job{operands[0], operands[1], "", kPlaneCountFromPicture};
    if (parsed.Has("planes")) {
        uint64_t planes = 0;
        if (!ParseCount(parsed.Value("planes"), &planes) || planes > 4) {
            return UsageError("encode", "--planes needs a number from 0 to 4, not '" +
                                            ShownName(parsed.Value("planes")) + "'");
        }
        job.planes = static_cast<int>(planes);
    }
    if (parsed.Has("comment")) {
        job.comment = parsed.Value("comment");
        if (job.comment.find('\x1A') != std::string::npos) {
            return UsageError("encode",
                              "the comment cannot hold the byte 0x1A (it ends the comment in "
                              "the file)");
        }
    }

    std::vector<std::string> warnings;
    bool done;
    try {
        done = Encode(job, &warnings, &error);
    } catch (const std::bad_alloc&) {
        done = false;
        error = "out of memory";
    }
    const std::string name = ShownName(job.input);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), warning.c_str());
    }
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return ExitFailure;
    }
    return ExitSuccess;
}

}  // namespace vurovi::vkt
