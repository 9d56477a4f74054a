// PNG files through libpng: writing a decoded picture as a 4-bit indexed PNG, and reading
// a PNG's pixels exactly as stored, for encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vurovi::vkt {

// The text chunks a converted title image carries, so that encoding the PNG again gives
// back what the picture held besides its pixels. "Comment" is the comment as text, for
// people and viewers; the others are for vkt encode: the comment's exact bytes (line end
// included) in hex, and the two header words as 0xNNNN, each written only when not empty
// or 0.
constexpr char kCommentKeyword[] = "Comment";
constexpr char kCommentBytesKeyword[] = "QV27 comment bytes";
constexpr char kWordAKeyword[] = "QV27 word A";
constexpr char kWordBKeyword[] = "QV27 word B";

// A text chunk: tEXt (Latin-1) or, with `international`, iTXt (UTF-8).
struct PngText {
    std::string keyword;
    std::string text;
    bool international;
};

// Gives row `y` of 4-bit pixels (even columns in the high nibble, at least (width + 1) / 2
// bytes), asked for in order from the top; null when the row cannot be had, which ends the
// writing (the source keeps why).
using PngRowSource = const uint8_t* (*)(void* user, uint32_t y);

// The zlib level a PNG is written with unless asked otherwise: see kCompressionLevels in
// convert_command.cpp for what each costs.
constexpr int kPngDefaultCompression = 6;

struct IndexedPicture {
    uint32_t width;
    uint32_t height;
    PngRowSource rows;
    void* rowsUser;              // passed to `rows`
    const uint8_t* colorTable;   // RGBQUADs (blue, green, red, reserved)
    int colors;                  // entries of the colour table that go into the PNG, 1 to 16
    std::vector<PngText> texts;  // written before the pixels, uncompressed
    int compressionLevel = kPngDefaultCompression;  // zlib's level, 1 (fastest) to 9 (smallest)
};

// Writes `picture` to `file` as a PNG of bit depth 4 with a palette of `colors` entries, its
// text chunks and no other chunks (no time), so the same picture always gives the same bytes.
// Rows go out as they come: memory is a row or two. Width and height must not be 0.
// Returns false with libpng's message on failure ("" when the row source failed).
bool WritePng(std::FILE* file, const IndexedPicture& picture, std::string* error);

// The pixels of a PNG, top row first, without padding.
struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool indexed = false;  // a palette PNG: one palette index per pixel
    // Indexed: the PLTE entries as red, green, blue, alpha (alpha from tRNS, else 255).
    std::vector<std::array<uint8_t, 4>> palette;
    // Indexed: one byte per pixel, the index as stored. Otherwise red, green, blue and alpha,
    // one byte each.
    std::vector<uint8_t> pixels;
    std::vector<PngText> texts;  // tEXt, zTXt and iTXt chunks, before and after the pixels
};

// The text of the first chunk with `keyword`, or null.
const std::string* FindPngText(const std::vector<PngText>& texts, const std::string& keyword);

enum class PngReadResult {
    Read,
    TooLarge,        // width or height above the limit; both are set in the picture
    OverPixelLimit,  // width x height above the pixel limit; both are set in the picture
    Failed,          // not a PNG, damaged, or no memory; the message says which
};

// Reads a PNG held in memory. An indexed PNG (bit depth 1, 2, 4 or 8) keeps its indexes; a
// pixel whose index lies past the palette fails as damaged. Any other PNG becomes 8-bit
// RGBA: grey repeated into red, green and blue, 16-bit samples scaled to 8 bits (v * 257
// gives v exactly), the transparent colour of a tRNS chunk alpha 0, alpha 255 where the PNG
// has none. No gamma or colour-space conversion: the values are those stored. A width or
// height above `maxSide`, or more pixels than `maxPixels` (0: no limit), is refused before
// anything is allocated for the pixels: a PNG's header can claim more than its data holds.
PngReadResult ReadPng(const uint8_t* bytes, size_t size, uint32_t maxSide, uint64_t maxPixels,
                      PngPicture* picture, std::string* error);

}  // namespace vurovi::vkt
