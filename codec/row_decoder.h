// Pixel rows of a title image: literal, repeat and block rows decoded into a 4-bit,
// bottom-up pixel surface with the row stride of a Windows DIB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/title_header.h"

namespace vurovi {

// The bits block seen as 4-bit palette indexes. Column x lies in byte x / 2 of its row
// (even columns in the high nibble); image row y is stored at stride * (height - 1 - y).
struct PixelSurface {
    uint8_t* bits;  // stride * height bytes, zero before the first row is decoded
    size_t stride;
    uint16_t width;
    uint16_t height;
};

// Bytes per stored row: width / 2 rounded up, then up to a multiple of 4.
size_t RowStride(uint16_t width);

// Bytes of a whole surface. At most 32768 * 65535, just under 2^31, so it fits size_t
// on every platform the module is built for.
size_t SurfaceSize(uint16_t width, uint16_t height);

// Row kinds, chosen by the top two bits of a row's mode byte.
constexpr uint8_t kModeLiteralRow = 0x00;  // 0x00..0x7F
constexpr uint8_t kModeBlockRow = 0x80;    // 0x80..0xBF
constexpr uint8_t kModeRepeatRow = 0xC0;   // 0xC0..0xFF

// Block ops of a block row, two bits per 8-pixel block.
enum BlockOp : uint8_t {
    BlockOpLiteral = 0,
    BlockOpCopyAbove = 1,
    BlockOpCopyLeft = 2,
    BlockOpCopyFourAbove = 3,
};

// Op bytes of a block row: one per 4 blocks.
size_t BlockRowOpBytes(uint16_t width);

// Single-pixel and single-group operations: the row format's definitions in code, kept for
// tests and for code that touches one pixel. DecodeRow does not go through them.

// Sets pixel (x, y) to the low 4 bits of `index`.
void PutPixel(int x, int y, uint8_t index, PixelSurface* surface);

// The index at (x, y); 0 for a column left of 0 or a row above 0.
uint8_t GetPixel(int x, int y, const PixelSurface& surface);

// Writes pixels x .. x + n - 1 of row y from the plane group at `position` and returns the
// position planeCount bytes further on. Bytes at or past `available` read as 0.
size_t UnpackPlaneGroup(int x, int y, int n, const uint8_t* image, size_t available,
                        size_t position, const TitleHeader& header, PixelSurface* surface);

// Decodes row y, whose mode byte is at `position`, and returns the position after the row.
// Rows must be decoded in order: copies read rows decoded before. A stream that ends early
// decodes as if it went on with zero bytes; nothing at or past `available` is read. Every
// byte of the row is written, so the padding nibbles past the width come out 0. The plane
// count is 0 to 4, as ParseTitleHeader guarantees.
size_t DecodeRow(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                 size_t position, PixelSurface* surface);

// Where a row is decoded to and where the rows its copies read lie, for pictures kept in
// some other order than a DIB's (top-down, or a few rows at a time). Each is RowStride bytes;
// `above` is the row one up and `fourAbove` the row four up, null where that row would lie
// above row 0 (it then reads as zeros).
struct RowPlace {
    uint8_t* row;
    const uint8_t* above;
    const uint8_t* fourAbove;
};

// DecodeRow for a row given by its place: writes exactly RowStride(width) bytes at
// `place.row` and reads only the two rows named.
size_t DecodeRowAt(const TitleHeader& header, const uint8_t* image, size_t available,
                   size_t position, const RowPlace& place);

// The position after the row whose mode byte is at `position`: what DecodeRow returns for
// it, found from the mode and op bytes alone without decoding a pixel. Bytes at or past
// `available` read as 0, as in DecodeRow.
size_t RowEnd(const TitleHeader& header, const uint8_t* image, size_t available, size_t position);

// How far the rows of a picture reach within the available bytes.
struct RowExtent {
    // Bytes of row data the decoder reads from the stream: up to the end of the last row,
    // or up to `available` when the rows are cut short.
    size_t rowBytes;
    // Rows whose bytes all lie within `available`; below the height when the stream ends
    // early, and the rest of the picture then decodes from zero bytes.
    uint32_t completeRows;
};

RowExtent MeasureRows(const TitleHeader& header, const uint8_t* image, size_t available);

// The implementations behind DecodeRow, exposed so that tests check each of them and
// benchmarks compare them; they give the same bytes. The portable one unpacks a plane group
// into one 32-bit word through a lookup table; the SSE2 one, which DecodeRow uses wherever
// the compiler targets SSE2, unpacks eight groups per step in two vector registers.
size_t DecodeRowPortable(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                         size_t position, PixelSurface* surface);
#if defined(__SSE2__)
#define VUROVI_HAVE_SSE2_ROW_DECODER 1
size_t DecodeRowSse2(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                     size_t position, PixelSurface* surface);
#else
#define VUROVI_HAVE_SSE2_ROW_DECODER 0
#endif

// The walks behind MeasureRows, exposed so that tests check each of them against the
// decoder; they give the same extent. The portable one finds every row's end with RowEnd;
// the others count the op bytes of wide block rows 16 at a time, with SSE2 bit arithmetic
// or, where HaveSsse3RowWalk(), with SSSE3 table look-ups (which MeasureRows then takes).
RowExtent MeasureRowsPortable(const TitleHeader& header, const uint8_t* image, size_t available);
#if VUROVI_HAVE_SSE2_ROW_DECODER
RowExtent MeasureRowsSse2(const TitleHeader& header, const uint8_t* image, size_t available);
bool HaveSsse3RowWalk();
#if defined(__GNUC__)
RowExtent MeasureRowsSsse3(const TitleHeader& header, const uint8_t* image, size_t available);
#endif
#endif

}  // namespace vurovi
