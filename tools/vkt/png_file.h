// Writing a decoded picture as a 4-bit indexed PNG through libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vurovi::vkt {

struct IndexedPicture {
    uint32_t width;
    uint32_t height;
    const uint8_t* bits;        // 4-bit rows, bottom-up, even columns in the high nibble
    size_t stride;              // bytes per stored row
    const uint8_t* colorTable;  // RGBQUADs (blue, green, red, reserved)
    int colors;                 // entries of the colour table that go into the PNG, 1 to 16
};

// Writes `picture` to `file` as a PNG of bit depth 4 with a palette of `colors` entries and
// no other chunks, so the same picture always gives the same bytes. Width and height must
// not be 0. Returns false with libpng's message on failure.
bool WritePng(std::FILE* file, const IndexedPicture& picture, std::string* error);

}  // namespace vurovi::vkt
