// Fuzz target: the public C API on an input of exactly its length. Every layout is decoded
// with a stride the input picks (often odd, often wider than a row); each top-down layout
// must agree pixel for pixel with the 4-bit rows, and no byte between a row's end and the
// stride may be touched.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/invariants.h"
#include "vurovi/vurovi.h"

namespace {

// The largest output decoded: larger pictures still have their info read and their sizes
// checked, but decoding them would only slow the fuzzer down.
constexpr size_t kOutputLimit = 1u << 20;
constexpr uint8_t kCanary = 0xA5;

struct Decoded {
    std::vector<uint8_t> bytes;
    size_t stride;
    vurovi_error error;
};

Decoded DecodeAs(const uint8_t* data, size_t size, const vurovi_info& info, vurovi_layout layout,
                 size_t extra) {
    Decoded d{{}, 0, VUROVI_OK};
    size_t minimum = 0;
    FUZZ_CHECK(vurovi_min_stride(info.width, layout, &minimum) == VUROVI_OK);
    d.stride = minimum + extra;
    size_t bytes = 0;
    d.error = vurovi_decoded_size(info.width, info.height, layout, d.stride, &bytes);
    if (d.error != VUROVI_OK || bytes > kOutputLimit) {
        d.error = VUROVI_ERROR_TOO_LARGE;
        return d;
    }
    d.bytes.assign(bytes, kCanary);
    // The last row need not be padded; one byte less is refused before anything is written.
    const size_t needed = info.height == 0 ? 0 : bytes - extra;
    if (needed > 0) {
        FUZZ_CHECK(vurovi_decode(data, size, layout, d.bytes.data(), needed - 1, d.stride, nullptr,
                                 nullptr) == VUROVI_ERROR_BUFFER_TOO_SMALL);
    }
    d.error = vurovi_decode(data, size, layout, d.bytes.data(), needed, d.stride, nullptr, nullptr);
    FUZZ_CHECK(d.error == VUROVI_OK);
    for (uint32_t y = 0; y < info.height; ++y) {
        for (size_t x = minimum; x < d.stride; ++x)
            FUZZ_CHECK(d.bytes[y * d.stride + x] == kCanary);
    }
    return d;
}

uint8_t Dib4Index(const Decoded& dib, const vurovi_info& info, uint32_t x, uint32_t y) {
    const uint8_t byte = dib.bytes[(info.height - 1 - y) * dib.stride + x / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vurovi_info info;
    const vurovi_error error = vurovi_get_info(data, size, &info);
    FUZZ_CHECK(vurovi_probe(data, size) ==
               (error != VUROVI_ERROR_TOO_SHORT && error != VUROVI_ERROR_NOT_TITLE_IMAGE));
    if (error != VUROVI_OK) return 0;
    FUZZ_CHECK(info.image_length <= size);
    FUZZ_CHECK(info.complete_rows <= info.height);
    FUZZ_CHECK(info.comment == nullptr ||
               (info.comment >= data && info.comment + info.comment_length <= data + size));

    // The last two bytes pick the extra stride bytes of the layouts.
    const size_t extra = size >= 2 ? data[size - 2] % 7 : 0;
    const Decoded dib = DecodeAs(data, size, info, VUROVI_LAYOUT_DIB4, extra);
    if (dib.error != VUROVI_OK) return 0;
    const vurovi_layout layouts[] = {VUROVI_LAYOUT_INDEX8, VUROVI_LAYOUT_RGB8, VUROVI_LAYOUT_RGBA8};
    for (vurovi_layout layout : layouts) {
        const Decoded d = DecodeAs(data, size, info, layout, (extra * 3 + data[size - 1]) % 11);
        if (d.error != VUROVI_OK) continue;
        for (uint32_t y = 0; y < info.height; ++y) {
            for (uint32_t x = 0; x < info.width; ++x) {
                const uint8_t index = Dib4Index(dib, info, x, y);
                const uint8_t* pixel = d.bytes.data() + y * d.stride;
                if (layout == VUROVI_LAYOUT_INDEX8) {
                    FUZZ_CHECK(pixel[x] == index);
                } else {
                    const size_t n = layout == VUROVI_LAYOUT_RGB8 ? 3 : 4;
                    FUZZ_CHECK(std::memcmp(pixel + n * x, info.palette_rgb[index], 3) == 0);
                    if (n == 4) FUZZ_CHECK(pixel[4 * x + 3] == 0xFF);
                }
            }
        }
    }
    return 0;
}
