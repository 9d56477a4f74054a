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

// Why a stream is not accepted as a title image, for tools that tell their user.
enum HeaderProblem : uint8_t {
    HeaderOk = 0,
    HeaderTooShort,        // fewer than 4 bytes
    HeaderWrongMagic,      // the first 4 bytes are not the magic
    HeaderNoTerminator,    // no 0x1A after the comment
    HeaderFixedFieldsCut,  // the plane count and the four words do not all lie within the bytes
    HeaderTooManyPlanes,   // plane count above 4
};

struct HeaderDiagnosis {
    HeaderProblem problem;
    // Where it lies: the first byte that differs from the magic; the plane count byte for
    // HeaderFixedFieldsCut and HeaderTooManyPlanes; the available length for the others.
    size_t offset;
    uint8_t planeCount;  // the plane count byte, for HeaderTooManyPlanes
};

// The same checks as ParseTitleHeader, saying which one failed and where. Its problem is
// HeaderOk exactly when ParseTitleHeader succeeds.
HeaderDiagnosis DiagnoseTitleHeader(const uint8_t* image, size_t available);

// Checks the stream and fills `header`. Returns ResultSuccess, or ResultUnknownFormat for
// fewer than 4 bytes, a wrong magic, no terminator, a plane count above 4, or a fixed
// header (plane count and four words) that does not lie wholly within `available` bytes.
// Reads nothing of the palette or the rows, and nothing at or past `available`.
Result ParseTitleHeader(const uint8_t* image, size_t available, TitleHeader* header);

}  // namespace vurovi
