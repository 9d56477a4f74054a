// vkt encode: a PNG of at most 16 colours as a title image, every row in its smallest form.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tools/vkt/command.h"
#include "tools/vkt/output_file.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/png_file.h"
#include "tools/vkt/system.h"
#include "tools/vkt/text.h"
#include "vurovi/vurovi.h"

namespace vurovi::vkt {

namespace {

// Reads a PNG, reduces it to one palette index per pixel with at most 16 colours, and encodes that
// through the vurovi library into a title image written with OutputFile. RunEncode checks the
// options, encodes the --comment text and fills an EncodeJob. Encode then reads the PNG, takes
// comment bytes and header words from its text chunks (ExtrasFromPng), and indexes the pixels
// (IndexPicture, NumberColors). It picks a plane count, then either encodes the PNG's own indexes
// as they are or tries every colour as index 0 (EncodeSmallest) and keeps the smallest stream.
// Warnings are collected during the work and printed afterwards under the input's name.
const char kHelp[] =
    "Usage: vkt encode [OPTIONS] IN.png OUT.vkt\n"
    "\n"
    "Writes a PNG of at most 16 colours as a title image, every row in its smallest form.\n"
    "An indexed PNG keeps its palette indexes when all are below 16, with the fewest\n"
    "planes its highest index needs. Any other PNG (grey, RGB, 16-bit, with alpha) gets a\n"
    "palette of its colours in the order they first appear, row by row from the top\n"
    "left, except that colour 0 is the one that gives the smallest file (pixels outside\n"
    "the picture read as colour 0).\n"
    "\n"
    "Every pixel must be fully opaque: a title image has no transparency. More than 16\n"
    "colours is an error; reduce them first. A title image stores 5 bits per component\n"
    "(0, 8, 16, ..., 248); other values are rounded to the nearest, with a warning.\n"
    "\n"
    "A PNG written by 'vkt convert' gives back the comment bytes and header words it\n"
    "carries; --comment replaces the comment.\n"
    "\n"
    "Options:\n"
    "      --comment TEXT  the comment stored in the file; a line end (CR LF) is added.\n"
    "                      Written in CP932 (Shift-JIS) when it can be, else UTF-8\n"
    "      --encoding ENC  the comment's encoding: auto (default, as above), cp932,\n"
    "                      utf-8 or latin1\n"
    "      --planes N      the plane count, 0 to 4 (default: the smallest that holds\n"
    "                      every index)\n"
    "      --renumber      an indexed PNG's indexes packed to 0, 1, 2, ... and colour 0\n"
    "                      chosen for the smallest file, as for other PNGs\n"
    "      --force         replace OUT.vkt even when it is read-only\n"
    "      --max-pixels N  the most pixels a PNG may have, since it is held whole (default\n"
    "                      16777216, 4096 x 4096, or VUROVI_MAX_PIXELS; 0: no limit)\n"
    "  -h, --help          show this help\n"
    "\n"
    "IN.png '-' reads standard input; OUT.vkt '-' writes to standard output. An existing\n"
    "file is replaced. OUT.vkt must end in .vkt or .tft when it has an extension.\n";

// Passed to ReadPng as the largest width or height accepted; a larger side comes back as TooLarge
// and is reported with this same 65535.
constexpr uint32_t kMaxSide = 65535;
// Also the size of the fixed index tables in PackIndexes and WithIndexZero, so every index
// reaching them must be below 16.
constexpr size_t kMaxColors = 16;

// The picture as the encoder takes it: one index per pixel and the colour of each index.
struct IndexedColors {
    // Row-major, `width` bytes per row with no padding: EncodeWith passes the width as the stride.
    std::vector<uint8_t> indexes;
    std::vector<std::array<uint8_t, 3>> colors;  // red, green, blue
    // The largest index any pixel uses; SmallestPlaneCount turns it into the default plane count.
    uint8_t highestIndex = 0;
    bool keptIndexes = false;  // the indexes of an indexed PNG, not numbered here
};

// Pixels that are not fully opaque: how many, and where the first one is.
struct Transparency {
    // Counts every such pixel, so the message can give the full number rather than stopping at the
    // first.
    uint64_t pixels = 0;
    // Pixel number in row-major order, split into x and y only when the message is made.
    size_t first = 0;
};

// x is first % width and y is first / width: with width 640 and first 1285, the message says "at
// 5, 2".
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
    // 2^24 bits in 2^18 words: rgb >> 6 picks the word and the low 6 bits pick the bit, so
    // 0x0000C5 is bit 5 of word 3.
    std::vector<uint64_t> seen(size_t{1} << 18);  // one bit per 24-bit colour: 2 MiB
    std::vector<uint32_t> table;
    // Counts every colour, even past 16, so the error can say how many the picture has.
    size_t distinct = 0;
    Transparency transparency;
    out->indexes.assign(count, 0);
    // The last pixel's colour and index are cached, so a run of one colour skips both the bitmap
    // and the table search.
    uint32_t lastColor = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t argb = colorOf(i);
        // The post-increment is 0 only for the first non-opaque pixel, so `first` is set once.
        if (argb >> 24 != 0xFF && transparency.pixels++ == 0) transparency.first = i;
        const uint32_t rgb = argb & 0xFFFFFF;
        if (!haveLast || rgb != lastColor) {
            uint64_t& word = seen[rgb >> 6];
            const uint64_t bit = uint64_t{1} << (rgb & 63);
            if ((word & bit) == 0) {
                word |= bit;
                // Only the first 16 colours enter the table; a colour's index is its position in
                // it.
                if (++distinct <= kMaxColors) table.push_back(rgb);
            }
            // A linear search over at most 16 entries; a colour past the 16th is not found and
            // leaves lastIndex at 16.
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
    // With no pixels the table stays empty and the highest index is 0.
    out->highestIndex = table.empty() ? 0 : static_cast<uint8_t>(table.size() - 1);
    return true;
}

// Indexes and colours of a PNG. An indexed PNG whose pixels all use indexes 0 to 15 keeps
// them (palette entries past 15 are unused and dropped); one that uses higher indexes is
// numbered by colour like any other PNG, with a warning.
bool IndexPicture(const PngPicture& png, IndexedColors* out, std::vector<std::string>* warnings,
                  std::string* error) {
    // An indexed PNG holds one byte per pixel, any other holds four (red, green, blue, alpha).
    const size_t count = png.pixels.size() / (png.indexed ? 1 : 4);
    if (!png.indexed) {
        const uint8_t* p = png.pixels.data();
        return NumberColors(
            count, png.width,
            [p](size_t i) {
                const uint8_t* rgba = p + 4 * i;
                // Packs the RGBA bytes as 0xAARRGGBB, so NumberColors finds alpha in the top byte.
                return uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 |
                       rgba[2];
            },
            out, error);
    }
    // Each palette entry as 0xAARRGGBB, looked up by pixel index; transparency comes from the
    // entry's alpha.
    std::vector<uint32_t> argb;
    for (const auto& entry : png.palette) {
        argb.push_back(uint32_t{entry[3]} << 24 | uint32_t{entry[0]} << 16 |
                       uint32_t{entry[1]} << 8 | entry[2]);
    }
    uint8_t highest = 0;
    Transparency transparency;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = png.pixels[i];
        // The highest index in use decides between keeping the PNG's indexes and numbering its
        // colours.
        if (index > highest) highest = index;
        if (argb[index] >> 24 != 0xFF && transparency.pixels++ == 0) transparency.first = i;
    }
    if (transparency.pixels > 0) {
        *error = TransparencyError(transparency, png.width);
        return false;
    }
    // For example, a pixel using index 20: pixels are numbered by the colour of their palette
    // entry, so two entries with one colour become one index.
    if (highest >= kMaxColors) {
        const uint8_t* p = png.pixels.data();
        if (!NumberColors(
                count, png.width, [&argb, p](size_t i) { return argb[p[i]]; }, out, error)) {
            return false;
        }
        warnings->push_back(
            "palette indexes above 15 in use; colours renumbered as in an RGB picture");
        return true;
    }
    // Colours beyond the palette's length stay missing; PackIndexes gives such an index black, and
    // PaletteWords writes only the colours there are.
    out->indexes = png.pixels;
    out->keptIndexes = true;
    out->colors.clear();
    for (size_t i = 0; i < png.palette.size() && i < kMaxColors; ++i) {
        out->colors.push_back({png.palette[i][0], png.palette[i][1], png.palette[i][2]});
    }
    out->highestIndex = highest;
    return true;
}

// Packs the indexes in use to 0, 1, 2, ... in their order; colours follow them.
void PackIndexes(IndexedColors* picture) {
    // Marks the indexes that occur; all are below 16 here, because IndexPicture renumbers a
    // picture that uses higher ones.
    bool used[kMaxColors] = {};
    for (uint8_t index : picture->indexes) used[index] = true;
    uint8_t packed[kMaxColors] = {};
    std::vector<std::array<uint8_t, 3>> colors;
    uint8_t next = 0;
    for (size_t i = 0; i < kMaxColors; ++i) {
        if (!used[i]) continue;
        // Example: indexes {0, 3, 7} in use become 0, 1, 2; colours become [c0, c3, c7] and
        // highestIndex becomes 2.
        packed[i] = next++;
        // An index used by pixels but with no palette entry gets black.
        colors.push_back(i < picture->colors.size() ? picture->colors[i]
                                                    : std::array<uint8_t, 3>{0, 0, 0});
    }
    for (uint8_t& index : picture->indexes) index = packed[index];
    picture->colors = colors;
    // next is 0 only when the picture has no pixels.
    picture->highestIndex = next == 0 ? 0 : static_cast<uint8_t>(next - 1);
}

// Makes colour `chosen` index 0; the others keep their order behind it.
IndexedColors WithIndexZero(const IndexedColors& picture, uint8_t chosen) {
    IndexedColors out;
    out.highestIndex = picture.highestIndex;
    // Example with chosen 2: old 0 goes to 1, 1 to 2, 2 to 0, and 3 upward stay; the colours
    // become [c2, c0, c1, c3, ...].
    uint8_t moved[kMaxColors];
    for (size_t i = 0; i < kMaxColors; ++i) {
        moved[i] = i == chosen  ? 0
                   : i < chosen ? static_cast<uint8_t>(i + 1)
                                : static_cast<uint8_t>(i);
    }
    out.indexes.resize(picture.indexes.size());
    for (size_t i = 0; i < picture.indexes.size(); ++i) {
        out.indexes[i] = moved[picture.indexes[i]];
    }
    // `chosen` must be below colors.size(); EncodeSmallest only passes such values. The copy's
    // keptIndexes stays false.
    out.colors.push_back(picture.colors[chosen]);
    for (size_t i = 0; i < picture.colors.size(); ++i) {
        if (i != chosen) out.colors.push_back(picture.colors[i]);
    }
    return out;
}

// The fewest planes with 2^planes above the highest index: 0 gives 0, 1 gives 1, 5 gives 3 (4 <= 5
// < 8), 15 gives 4.
int SmallestPlaneCount(uint8_t highestIndex) {
    int planes = 0;
    while ((1 << planes) <= highestIndex) ++planes;
    return planes;
}

struct EncodeJob {
    std::string input;
    std::string output;
    bool hasComment;      // --comment given: it replaces the PNG's
    // Already in the chosen encoding; RunEncode refuses a 0x1A byte in it.
    std::string comment;  // the bytes to store, without the line end
    // 0 to 4 once RunEncode has checked it.
    int planes;           // or VUROVI_PLANES_AUTO
    bool renumber;
    bool force;
    uint64_t maxPixels;  // the most pixels of a PNG held whole; 0: no limit
};

// What goes into the file besides the pixels.
struct Extras {
    // Absent words stay 0, which is what ExtrasFromPng writes when a chunk is missing or
    // unreadable.
    std::string comment;  // the bytes as stored, line end included
    uint16_t wordA = 0;
    uint16_t wordB = 0;
};

// The comment bytes and header words a PNG from vkt convert carries (png_file.h); what is
// not there, or cannot be read, stays empty or 0, with a warning for the latter. The
// comment is not looked at when one was given.
Extras ExtrasFromPng(const PngPicture& png, bool commentGiven, std::vector<std::string>* warnings) {
    Extras extras;
    const std::string* bytes =
        commentGiven ? nullptr : FindPngText(png.texts, kCommentBytesKeyword);
    if (bytes != nullptr && (!ParseHexBytes(*bytes, &extras.comment) ||
                             extras.comment.find('\x1A') != std::string::npos)) {
        extras.comment.clear();
        warnings->push_back(std::string("the PNG's \"") + kCommentBytesKeyword +
                            "\" text is no comment; none written");
    }
    const struct {
        const char* keyword;
        uint16_t* word;
    } words[] = {{kWordAKeyword, &extras.wordA}, {kWordBKeyword, &extras.wordB}};
    for (const auto& w : words) {
        const std::string* text = FindPngText(png.texts, w.keyword);
        uint64_t value = 0;
        if (text == nullptr) continue;
        // A value above 0xFFFF, or text ParseCount rejects, leaves the word at 0 and adds a
        // warning.
        if (ParseCount(*text, &value) && value <= 0xFFFF) {
            *w.word = static_cast<uint16_t>(value);
        } else {
            warnings->push_back(std::string("the PNG's \"") + w.keyword + "\" text is no " +
                                "16-bit number; 0 written");
        }
    }
    return extras;
}

// The colour word nearest an 8-bit colour; `rounded` tells whether a component was not one
// the format stores exactly (a multiple of 8 up to 248).
uint16_t ColourWord(const std::array<uint8_t, 3>& rgb, bool* rounded) {
    *rounded = false;
    // Example: 200 is stored exactly (200 % 8 is 0 and 200 <= 248), while 250 and 255 are both
    // rounded.
    for (uint8_t component : rgb) *rounded = *rounded || component % 8 != 0 || component > 248;
    return vurovi_colour_word(rgb[0], rgb[1], rgb[2]);
}

// The palette as written: 2^planes words at most; the encoder fills missing ones with 0.
std::vector<uint16_t> PaletteWords(const IndexedColors& picture, int planes, size_t* rounded) {
    std::vector<uint16_t> words;
    *rounded = 0;
    // At most 2^planes words: an indexed PNG of 16 palette entries whose highest index is 3 gets 2
    // planes and 4 words.
    for (size_t i = 0; i < picture.colors.size() && i < (size_t{1} << planes); ++i) {
        bool changed = false;
        words.push_back(ColourWord(picture.colors[i], &changed));
        if (changed) ++(*rounded);
    }
    return words;
}

// Encodes the picture into `stream`, or with `stream` null only measures it into `size`.
vurovi_error EncodeWith(const IndexedColors& picture, uint32_t width, uint32_t height, int planes,
                        const Extras& extras, std::vector<uint8_t>* stream, size_t* size) {
    size_t rounded = 0;
    const std::vector<uint16_t> words = PaletteWords(picture, planes, &rounded);
    // Zero-initialised, so any member of the input not set below is 0.
    vurovi_encode_input input{};
    input.indexes = picture.indexes.data();
    input.stride = width;
    input.width = width;
    input.height = height;
    input.palette_words = words.data();
    input.palette_length = words.size();
    input.comment = reinterpret_cast<const uint8_t*>(extras.comment.data());
    input.comment_length = extras.comment.size();
    input.plane_count = planes;
    input.word_a = extras.wordA;
    input.word_b = extras.wordB;
    // With no buffer the library only reports the size; the second call encodes into a buffer of
    // exactly that size.
    vurovi_error result = vurovi_encode(&input, nullptr, 0, size);
    if (result != VUROVI_OK || stream == nullptr) return result;
    stream->resize(*size);
    result = vurovi_encode(&input, stream->data(), stream->size(), size);
    // On failure the caller gets an empty stream rather than a partly filled one.
    if (result != VUROVI_OK) stream->clear();
    return result;
}

// Tries every colour as index 0 and keeps the smallest stream; ties keep the earlier
// colour, so a picture whose size does not depend on it keeps the order of appearance.
vurovi_error EncodeSmallest(IndexedColors* picture, uint32_t width, uint32_t height, int planes,
                            const Extras& extras, std::vector<uint8_t>* stream) {
    // The size with the current order is the mark each candidate must beat strictly, which is how
    // ties keep the earlier colour.
    size_t best = 0;
    vurovi_error result = EncodeWith(*picture, width, height, planes, extras, nullptr, &best);
    size_t bestChoice = 0;
    // Each candidate is a full measuring encode, so with 16 colours there are 16 measurements plus
    // the final encode. The first error stops the search.
    for (size_t chosen = 1; chosen < picture->colors.size() && result == VUROVI_OK; ++chosen) {
        const IndexedColors candidate = WithIndexZero(*picture, static_cast<uint8_t>(chosen));
        size_t size = 0;
        result = EncodeWith(candidate, width, height, planes, extras, nullptr, &size);
        if (result == VUROVI_OK && size < best) {
            best = size;
            bestChoice = chosen;
        }
    }
    if (result != VUROVI_OK) return result;
    // The winning order replaces the caller's picture, so its indexes and colours match the stream
    // written.
    if (bestChoice != 0) *picture = WithIndexZero(*picture, static_cast<uint8_t>(bestChoice));
    size_t size = 0;
    return EncodeWith(*picture, width, height, planes, extras, stream, &size);
}

// Example: highestIndex 5 with --planes 2 gives "0 to 3"; with --planes 0 it gives "only 0".
std::string PlaneCountError(uint8_t highestIndex, int planes) {
    const int highest = (1 << planes) - 1;
    return "the picture uses index " + std::to_string(highestIndex) + ", more than --planes " +
           std::to_string(planes) + " holds (" +
           (highest == 0 ? std::string("only 0") : "0 to " + std::to_string(highest)) + ")";
}

// Everything but the command line: reads, indexes, encodes and writes. Warnings and the
// error come without the file name; returns false on failure.
bool Encode(const EncodeJob& job, std::vector<std::string>* warnings, std::string* error) {
    std::error_code ignored;
    // When either path cannot be examined, for instance when the output does not exist yet,
    // equivalent reports false and encoding goes on.
    if (job.input != "-" && job.output != "-" &&
        std::filesystem::equivalent(PathOf(job.input), PathOf(job.output), ignored)) {
        *error = "not encoded: the output " + ShownName(job.output) + " is the input itself";
        return false;
    }
    std::vector<uint8_t> bytes;
    static const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
    if (!ReadFileFrom(job.input, 0, kPngSignature, &bytes, error)) return false;
    PngPicture png;
    switch (ReadPng(bytes.data(), bytes.size(), kMaxSide, job.maxPixels, &png, error)) {
        case PngReadResult::Read:
            break;
        case PngReadResult::TooLarge:
            *error = std::to_string(png.width) + " x " + std::to_string(png.height) +
                     " pixels; a title image is at most 65535 x 65535";
            return false;
        case PngReadResult::OverPixelLimit:
            *error = std::to_string(png.width) + " x " + std::to_string(png.height) +
                     " pixels, more than the limit of " + std::to_string(job.maxPixels) +
                     " held whole (--max-pixels N or VUROVI_MAX_PIXELS=N raises it, 0 lifts it)";
            return false;
        case PngReadResult::Failed:
            return false;
    }
    // Assigning an empty vector frees the file bytes before the pixels are indexed, lowering peak
    // memory; pixels and indexes are freed the same way below.
    bytes = std::vector<uint8_t>();

    Extras extras = ExtrasFromPng(png, job.hasComment, warnings);
    // An empty --comment stores no comment at all, not a lone CR LF.
    if (job.hasComment) extras.comment = job.comment.empty() ? "" : job.comment + "\r\n";

    IndexedColors picture;
    if (!IndexPicture(png, &picture, warnings, error)) return false;
    png.pixels = std::vector<uint8_t>();
    // The PNG's own indexes are kept unless asked otherwise; colours numbered here are
    // ordered for the smallest stream.
    const bool ownIndexes = picture.keptIndexes && !job.renumber;
    // A renumbered picture takes the EncodeSmallest path below, because ownIndexes is false.
    if (picture.keptIndexes && job.renumber) PackIndexes(&picture);

    int planes = SmallestPlaneCount(picture.highestIndex);
    // --planes may exceed what the indexes need, and the encoder fills the extra palette slots
    // with 0; it may not be lower.
    if (job.planes != VUROVI_PLANES_AUTO) {
        if (job.planes < planes) {
            *error = PlaneCountError(picture.highestIndex, job.planes);
            return false;
        }
        planes = job.planes;
    }

    size_t rounded = 0;
    // Counted once on the words actually written; EncodeWith recomputes the words and ignores its
    // own count.
    const std::vector<uint16_t> words = PaletteWords(picture, planes, &rounded);
    if (rounded > 0) {
        warnings->push_back(std::to_string(rounded) + " of " + std::to_string(words.size()) +
                            (words.size() == 1 ? " colour" : " colours") +
                            " rounded to the nearest the format stores (multiples of 8 up to "
                            "248 per component)");
    }

    std::vector<uint8_t> stream;
    vurovi_error result;
    // Kept indexes are encoded once, exactly as they are; packing is tried only to hint at a
    // smaller file and never changes the output.
    if (ownIndexes) {
        size_t size = 0;
        result = EncodeWith(picture, png.width, png.height, planes, extras, &stream, &size);
        IndexedColors packed = picture;
        PackIndexes(&packed);
        if (result == VUROVI_OK && packed.highestIndex < picture.highestIndex) {
            // Sparse indexes: would packing them (and choosing colour 0) save bytes?
            const int packedPlanes =
                job.planes != VUROVI_PLANES_AUTO ? planes : SmallestPlaneCount(packed.highestIndex);
            std::vector<uint8_t> smaller;
            if (EncodeSmallest(&packed, png.width, png.height, packedPlanes, extras, &smaller) ==
                    VUROVI_OK &&
                smaller.size() < stream.size()) {
                warnings->push_back("hint: --renumber would write " +
                                    std::to_string(smaller.size()) + " bytes instead of " +
                                    std::to_string(stream.size()) +
                                    " (the palette indexes change)");
            }
        }
    } else {
        result = EncodeSmallest(&picture, png.width, png.height, planes, extras, &stream);
    }
    if (result != VUROVI_OK) {
        *error = std::string("cannot encode (") + vurovi_strerror(result) + ")";
        return false;
    }
    picture.indexes = std::vector<uint8_t>();

    OutputFile output(job.output, NewFileMode(), job.force);
    std::FILE* file = output.Open(error);
    if (file == nullptr) return false;
    if (std::fwrite(stream.data(), 1, stream.size(), file) != stream.size()) {
        *error = "cannot write " + ShownOutputName(job.output) + " (" + std::strerror(errno) + ")";
        return false;
    }
    return output.Commit(error);
}

}  // namespace

