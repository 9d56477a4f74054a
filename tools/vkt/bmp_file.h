// A .bmp file from the two blocks a viewer receives: a BITMAPFILEHEADER, then the info
// block (BITMAPINFOHEADER and colour table) and the bits block exactly as they are.
// Plain C++ with no platform dependency, so a Win32 test can build the same file from the
// blocks the module hands out and compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vurovi::vkt {

constexpr size_t kBmpFileHeaderSize = 14;

// Fills the 14-byte BITMAPFILEHEADER (little-endian): "BM", the file size, two reserved
// zero words and the offset of the pixel bits, which follow the info block directly.
// A title image's bitmap is at most 14 + 104 + 32768 * 65535 bytes, well inside 32 bits.
inline void FillBmpFileHeader(size_t infoSize, size_t bitsSize, uint8_t* out) {
    const uint32_t bitsOffset = static_cast<uint32_t>(kBmpFileHeaderSize + infoSize);
    const uint32_t fileSize = static_cast<uint32_t>(bitsOffset + bitsSize);
    out[0] = 'B';
    out[1] = 'M';
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    for (int i = 6; i < 10; ++i) out[i] = 0;  // bfReserved1, bfReserved2
    for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<uint8_t>(bitsOffset >> (8 * i));
}

constexpr size_t kBmpInfoHeaderSize = 40;                      // BITMAPINFOHEADER
constexpr size_t kBmpInfoBlockSize = kBmpInfoHeaderSize + 64;  // and 16 RGBQUADs

// The info block a viewer receives for a title image: a BITMAPINFOHEADER of a bottom-up
// 4-bit BI_RGB bitmap (resolution fields 1, 16 colours used, the rest 0), then the colour
// table `colorTable` (16 RGBQUADs).
inline void FillBmpInfoBlock(uint32_t width, uint32_t height, const uint8_t* colorTable,
                             uint8_t* out) {
    const auto store = [out](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    for (size_t i = 0; i < kBmpInfoHeaderSize; ++i) out[i] = 0;
    store(0, kBmpInfoHeaderSize, 4);  // biSize
    store(4, width, 4);
    store(8, height, 4);  // positive: bottom-up
    store(12, 1, 2);      // biPlanes
    store(14, 4, 2);      // biBitCount
    store(24, 1, 4);      // biXPelsPerMeter: 1, as viewers have always seen it
    store(28, 1, 4);      // biYPelsPerMeter
    store(32, 16, 4);     // biClrUsed
    for (size_t i = 0; i < 64; ++i) out[kBmpInfoHeaderSize + i] = colorTable[i];
}

// The whole file in memory.
inline std::vector<uint8_t> BmpFileBytes(const uint8_t* info, size_t infoSize, const uint8_t* bits,
                                         size_t bitsSize) {
    std::vector<uint8_t> file(kBmpFileHeaderSize + infoSize + bitsSize);
    FillBmpFileHeader(infoSize, bitsSize, file.data());
    for (size_t i = 0; i < infoSize; ++i) file[kBmpFileHeaderSize + i] = info[i];
    for (size_t i = 0; i < bitsSize; ++i) file[kBmpFileHeaderSize + infoSize + i] = bits[i];
    return file;
}

}  // namespace vurovi::vkt
