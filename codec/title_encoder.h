// Writing title images: from a picture of 4-bit palette indexes, a palette of colour words
// and a comment to the byte stream the decoder reads, with every row in its cheapest form.
// Not part of the plug-in module: the tools and the tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vurovi {

// A picture of palette indexes, one byte per pixel, top row first. Row y begins at
// indexes + y * stride; stride is at least width. indexes may be null when width or
// height is 0.
struct IndexedPicture {
    const uint8_t* indexes;
    size_t stride;
    uint16_t width;
    uint16_t height;
};

// The plane count chosen from the picture: the smallest that holds every index used.
constexpr int kPlaneCountFromPicture = -1;

enum EncodeStyle : int32_t {
    EncodeSmallest = 0,     // every row in its cheapest form: the smallest stream there is
    EncodeLiteralRows = 1,  // every row literal: the plain form, for comparison
};

// Everything a title image holds.
struct TitleImageContent {
    IndexedPicture picture;
    const uint16_t* palette;  // colour words (green 15..11, red 10..6, blue 5..1)
    size_t paletteLength;     // up to 2^planes words; missing entries are written as 0
    const uint8_t* comment;   // raw bytes, no 0x1A; may be null when commentLength is 0
    size_t commentLength;
    int planeCount;  // 0..4, or kPlaneCountFromPicture
    uint16_t wordA;  // the two header words no reader interprets; usually 0
    uint16_t wordB;
    EncodeStyle style;
};

// A TitleImageContent with the usual settings: plane count from the picture, no comment,
// header words 0, smallest stream. Fill in picture and palette (and what else differs).
TitleImageContent DefaultTitleImageContent();

enum EncodeResult : int32_t {
    EncodeSuccess = 0,
    EncodeBadArgument = 1,           // a stride below the width, a null pointer with a length,
                                     // an unknown style
    EncodeBadPlaneCount = 2,         // a plane count other than 0..4 or kPlaneCountFromPicture
    EncodeIndexOutOfRange = 3,       // an index of 2^planes or more (any index above 15)
    EncodeCommentHasTerminator = 4,  // a 0x1A in the comment would end it early
    EncodeTooManyPaletteWords = 5,   // more palette words than 2^planes (with a given count)
    EncodeNoMemory = 6,              // the output could not grow
};

// A short English text for an EncodeResult, for messages of tools.
const char* EncodeResultText(EncodeResult result);

// Writes the title image of `content` into `out`, replacing what it held. On anything but
// EncodeSuccess `out` is left as it was. With kPlaneCountFromPicture the plane count is the
// smallest that holds every index used (0 when every index is 0, including an empty
// picture); palette words past 2^planes then belong to no pixel and are not written. More
// than 16 palette words are refused whatever the plane count.
// `planeCount`, when not null, receives the plane count written.
EncodeResult EncodeTitleImage(const TitleImageContent& content, std::vector<uint8_t>* out,
                              int* planeCount = nullptr);

// The colour word nearest to an 8-bit RGB colour. A reader turns each 5-bit component c
// into the 8-bit value c << 3, so components that are multiples of 8 (0, 8, ..., 0xF8)
// come back exactly; any other is rounded to the nearest multiple of 8 (halves up, 0xFC
// and above to 0xF8) and `rounded`, when not null, is set to true. It is set to false
// when nothing was rounded.
uint16_t ColorWordFromRgb(uint8_t red, uint8_t green, uint8_t blue, bool* rounded = nullptr);

}  // namespace vurovi
