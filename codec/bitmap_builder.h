// Assembly of the Windows DIB handed to the host: an info block (BITMAPINFOHEADER and a
// 16-entry colour table) and a bits block (4-bit rows, bottom-up).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/platform.h"
#include "codec/result_codes.h"
#include "codec/title_header.h"

namespace vurovi {

// The host's progress function, called after each decoded row with (row, height - 1,
// userData); a non-zero return stops the decode. User data is pointer-sized.
typedef int32_t(VUROVI_STDCALL* ProgressCallback)(int32_t number, int32_t denominator,
                                                  intptr_t userData);

// A memory block of the caller's kind, known by its handle: the plug-in's blocks are the
// moveable ones it hands to the viewer.
using BitmapBlock = void*;

// Where the two blocks of a bitmap come from. The codec allocates nothing else.
struct BlockAllocator {
    // A zero-filled block, or null when it cannot be had. A 0-byte block is a valid block.
    BitmapBlock (*allocate)(size_t bytes);
    // Pins the block and gives its bytes; may be null for a 0-byte block, never written.
    void* (*lock)(BitmapBlock block);
    void (*unlock)(BitmapBlock block);
    // Frees a block that is not locked and has not been handed over.
    void (*release)(BitmapBlock block);
};

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kColorTableEntries = 16;  // 1 << bits per pixel, whatever the plane count
constexpr size_t kInfoBlockSize = kInfoHeaderSize + 4 * kColorTableEntries;

// Writes one RGBQUAD (blue, green, red, 0) per palette entry into `colorTable`. A colour
// word of green 15..11, red 10..6, blue 5..1 lands in the top 5 bits of each byte.
// Colour words at or past `available` read as 0.
void ConvertPalette(const uint8_t* image, size_t available, const TitleHeader& header,
                    uint8_t* colorTable);

struct Bitmap {
    BitmapBlock info;  // kInfoBlockSize bytes
    BitmapBlock bits;  // SurfaceSize(width, height) bytes
};

// Decodes the whole picture into two unlocked blocks from `blocks`. Returns ResultSuccess with both
// handles in `bitmap`; ResultAborted when `progress` returned non-zero; ResultNoMemory when
// a block could not be had. On any result but success no block is left allocated and
// `bitmap` is not written.
Result BuildBitmap(const uint8_t* image, size_t available, const TitleHeader& header,
                   const BlockAllocator& blocks, ProgressCallback progress, intptr_t userData,
                   Bitmap* bitmap);

}  // namespace vurovi
