// Fuzz target: the public C API on an input of exactly its length. Every layout is decoded
// with a stride the input picks (often odd, often wider than a row); each top-down layout
// must agree pixel for pixel with the 4-bit rows, and no byte between a row's end and the
// stride may be touched. The row reader, in bands the input picks, must give the same rows;
// the scaled decode must give the box filter of the whole RGBA decode.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Reads every row in bands of `band` rows into a buffer that ends where the band's last row
// does, and checks each row against the whole decode (DIB4 rows come top first).
void CheckRowReader(const uint8_t* data, size_t size, const vurovi_info& info, vurovi_layout layout,
                    const Decoded& whole, uint32_t band) {
    size_t memorySize = 0;
    FUZZ_CHECK(vurovi_row_reader_size(info.width, &memorySize) == VUROVI_OK);
    std::unique_ptr<uint8_t[]> memory(new uint8_t[memorySize]);
    vurovi_row_reader* reader = nullptr;
    FUZZ_CHECK(vurovi_row_reader_begin(data, size, memory.get(), memorySize, &reader) == VUROVI_OK);
    size_t minimum = 0;
    FUZZ_CHECK(vurovi_min_stride(info.width, layout, &minimum) == VUROVI_OK);
    const size_t stride = whole.stride;
    for (uint32_t done = 0;;) {
        const uint32_t rows = std::min(band, info.height - done);
        const size_t needed = rows == 0 ? 0 : stride * (rows - 1) + minimum;
        std::vector<uint8_t> out(needed + 1, kCanary);
        uint32_t got = 0;
        FUZZ_CHECK(vurovi_row_reader_read(reader, layout, out.data(), needed, stride, band, &got) ==
                   VUROVI_OK);
        FUZZ_CHECK(got == rows);
        FUZZ_CHECK(out[needed] == kCanary);
        if (rows == 0) return;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint32_t row =
                layout == VUROVI_LAYOUT_DIB4 ? info.height - 1 - done - y : done + y;
            FUZZ_CHECK(minimum == 0 ||
                       std::memcmp(out.data() + stride * y, whole.bytes.data() + stride * row,
                                   minimum) == 0);
            for (size_t x = minimum; y + 1 < rows && x < stride; ++x) {
                FUZZ_CHECK(out[stride * y + x] == kCanary);
            }
        }
        done += rows;
    }
}

// The box filter of the whole RGBA decode at one output pixel, channel c.
uint8_t BoxMean(const Decoded& rgba, const vurovi_info& info, uint32_t sw, uint32_t sh, uint32_t ox,
                uint32_t oy, int c) {
    const uint32_t x0 = uint32_t(uint64_t{ox} * info.width / sw);
    const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t{ox + 1} * info.width / sw));
    const uint32_t y0 = uint32_t(uint64_t{oy} * info.height / sh);
    const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t{oy + 1} * info.height / sh));
    uint64_t sum = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) sum += rgba.bytes[y * rgba.stride + 4 * x + c];
    }
    const uint64_t count = uint64_t{x1 - x0} * (y1 - y0);
    return static_cast<uint8_t>((2 * sum + count) / (2 * count));
}

// The scaled decode at a size the input picks, with work memory of exactly its size; checked
// against the box filter when the whole decode is there (null for large pictures, whose
// scaled decode must still cost only what the input holds).
void CheckScaled(const uint8_t* data, size_t size, const vurovi_info& info, uint32_t sw,
                 uint32_t sh, const Decoded* rgba) {
    size_t workSize = 0;
    FUZZ_CHECK(vurovi_scaled_work_size(info.width, sw, &workSize) == VUROVI_OK);
    std::unique_ptr<uint8_t[]> work(new uint8_t[workSize]);
    for (vurovi_layout layout : {VUROVI_LAYOUT_RGB8, VUROVI_LAYOUT_RGBA8}) {
        const size_t n = layout == VUROVI_LAYOUT_RGB8 ? 3 : 4;
        std::vector<uint8_t> out(n * sw * sh, kCanary);
        const vurovi_error error =
            vurovi_decode_scaled(data, size, layout, sw, sh, out.data(), out.size(), 0, work.get(),
                                 workSize, nullptr, nullptr);
        if (info.width == 0 || info.height == 0) {
            FUZZ_CHECK(error == VUROVI_ERROR_ARGUMENT);
            return;
        }
        FUZZ_CHECK(error == VUROVI_OK);
        for (uint32_t oy = 0; rgba != nullptr && oy < sh; ++oy) {
            for (uint32_t ox = 0; ox < sw; ++ox) {
                const uint8_t* pixel = out.data() + n * (size_t{oy} * sw + ox);
                for (int c = 0; c < 3; ++c) {
                    FUZZ_CHECK(pixel[c] == BoxMean(*rgba, info, sw, sh, ox, oy, c));
                }
                if (n == 4) FUZZ_CHECK(pixel[3] == 0xFF);
            }
        }
    }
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

    // The last bytes pick the extra stride bytes of the layouts, the reader's band and the
    // scaled size.
    const uint8_t last = size >= 1 ? data[size - 1] : 0;
    const uint8_t pick = size >= 3 ? data[size - 3] : 0;
    const size_t extra = size >= 2 ? data[size - 2] % 7 : 0;
    const uint32_t band = pick % 8 == 0 ? 0xFFFFFFFF : pick % 8;
    const uint32_t scaledWidth = 1 + (pick >> 3) % 24 + (last % 3 == 0 ? info.width % 40 : 0);
    const uint32_t scaledHeight = 1 + last % 24;
    const Decoded dib = DecodeAs(data, size, info, VUROVI_LAYOUT_DIB4, extra);
    if (dib.error != VUROVI_OK) {
        CheckScaled(data, size, info, scaledWidth, scaledHeight, nullptr);
        return 0;
    }
    CheckRowReader(data, size, info, VUROVI_LAYOUT_DIB4, dib, band);
    const vurovi_layout layouts[] = {VUROVI_LAYOUT_INDEX8, VUROVI_LAYOUT_RGB8, VUROVI_LAYOUT_RGBA8};
    for (vurovi_layout layout : layouts) {
        const Decoded d = DecodeAs(data, size, info, layout, (extra * 3 + last) % 11);
        if (d.error != VUROVI_OK) {
            if (layout == VUROVI_LAYOUT_RGBA8) {
                CheckScaled(data, size, info, scaledWidth, scaledHeight, nullptr);
            }
            continue;
        }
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
        CheckRowReader(data, size, info, layout, d, band);
        if (layout == VUROVI_LAYOUT_RGBA8) {
            // The reference sums every pixel of every box: small pictures only.
            const bool small = uint64_t{info.width} * info.height <= 4096;
            CheckScaled(data, size, info, scaledWidth, scaledHeight, small ? &d : nullptr);
        }
    }
    return 0;
}
