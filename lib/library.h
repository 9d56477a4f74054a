// What the parts of libvurovi share and do not export: the header read as the API reports
// it, the sizes of output rows, and the widening of packed 4-bit rows to an output layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "vurovi/vurovi.h"

namespace vurovi {

constexpr uint32_t kMaxDimension = 0xFFFF;

// Parses the header of `data`; errors as vurovi_get_info gives them (NULL data: ARGUMENT).
vurovi_error ReadHeader(const void* data, size_t length, TitleHeader* header);

// Everything of vurovi_info that the header and the palette give; the row extent is left 0.
void FillInfo(const uint8_t* image, size_t length, const TitleHeader& header, vurovi_info* info);

bool KnownLayout(vurovi_layout layout);
size_t BytesPerPixel(vurovi_layout layout);

// The minimum stride of a known layout; width is at most 65535, so 4 * width fits any size_t
// of 32 bits or more.
size_t MinStride(uint32_t width, vurovi_layout layout);

// The sizes of `rows` output rows of a layout, counted in one place for every decode.
struct RowsSize {
    size_t stride;  // the stride asked for, or the minimum for 0
    size_t whole;   // stride * rows
    size_t needed;  // what a decode needs: the last row ends at the minimum stride
};

// VUROVI_ERROR_LAYOUT, VUROVI_ERROR_STRIDE, or VUROVI_ERROR_TOO_LARGE when stride * rows does
// not fit size_t.
vurovi_error RowsBufferSize(uint32_t width, uint32_t rows, vurovi_layout layout, size_t stride,
                            RowsSize* size);

// Decodes the row at `position` to `place`, or clears it once the stream has ended, and
// returns the position after the row.
size_t DecodeOrClearRow(const TitleHeader& header, const uint8_t* image, size_t available,
                        size_t position, const RowPlace& place);

// The pixels of one packed byte (two 4-bit indexes) in an output layout, ready to store:
// at most 8 bytes for two RGBA pixels. Built once per decode from the palette.
struct PairTable {
    uint8_t bytes[256][8];
    uint8_t single[16][4];  // one pixel, for the last column of an odd width
    // Each colour channel of the 16 pixels (red, green, blue): what a vector loop looks the
    // indexes up in, made once for all rows.
    alignas(16) uint8_t channels[3][16];
    uint8_t rgb[64];  // the colours' RGB bytes one after another, then zeros
    size_t pixelBytes;
    bool ssse3;  // the processor has the byte shuffle that looks 16 colours up at once
    bool avx2;   // and the same shuffle on 32 bytes (only if ssse3)
    bool vbmi;   // and AVX-512's byte permute over 64 bytes (only if avx2)
    // Write with streaming stores, for an output larger than the caches (BuildPairTable sets
    // false); FinishWidening must follow the last row.
    bool stream;
};

// Outputs of at least this many bytes are written with streaming stores: the caches of the
// machines measured hold less, and a line stored to would be read from memory first.
constexpr size_t kStreamingBytes = 8u << 20;

// For INDEX8, RGB8 or RGBA8.
void BuildPairTable(const vurovi_info& info, vurovi_layout layout, PairTable* table);

// A packed row (RowStride bytes) as `width` pixels of the table's layout at `out`. The packed
// row may lie at the very start of the output row: it is read before it is overwritten.
void Widen(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table);

// After the last Widen with a table: orders its streaming stores, if any, before later stores.
void FinishWidening(const PairTable& table);

}  // namespace vurovi
