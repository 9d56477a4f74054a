// Header of a title image: magic, comment, plane count, size and palette position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/result_codes.h"

namespace vurovi {

// Offsets count from the first byte of the magic. A TitleHeader owns nothing: it
// describes image bytes held elsewhere and is valid only as long as they are.
struct TitleHeader {
    size_t commentOffset;   // first comment byte (always 4), or 0 when there is no comment
    int32_t commentLength;  // after trimming the line end; never negative
    uint16_t planeCount;    // 0 to 4
    uint16_t bitsPerPixel;  // always 4: the depth of the bitmap handed to the host
    uint16_t wordA;         // read past, not interpreted
    uint16_t wordB;         // read past, not interpreted
    uint16_t width;
    uint16_t height;
    size_t paletteOffset;     // first big-endian colour word
    uint16_t paletteEntries;  // 1 << planeCount
    size_t pixelDataOffset;   // first byte of row 0
};

constexpr size_t kMagicLength = 4;
constexpr uint8_t kMagic[kMagicLength] = {'Q', 'V', '2', '7'};
constexpr uint8_t kCommentTerminator = 0x1A;
constexpr uint16_t kMaxPlaneCount = 4;

// True when the first 4 of `available` bytes are the magic; nothing after them is read.
bool HasTitleMagic(const uint8_t* image, size_t available);

// Checks the stream and fills `header`. Returns ResultSuccess, or ResultUnknownFormat for
// fewer than 4 bytes, a wrong magic, no terminator, a plane count above 4, or a fixed
// header (plane count and four words) that does not lie wholly within `available` bytes.
// Reads nothing of the palette or the rows, and nothing at or past `available`.
Result ParseTitleHeader(const uint8_t* image, size_t available, TitleHeader* header);

}  // namespace vurovi