int RunEncode(const std::vector<std::string>& args) {
    // No CommonOptionSpecs here, so -h/--help is listed explicitly.
    const std::vector<OptionSpec> specs = {
        {0, "comment", true}, {0, "encoding", true},   {0, "planes", true}, {0, "renumber", false},
        {0, "force", false},  {0, "max-pixels", true}, {'h', "help", false}};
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
    // Checked before the extension, which an empty path would not have.
    if (operands[1].empty()) return UsageError("encode", "OUT.vkt is an empty name");
    const std::string extension = Lower(Utf8Of(PathOf(operands[1]).extension()));
    // "-" and names without an extension (pipes, devices) are accepted with any content.
    if (operands[1] != "-" && !extension.empty() && extension != ".vkt" && extension != ".tft") {
        return UsageError("encode", "OUT " + ShownName(operands[1]) +
                                        " does not end in .vkt or .tft, the format written");
    }
    EncodeJob job{operands[0],
                  operands[1],
                  false,
                  "",
                  VUROVI_PLANES_AUTO,
                  parsed.Has("renumber"),
                  parsed.Has("force"),
                  VUROVI_DEFAULT_MAX_PIXELS};
    // The limit starts at the library default; ReadMaxPixels replaces it when the option or the
    // environment sets one.
    if (!ReadMaxPixels("encode", parsed, &job.maxPixels)) return ExitUsage;
    if (parsed.Has("planes")) {
        uint64_t planes = 0;
        // Example: "--planes 5" is rejected, and so is text ParseCount cannot read.
        if (!ParseCount(parsed.Value("planes"), &planes) || planes > 4) {
            return UsageError("encode", "--planes needs a number from 0 to 4, not '" +
                                            ShownName(parsed.Value("planes")) + "'");
        }
        job.planes = static_cast<int>(planes);
    }
    TextEncoding encoding = TextEncoding::Auto;
    if (!ReadEncodingOption("encode", parsed, &encoding)) return ExitUsage;
    std::vector<std::string> warnings;
    if (parsed.Has("comment")) {
        const std::string& text = parsed.Value("comment");
        TextEncoding used;
        job.hasComment = true;
        if (!EncodeText(text, encoding, &job.comment, &used)) {
            // The message separates text that is not UTF-8 from valid text the chosen encoding
            // lacks characters for.
            return UsageError("encode", IsValidUtf8(text)
                                            ? std::string("the comment has characters ") +
                                                  TextEncodingName(encoding) + " cannot hold"
                                            : "the comment is not UTF-8 text");
        }
        // Only auto falls back to UTF-8; an explicit encoding that cannot hold the text was
        // refused above.
        if (encoding == TextEncoding::Auto && used == TextEncoding::Utf8) {
            warnings.push_back(
                "the comment has characters CP932 cannot hold; written as UTF-8, which "
                "viewers of Japanese systems show garbled");
        }
        // Checked on the encoded bytes, since those are what the file stores.
        if (job.comment.find('\x1A') != std::string::npos) {
            return UsageError("encode",
                              "the comment cannot hold the byte 0x1A (it ends the comment in "
                              "the file)");
        }
    }
    if (job.output == "-" && RefuseTerminalOutput("encode")) return ExitUsage;

    bool done;
    // Any allocation failure inside Encode, such as the 2 MiB colour bitmap or the whole-picture
    // vectors, becomes an ordinary error; warnings gathered before it are still printed.
    try {
        done = Encode(job, &warnings, &error);
    } catch (const std::bad_alloc&) {
        done = false;
        error = "out of memory";
    }
    const std::string name = ShownName(job.input);
    for (const std::string& warning : warnings) {
        // Hints are the warnings that begin with "hint:" and are printed without the "warning: "
        // prefix.
        const bool hint = warning.compare(0, 5, "hint:") == 0;
        std::fprintf(stderr, "%s: %s%s\n", name.c_str(), hint ? "" : "warning: ", warning.c_str());
    }
    if (!done) {
        // The error comes after all warnings, so it is the last line printed.
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return ExitFailure;
    }
    return ExitSuccess;
}

}  // namespace vurovi::vkt
