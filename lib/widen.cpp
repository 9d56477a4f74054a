// libvurovi: packed 4-bit rows widened to one byte a pixel (INDEX8) or to colours (RGB8,
// RGBA8) through a table of the pixel pairs of a byte, with vector loops where the processor
// has them. Built with VUROVI_PORTABLE_WIDEN defined, only the table loops remain: a test
// build compares them with the vector ones, which are all a processor with SSSE3 ever runs.
#include <cstring>

#if defined(__SSE2__) && !defined(VUROVI_PORTABLE_WIDEN)
#include <emmintrin.h>
#define VUROVI_HAVE_SSE2_WIDEN 1
#else
#define VUROVI_HAVE_SSE2_WIDEN 0
#endif
#if VUROVI_HAVE_SSE2_WIDEN && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define VUROVI_HAVE_SSSE3_WIDEN 1
#else
#define VUROVI_HAVE_SSSE3_WIDEN 0
#endif

#include "lib/library.h"

namespace vurovi {

void BuildPairTable(const vurovi_info& info, vurovi_layout layout, PairTable* table) {
    const size_t n = BytesPerPixel(layout);
    table->pixelBytes = n;
#if VUROVI_HAVE_SSSE3_WIDEN
    table->ssse3 = __builtin_cpu_supports("ssse3");
#else
    table->ssse3 = false;
#endif
    for (int index = 0; index < 16; ++index) {
        uint8_t* pixel = table->single[index];
        if (layout == VUROVI_LAYOUT_INDEX8) {
            pixel[0] = static_cast<uint8_t>(index);
        } else {
            std::memcpy(pixel, info.palette_rgb[index], 3);
            pixel[3] = 0xFF;
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        std::memcpy(table->bytes[byte], table->single[byte >> 4], n);
        std::memcpy(table->bytes[byte] + n, table->single[byte & 0x0F], n);
    }
}

namespace {

// Widening goes from the last pixel of a row back, because the packed row may lie at the very
// start of its output row: each step reads its packed bytes before it stores, and stores only
// at or after them, where no byte still to be read lies.

// Pairs [from, to) of a packed row through the table, last first.
template <size_t N>
void WidenPairs(const uint8_t* packed, uint8_t* out, uint32_t from, uint32_t to,
                const PairTable& table) {
    while (to > from) {
        --to;
        const uint8_t byte = packed[to];
        std::memcpy(out + 2 * N * to, table.bytes[byte], 2 * N);
    }
}

// The end of a row that whole steps of a vector loop do not cover: the last pixel of an odd
// width, then pairs [from, width / 2), through the table.
template <size_t N>
void WidenEnd(const uint8_t* packed, uint8_t* out, uint32_t width, uint32_t from,
              const PairTable& table) {
    const uint32_t pairs = width / 2;
    if (width % 2 != 0) std::memcpy(out + N * (width - 1), table.single[packed[pairs] >> 4], N);
    WidenPairs<N>(packed, out, from, pairs, table);
}

// A packed row as `width` pixels of N bytes at `out`.
template <size_t N>
void WidenRow(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table) {
    WidenEnd<N>(packed, out, width, 0, table);
}

#if VUROVI_HAVE_SSE2_WIDEN
// One byte a pixel: 16 packed bytes split into their nibbles make 32 indexes.
void WidenIndex8Sse2(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 16;
    WidenEnd<1>(packed, out, width, 16 * chunks, table);
    const __m128i low = _mm_set1_epi8(0x0F);
    for (uint32_t c = chunks; c-- > 0;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 16 * c));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low);
        const __m128i second = _mm_and_si128(v, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * c + 16),
                         _mm_unpackhi_epi8(high, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * c), _mm_unpacklo_epi8(high, second));
    }
}
#endif

