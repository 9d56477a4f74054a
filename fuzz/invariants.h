// Checks shared by the fuzz targets: what a decode must leave behind, whatever the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "plugin/host_services_portable.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace vurovi::fuzz {

// Largest block the codec target may allocate: big pictures are refused with
// ResultNoMemory, which must then free everything like any other failure. 256 KiB still
// holds the tallest picture (65535 rows of up to 8 pixels) and 8 rows of the widest; the
// cost of a run is in the pixels decoded, so a larger cap only slows the fuzzer down.
constexpr size_t kAllocationLimit = 256u << 10;

inline void CapAllocations(size_t limit = kAllocationLimit) {
    HostFaults faults;
    faults.allocationLimit = limit;
    SetHostFaults(faults);
}

inline uint32_t LoadLittleEndian32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A successful decode: unlocked blocks of the right sizes, a header that matches, and
// padding nibbles past the width that are still zero.
inline void CheckBitmap(const TitleHeader& header, const Bitmap& bitmap) {
    FUZZ_CHECK(HostBlockLockCount(bitmap.info) == 0);
    FUZZ_CHECK(HostBlockLockCount(bitmap.bits) == 0);
    FUZZ_CHECK(HostBlockSize(bitmap.info) == kInfoBlockSize);
    const size_t stride = RowStride(header.width);
    FUZZ_CHECK(HostBlockSize(bitmap.bits) == stride * header.height);

    const auto* info = static_cast<const uint8_t*>(HostBlockLock(bitmap.info));
    FUZZ_CHECK(LoadLittleEndian32(info + 4) == header.width);
    FUZZ_CHECK(LoadLittleEndian32(info + 8) == header.height);
    for (size_t entry = header.paletteEntries; entry < kColorTableEntries; ++entry) {
        FUZZ_CHECK(LoadLittleEndian32(info + kInfoHeaderSize + 4 * entry) == 0);
    }
    HostBlockUnlock(bitmap.info);

    const auto* bits = static_cast<const uint8_t*>(HostBlockLock(bitmap.bits));
    for (size_t row = 0; bits != nullptr && row < header.height; ++row) {
        const uint8_t* line = bits + row * stride;
        if (header.width % 2 == 1) FUZZ_CHECK((line[header.width / 2] & 0x0F) == 0);
        for (size_t byte = (header.width + 1) / 2; byte < stride; ++byte) {
            FUZZ_CHECK(line[byte] == 0);
        }
    }
    HostBlockUnlock(bitmap.bits);
}

}  // namespace vurovi::fuzz