#if VUROVI_HAVE_SSSE3_WIDEN
// RGB and RGBA, 16 pixels a step: 8 packed bytes make 16 indexes, and a byte shuffle looks
// each channel up in a 16-entry table at once. SSSE3 is asked of the processor at run time.
struct ChannelTables {
    __m128i red, green, blue;
};

__attribute__((target("ssse3"))) ChannelTables LoadChannelTables(const PairTable& table) {
    alignas(16) uint8_t channels[3][16];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) channels[c][i] = table.single[i][c];
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(channels[0])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(channels[1])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(channels[2]))};
}

// The 16 pixels of 8 packed bytes as four registers of four RGBA pixels, alpha 255. Inlined
// into the loops, so the four stay in registers.
inline __attribute__((target("ssse3"), always_inline)) void SixteenRgba(const uint8_t* packed,
                                                                        const ChannelTables& t,
                                                                        __m128i quads[4]) {
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed));
    const __m128i indexes =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(v, low));
    const __m128i r = _mm_shuffle_epi8(t.red, indexes);
    const __m128i g = _mm_shuffle_epi8(t.green, indexes);
    const __m128i b = _mm_shuffle_epi8(t.blue, indexes);
    const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
    const __m128i baLow = _mm_unpacklo_epi8(b, opaque), baHigh = _mm_unpackhi_epi8(b, opaque);
    quads[0] = _mm_unpacklo_epi16(rgLow, baLow);
    quads[1] = _mm_unpackhi_epi16(rgLow, baLow);
    quads[2] = _mm_unpacklo_epi16(rgHigh, baHigh);
    quads[3] = _mm_unpackhi_epi16(rgHigh, baHigh);
}

__attribute__((target("ssse3"))) void WidenRgbaSsse3(const uint8_t* packed, uint8_t* out,
                                                     uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<4>(packed, out, width, 8 * chunks, table);
    const ChannelTables tables = LoadChannelTables(table);
    for (uint32_t c = chunks; c-- > 0;) {
        __m128i quads[4];
        SixteenRgba(packed + 8 * c, tables, quads);
        for (int q = 3; q >= 0; --q) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64 * c + 16 * q), quads[q]);
        }
    }
}

// RGB: the RGBA pixels with their alpha bytes squeezed out, 48 bytes in three stores.
__attribute__((target("ssse3"))) void WidenRgbSsse3(const uint8_t* packed, uint8_t* out,
                                                    uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<3>(packed, out, width, 8 * chunks, table);
    const ChannelTables tables = LoadChannelTables(table);
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (uint32_t c = chunks; c-- > 0;) {
        __m128i q[4];
        SixteenRgba(packed + 8 * c, tables, q);
        for (__m128i& quad : q) quad = _mm_shuffle_epi8(quad, squeeze);  // 12 bytes each
        uint8_t* at = out + 48 * c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32),
                         _mm_or_si128(_mm_srli_si128(q[2], 8), _mm_slli_si128(q[3], 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16),
                         _mm_or_si128(_mm_srli_si128(q[1], 4), _mm_slli_si128(q[2], 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_or_si128(q[0], _mm_slli_si128(q[1], 12)));
    }
}
#endif

}  // namespace

void Widen(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table) {
    switch (table.pixelBytes) {
        case 1:
#if VUROVI_HAVE_SSE2_WIDEN
            WidenIndex8Sse2(packed, out, width, table);
#else
            WidenRow<1>(packed, out, width, table);
#endif
            break;
        case 3:
#if VUROVI_HAVE_SSSE3_WIDEN
            if (table.ssse3) {
                WidenRgbSsse3(packed, out, width, table);
                break;
            }
#endif
            WidenRow<3>(packed, out, width, table);
            break;
        default:
#if VUROVI_HAVE_SSSE3_WIDEN
            if (table.ssse3) {
                WidenRgbaSsse3(packed, out, width, table);
                break;
            }
#endif
            WidenRow<4>(packed, out, width, table);
            break;
    }
}

}  // namespace vurovi
