// libvurovi: packed 4-bit rows widened to one byte a pixel (INDEX8) or to colours (RGB8,
// RGBA8) through a table of the pixel pairs of a byte, with vector loops where the processor
// has them: SSSE3, AVX2 and AVX-512 VBMI, the widest the processor has. Built with
// VUROVI_PORTABLE_WIDEN defined, only the table loops remain, for a test build of the library;
// tests/lib/widen_test.cpp runs every loop the processor has against them.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VUROVI_PORTABLE_WIDEN)
#include <emmintrin.h>
#define VUROVI_HAVE_SSE2_WIDEN 1
#else
#define VUROVI_HAVE_SSE2_WIDEN 0
#endif
#if VUROVI_HAVE_SSE2_WIDEN && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#include <tmmintrin.h>
#define VUROVI_HAVE_SSSE3_WIDEN 1
#else
#define VUROVI_HAVE_SSSE3_WIDEN 0
#endif
// AVX2 steps 32 pixels at a time where the processor has it (asked at run time, as SSSE3 is).
// Not on Windows, where GCC cannot keep 32-byte vectors it spills to the stack aligned.
// VUROVI_WIDEN_128 leaves them out, for a benchmark with the vectors WebAssembly has.
#if VUROVI_HAVE_SSSE3_WIDEN && !defined(_WIN32) && !defined(VUROVI_WIDEN_128)
#define VUROVI_HAVE_AVX2_WIDEN 1
#else
#define VUROVI_HAVE_AVX2_WIDEN 0
#endif

#if defined(__wasm_simd128__) && !defined(VUROVI_PORTABLE_WIDEN)
#include <wasm_simd128.h>
#define VUROVI_HAVE_WASM_SIMD_WIDEN 1
#else
#define VUROVI_HAVE_WASM_SIMD_WIDEN 0
#endif

#include "lib/library.h"

namespace vurovi {

void BuildPairTable(const vurovi_info& info, vurovi_layout layout, PairTable* table) {
    const size_t n = BytesPerPixel(layout);
    table->pixelBytes = n;
    table->stream = false;
#if VUROVI_HAVE_SSSE3_WIDEN
    table->ssse3 = __builtin_cpu_supports("ssse3");
#else
    table->ssse3 = false;
#endif
#if VUROVI_HAVE_AVX2_WIDEN
    table->avx2 = table->ssse3 && __builtin_cpu_supports("avx2");
    table->vbmi =
        table->avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#else
    table->avx2 = false;
    table->vbmi = false;
#endif
    for (int index = 0; index < 16; ++index) {
        uint8_t* pixel = table->single[index];
        if (layout == VUROVI_LAYOUT_INDEX8) {
            const uint8_t entry[4] = {static_cast<uint8_t>(index), 0, 0, 0};
            std::memcpy(pixel, entry, 4);
        } else {
            std::memcpy(pixel, info.palette_rgb[index], 3);
            pixel[3] = 0xFF;
        }
    }
    std::memset(table->rgb, 0, sizeof table->rgb);
    for (int index = 0; index < 16; ++index) {
        for (int c = 0; c < 3; ++c) {
            table->channels[c][index] = table->single[index][c];
            table->rgb[3 * index + c] = table->single[index][c];
        }
    }
    // Whole entries of 4 bytes, the second over the first's end: a copy of a length known to
    // the compiler is a move, one of n bytes a call (in WebAssembly, one out of the module).
    // The bytes past 2 n are never read.
    for (int byte = 0; byte < 256; ++byte) {
        std::memcpy(table->bytes[byte], table->single[byte >> 4], 4);
        std::memcpy(table->bytes[byte] + n, table->single[byte & 0x0F], 4);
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

#if VUROVI_HAVE_SSSE3_WIDEN || VUROVI_HAVE_WASM_SIMD_WIDEN
// Where each byte of the 48 RGB bytes of 16 pixels comes from: mask[k][c] picks, for the
// bytes of register k that are channel c, the pixel they belong to; the others read 0
// (a byte shuffle gives 0 for an index with its top bit set).
struct RgbMasks {
    alignas(16) int8_t mask[3][3][16];
};

constexpr RgbMasks MakeRgbMasks() {
    RgbMasks masks{};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j;
                masks.mask[k][c][j] = static_cast<int8_t>(byte % 3 == c ? byte / 3 : -128);
            }
        }
    }
    return masks;
}

constexpr RgbMasks kRgbMasks = MakeRgbMasks();
#endif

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

inline __attribute__((target("ssse3"), always_inline)) ChannelTables LoadChannelTables(
    const PairTable& table) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(table.channels[0])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.channels[1])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.channels[2]))};
}

// The 16 pixels of 8 packed bytes as their red, green and blue bytes. Inlined into the loops,
// which keep every register they use in registers: no array of them, which the compiler
// would keep on the stack.
struct Sixteen {
    __m128i red, green, blue;
};

inline __attribute__((target("ssse3"), always_inline)) Sixteen SixteenPixels(
    const uint8_t* packed, const ChannelTables& t) {
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed));
    const __m128i indexes =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(v, low));
    return {_mm_shuffle_epi8(t.red, indexes), _mm_shuffle_epi8(t.green, indexes),
            _mm_shuffle_epi8(t.blue, indexes)};
}

// Outputs larger than the caches are written with streaming stores where the rows are
// aligned for them: they go to memory without reading each line into the cache first.
template <bool Stream>
inline __attribute__((target("ssse3"), always_inline)) void Store(uint8_t* at, __m128i value) {
    if constexpr (Stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
}

template <bool Stream>
__attribute__((target("ssse3"))) void WidenRgbaSsse3(const uint8_t* packed, uint8_t* out,
                                                     uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<4>(packed, out, width, 8 * chunks, table);
    const ChannelTables tables = LoadChannelTables(table);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    for (uint32_t c = chunks; c-- > 0;) {
        const Sixteen p = SixteenPixels(packed + 8 * c, tables);
        const __m128i rgLow = _mm_unpacklo_epi8(p.red, p.green);
        const __m128i rgHigh = _mm_unpackhi_epi8(p.red, p.green);
        const __m128i baLow = _mm_unpacklo_epi8(p.blue, opaque);
        const __m128i baHigh = _mm_unpackhi_epi8(p.blue, opaque);
        uint8_t* at = out + 64 * c;
        Store<Stream>(at + 48, _mm_unpackhi_epi16(rgHigh, baHigh));
        Store<Stream>(at + 32, _mm_unpacklo_epi16(rgHigh, baHigh));
        Store<Stream>(at + 16, _mm_unpackhi_epi16(rgLow, baLow));
        Store<Stream>(at, _mm_unpacklo_epi16(rgLow, baLow));
    }
}

// One of the three registers of RGB bytes of 16 pixels.
inline __attribute__((target("ssse3"), always_inline)) __m128i RgbRegister(const Sixteen& p,
                                                                           int k) {
    const auto mask = [k](int c) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbMasks.mask[k][c]));
    };
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(p.red, mask(0)), _mm_shuffle_epi8(p.green, mask(1))),
        _mm_shuffle_epi8(p.blue, mask(2)));
}

// RGB: each of the three output registers gathers its bytes from the three channels, 48
// bytes in three stores.
template <bool Stream>
__attribute__((target("ssse3"))) void WidenRgbSsse3(const uint8_t* packed, uint8_t* out,
                                                    uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<3>(packed, out, width, 8 * chunks, table);
    const ChannelTables tables = LoadChannelTables(table);
    for (uint32_t c = chunks; c-- > 0;) {
        const Sixteen p = SixteenPixels(packed + 8 * c, tables);
        uint8_t* at = out + 48 * c;
        Store<Stream>(at + 32, RgbRegister(p, 2));
        Store<Stream>(at + 16, RgbRegister(p, 1));
        Store<Stream>(at, RgbRegister(p, 0));
    }
}
#endif

#if VUROVI_HAVE_AVX2_WIDEN
// RGB and RGBA, 32 pixels a step: 16 packed bytes make 32 indexes, the first 16 in the low
// half of the register and the next 16 in the high half, and each half goes through the same
// lookups and interleaving as the 16-pixel step. A half's output is stored where it belongs,
// so no shuffle crosses the halves after the indexes are made.
struct ChannelTables256 {
    __m256i red, green, blue;
};

inline __attribute__((target("avx2"), always_inline)) ChannelTables256 LoadChannelTables256(
    const PairTable& table) {
    const ChannelTables t = LoadChannelTables(table);
    return {_mm256_broadcastsi128_si256(t.red), _mm256_broadcastsi128_si256(t.green),
            _mm256_broadcastsi128_si256(t.blue)};
}

struct ThirtyTwo {
    __m256i red, green, blue;
};

// The 32 pixels of 16 packed bytes: each byte widened to 16 bits holds its two indexes, the
// first (high nibble) in its low byte and the second in its high byte, which is their order.
inline __attribute__((target("avx2"), always_inline)) ThirtyTwo ThirtyTwoPixels(
    const uint8_t* packed, const ChannelTables256& t) {
    const __m256i words =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed)));
    // The low nibble shifted to the top and back down to bits 8 to 11: no mask register.
    const __m256i indexes = _mm256_or_si256(_mm256_srli_epi16(words, 4),
                                            _mm256_srli_epi16(_mm256_slli_epi16(words, 12), 4));
    return {_mm256_shuffle_epi8(t.red, indexes), _mm256_shuffle_epi8(t.green, indexes),
            _mm256_shuffle_epi8(t.blue, indexes)};
}

// The two halves of a register at `low` and `high`, 16 bytes each.
template <bool Stream>
inline __attribute__((target("avx2"), always_inline)) void StoreHalves(uint8_t* low, uint8_t* high,
                                                                       __m256i value) {
    Store<Stream>(low, _mm256_castsi256_si128(value));
    Store<Stream>(high, _mm256_extracti128_si256(value, 1));
}

template <bool Stream>
__attribute__((target("avx2"))) void WidenRgbaAvx2(const uint8_t* packed, uint8_t* out,
                                                   uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 16;
    WidenEnd<4>(packed, out, width, 16 * chunks, table);
    const ChannelTables256 tables = LoadChannelTables256(table);
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (uint32_t c = chunks; c-- > 0;) {
        const ThirtyTwo p = ThirtyTwoPixels(packed + 16 * c, tables);
        const __m256i rgLow = _mm256_unpacklo_epi8(p.red, p.green);
        const __m256i rgHigh = _mm256_unpackhi_epi8(p.red, p.green);
        const __m256i baLow = _mm256_unpacklo_epi8(p.blue, opaque);
        const __m256i baHigh = _mm256_unpackhi_epi8(p.blue, opaque);
        uint8_t* at = out + 128 * c;
        StoreHalves<Stream>(at + 48, at + 112, _mm256_unpackhi_epi16(rgHigh, baHigh));
        StoreHalves<Stream>(at + 32, at + 96, _mm256_unpacklo_epi16(rgHigh, baHigh));
        StoreHalves<Stream>(at + 16, at + 80, _mm256_unpackhi_epi16(rgLow, baLow));
        StoreHalves<Stream>(at, at + 64, _mm256_unpacklo_epi16(rgLow, baLow));
    }
}

// The byte shuffle's masks of the 16-pixel step, repeated for both halves. Read from memory
// by the shuffles themselves: nine of them and the three colour tables would not all fit the
// sixteen registers with the pixels, and the compiler would copy some to the stack.
struct RgbMasks256 {
    alignas(32) int8_t mask[3][3][32];
};

constexpr RgbMasks256 MakeRgbMasks256() {
    RgbMasks256 masks{};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j < 32; ++j) masks.mask[k][c][j] = kRgbMasks.mask[k][c][j % 16];
        }
    }
    return masks;
}

constexpr RgbMasks256 kRgbMasks256 = MakeRgbMasks256();

inline __attribute__((target("avx2"), always_inline)) __m256i RgbMask256(int k, int c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kRgbMasks256.mask[k][c]));
}

inline __attribute__((target("avx2"), always_inline)) __m256i RgbRegister256(const ThirtyTwo& p,
                                                                             int k) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p.red, RgbMask256(k, 0)),
                                           _mm256_shuffle_epi8(p.green, RgbMask256(k, 1))),
                           _mm256_shuffle_epi8(p.blue, RgbMask256(k, 2)));
}

template <bool Stream>
__attribute__((target("avx2"))) void WidenRgbAvx2(const uint8_t* packed, uint8_t* out,
                                                  uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 16;
    WidenEnd<3>(packed, out, width, 16 * chunks, table);
    const ChannelTables256 tables = LoadChannelTables256(table);
    for (uint32_t c = chunks; c-- > 0;) {
        const ThirtyTwo p = ThirtyTwoPixels(packed + 16 * c, tables);
        uint8_t* at = out + 96 * c;
        StoreHalves<Stream>(at + 32, at + 80, RgbRegister256(p, 2));
        StoreHalves<Stream>(at + 16, at + 64, RgbRegister256(p, 1));
        StoreHalves<Stream>(at, at + 48, RgbRegister256(p, 0));
    }
}

// RGB, 64 pixels a step, where the processor has AVX-512 with byte permutes (VBMI): the 48
// bytes of the 16 colours' RGB fit one 64-byte register, which a byte permute looks any
// output byte up in. Each output register takes two permutes: one spreads three times the
// index of the pixel each byte belongs to, plus the byte's channel; one looks that up. RGB
// through byte shuffles within 16-byte lanes needs 13 per 32 pixels, more than RGBA's 12;
// this needs 7 per 64.
struct RgbSpread {
    alignas(64) uint8_t pixel[3][64];    // the pixel of each output byte, in a step of 64
    alignas(64) uint8_t channel[3][64];  // its channel
};

constexpr RgbSpread MakeRgbSpread() {
    RgbSpread spread{};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 64; ++j) {
            spread.pixel[k][j] = static_cast<uint8_t>((64 * k + j) / 3);
            spread.channel[k][j] = static_cast<uint8_t>((64 * k + j) % 3);
        }
    }
    return spread;
}

constexpr RgbSpread kRgbSpread = MakeRgbSpread();

#define VUROVI_VBMI_TARGET target("avx512f,avx512bw,avx512vbmi,avx2")

// GCC 12's byte permute starts from an undefined register, which it then warns of.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The pixels before the first whose RGB bytes start a 64-byte line, so that no store of the
// loop spans two lines: 3 * head is -misalignment modulo 64 (43 is 3's inverse there). An
// output at an odd address has no such pixel at a packed byte's start, and stores unaligned.
uint32_t AlignedRgbHead(const uint8_t* out, uint32_t width) {
    const uint32_t misalignment = reinterpret_cast<uintptr_t>(out) % 64;
    const uint32_t head = misalignment % 2 == 0 ? (64 - misalignment) * 43 % 64 : 0;
    return head < width ? head : width;
}

__attribute__((VUROVI_VBMI_TARGET)) void WidenRgbVbmi(const uint8_t* packed, uint8_t* out,
                                                      uint32_t width, const PairTable& table) {
    const uint32_t head = AlignedRgbHead(out, width);
    const uint32_t chunks = (width - head) / 64;
    const uint32_t tail = head + 64 * chunks;
    // Each part stores only after the packed bytes of the parts widened after it: the tail
    // first, the loop from its last step back, the head last.
    WidenRgbAvx2<false>(packed + tail / 2, out + 3 * size_t{tail}, width - tail, table);
    const __m512i colours = _mm512_loadu_si512(table.rgb);
    const __m512i low = _mm512_set1_epi16(0x0F);
    const __m512i pixel0 = _mm512_load_si512(kRgbSpread.pixel[0]);
    const __m512i pixel1 = _mm512_load_si512(kRgbSpread.pixel[1]);
    const __m512i pixel2 = _mm512_load_si512(kRgbSpread.pixel[2]);
    const __m512i channel0 = _mm512_load_si512(kRgbSpread.channel[0]);
    const __m512i channel1 = _mm512_load_si512(kRgbSpread.channel[1]);
    const __m512i channel2 = _mm512_load_si512(kRgbSpread.channel[2]);
    for (uint32_t c = chunks; c-- > 0;) {
        // 64 indexes in pixel order, as in ThirtyTwoPixels, then three times each.
        const uint32_t from = head + 64 * c;
        const __m512i words = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + from / 2)));
        const __m512i indexes = _mm512_or_si512(_mm512_srli_epi16(words, 4),
                                                _mm512_slli_epi16(_mm512_and_si512(words, low), 8));
        const __m512i triple = _mm512_add_epi8(_mm512_add_epi8(indexes, indexes), indexes);
        uint8_t* at = out + 3 * size_t{from};
        _mm512_storeu_si512(
            at + 128,
            _mm512_permutexvar_epi8(
                _mm512_add_epi8(_mm512_permutexvar_epi8(pixel2, triple), channel2), colours));
        _mm512_storeu_si512(
            at + 64,
            _mm512_permutexvar_epi8(
                _mm512_add_epi8(_mm512_permutexvar_epi8(pixel1, triple), channel1), colours));
        _mm512_storeu_si512(
            at, _mm512_permutexvar_epi8(
                    _mm512_add_epi8(_mm512_permutexvar_epi8(pixel0, triple), channel0), colours));
    }
    WidenRgbAvx2<false>(packed, out, head, table);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#if VUROVI_HAVE_WASM_SIMD_WIDEN
// The SSE2 and SSSE3 loops in WebAssembly's vectors, for the module built with SIMD: a
// swizzle looks 16 colours up as the byte shuffle does, and gives 0 for indexes of 16 and
// more, as the shuffle does for those with the top bit set.
void WidenIndex8WasmSimd(const uint8_t* packed, uint8_t* out, uint32_t width,
                         const PairTable& table) {
    const uint32_t chunks = width / 2 / 16;
    WidenEnd<1>(packed, out, width, 16 * chunks, table);
    const v128_t low = wasm_i8x16_splat(0x0F);
    for (uint32_t c = chunks; c-- > 0;) {
        const v128_t v = wasm_v128_load(packed + 16 * c);
        // A shift of bytes is a shift of 16-bit lanes and a mask in the engines: one mask,
        // kept in a register, does for both.
        const v128_t high = wasm_v128_and(wasm_u16x8_shr(v, 4), low);
        const v128_t second = wasm_v128_and(v, low);
        wasm_v128_store(out + 32 * c + 16,
                        wasm_i8x16_shuffle(high, second, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                           29, 14, 30, 15, 31));
        wasm_v128_store(out + 32 * c, wasm_i8x16_shuffle(high, second, 0, 16, 1, 17, 2, 18, 3, 19,
                                                         4, 20, 5, 21, 6, 22, 7, 23));
    }
}

struct WasmChannels {
    v128_t red, green, blue;
};

WasmChannels LoadWasmChannels(const PairTable& table) {
    return {wasm_v128_load(table.channels[0]), wasm_v128_load(table.channels[1]),
            wasm_v128_load(table.channels[2])};
}

// The red, green and blue bytes of 16 pixels of the colours `indexes`.
inline WasmChannels WasmLookUp(const WasmChannels& t, v128_t indexes) {
    return {wasm_i8x16_swizzle(t.red, indexes), wasm_i8x16_swizzle(t.green, indexes),
            wasm_i8x16_swizzle(t.blue, indexes)};
}

// The red, green and blue bytes of the 16 pixels of 8 packed bytes.
inline WasmChannels WasmSixteen(const uint8_t* packed, const WasmChannels& t) {
    const v128_t low = wasm_i8x16_splat(0x0F);
    const v128_t v = wasm_v128_load64_zero(packed);
    return WasmLookUp(
        t, wasm_i8x16_shuffle(wasm_v128_and(wasm_u16x8_shr(v, 4), low), wasm_v128_and(v, low), 0,
                              16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

// The 64 RGBA bytes of the 16 pixels whose channels are in `p`, at `at`.
inline void StoreWasmRgba(const WasmChannels& p, v128_t opaque, uint8_t* at) {
    const v128_t rgLow =
        wasm_i8x16_shuffle(p.red, p.green, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t rgHigh = wasm_i8x16_shuffle(p.red, p.green, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                             13, 29, 14, 30, 15, 31);
    const v128_t baLow =
        wasm_i8x16_shuffle(p.blue, opaque, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t baHigh = wasm_i8x16_shuffle(p.blue, opaque, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                             13, 29, 14, 30, 15, 31);
    wasm_v128_store(at + 48, wasm_i16x8_shuffle(rgHigh, baHigh, 4, 12, 5, 13, 6, 14, 7, 15));
    wasm_v128_store(at + 32, wasm_i16x8_shuffle(rgHigh, baHigh, 0, 8, 1, 9, 2, 10, 3, 11));
    wasm_v128_store(at + 16, wasm_i16x8_shuffle(rgLow, baLow, 4, 12, 5, 13, 6, 14, 7, 15));
    wasm_v128_store(at, wasm_i16x8_shuffle(rgLow, baLow, 0, 8, 1, 9, 2, 10, 3, 11));
}

// 32 pixels a step where it can (a loop step costs the engine a check of its own), then 16.
void WidenRgbaWasmSimd(const uint8_t* packed, uint8_t* out, uint32_t width,
                       const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<4>(packed, out, width, 8 * chunks, table);
    const WasmChannels tables = LoadWasmChannels(table);
    const v128_t opaque = wasm_i8x16_splat(static_cast<int8_t>(0xFF));
    const v128_t low = wasm_i8x16_splat(0x0F);
    uint32_t c = chunks;
    if (c % 2 != 0) {
        --c;
        StoreWasmRgba(WasmSixteen(packed + 8 * c, tables), opaque, out + 64 * c);
    }
    for (; c > 0;) {
        c -= 2;
        const v128_t v = wasm_v128_load(packed + 8 * c);
        const v128_t first = wasm_v128_and(wasm_u16x8_shr(v, 4), low);
        const v128_t second = wasm_v128_and(v, low);
        StoreWasmRgba(WasmLookUp(tables, wasm_i8x16_shuffle(first, second, 8, 24, 9, 25, 10, 26, 11,
                                                            27, 12, 28, 13, 29, 14, 30, 15, 31)),
                      opaque, out + 64 * c + 64);
        StoreWasmRgba(WasmLookUp(tables, wasm_i8x16_shuffle(first, second, 0, 16, 1, 17, 2, 18, 3,
                                                            19, 4, 20, 5, 21, 6, 22, 7, 23)),
                      opaque, out + 64 * c);
    }
}

// RGB: each output register's bytes picked from the three channels, as the SSSE3 loop does.
inline v128_t WasmRgbRegister(const WasmChannels& p, const uint8_t* red, const uint8_t* green,
                              const uint8_t* blue) {
    return wasm_v128_or(wasm_v128_or(wasm_i8x16_swizzle(p.red, wasm_v128_load(red)),
                                     wasm_i8x16_swizzle(p.green, wasm_v128_load(green))),
                        wasm_i8x16_swizzle(p.blue, wasm_v128_load(blue)));
}

void WidenRgbWasmSimd(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table) {
    const uint32_t chunks = width / 2 / 8;
    WidenEnd<3>(packed, out, width, 8 * chunks, table);
    const WasmChannels tables = LoadWasmChannels(table);
    const auto& m = kRgbMasks.mask;
    const auto bytes = [](const int8_t* mask) { return reinterpret_cast<const uint8_t*>(mask); };
    for (uint32_t c = chunks; c-- > 0;) {
        const WasmChannels p = WasmSixteen(packed + 8 * c, tables);
        uint8_t* at = out + 48 * c;
        wasm_v128_store(at + 32,
                        WasmRgbRegister(p, bytes(m[2][0]), bytes(m[2][1]), bytes(m[2][2])));
        wasm_v128_store(at + 16,
                        WasmRgbRegister(p, bytes(m[1][0]), bytes(m[1][1]), bytes(m[1][2])));
        wasm_v128_store(at, WasmRgbRegister(p, bytes(m[0][0]), bytes(m[0][1]), bytes(m[0][2])));
    }
}
#endif

#if VUROVI_HAVE_SSSE3_WIDEN
// Streaming stores take 16-byte aligned addresses; the vector loops store at multiples of 16
// from the row's start.
bool Streams(const PairTable& table, const uint8_t* out) {
    return table.stream && reinterpret_cast<uintptr_t>(out) % 16 == 0;
}
#endif

}  // namespace

void FinishWidening(const PairTable& table) {
#if VUROVI_HAVE_SSE2_WIDEN
    // Streaming stores are not ordered with other stores: the fence orders them before what
    // the caller does next, such as handing the pixels to another thread.
    if (table.stream) _mm_sfence();
#else
    (void)table;
#endif
}

void Widen(const uint8_t* packed, uint8_t* out, uint32_t width, const PairTable& table) {
    switch (table.pixelBytes) {
        case 1:
#if VUROVI_HAVE_SSE2_WIDEN
            WidenIndex8Sse2(packed, out, width, table);
#elif VUROVI_HAVE_WASM_SIMD_WIDEN
            WidenIndex8WasmSimd(packed, out, width, table);
#else
            WidenRow<1>(packed, out, width, table);
#endif
            break;
        case 3:
#if VUROVI_HAVE_SSSE3_WIDEN
#if VUROVI_HAVE_AVX2_WIDEN
            // Outputs larger than the caches are bound by the memory, which the 32-byte
            // streaming loop keeps up with; the 64-byte one is for outputs in the caches.
            if (table.vbmi && !Streams(table, out)) {
                WidenRgbVbmi(packed, out, width, table);
                break;
            }
            if (table.avx2) {
                if (Streams(table, out)) {
                    WidenRgbAvx2<true>(packed, out, width, table);
                } else {
                    WidenRgbAvx2<false>(packed, out, width, table);
                }
                break;
            }
#endif
            if (table.ssse3) {
                if (Streams(table, out)) {
                    WidenRgbSsse3<true>(packed, out, width, table);
                } else {
                    WidenRgbSsse3<false>(packed, out, width, table);
                }
                break;
            }
#endif
#if VUROVI_HAVE_WASM_SIMD_WIDEN
            WidenRgbWasmSimd(packed, out, width, table);
#else
            WidenRow<3>(packed, out, width, table);
#endif
            break;
        default:
#if VUROVI_HAVE_SSSE3_WIDEN
#if VUROVI_HAVE_AVX2_WIDEN
            if (table.avx2) {
                if (Streams(table, out)) {
                    WidenRgbaAvx2<true>(packed, out, width, table);
                } else {
                    WidenRgbaAvx2<false>(packed, out, width, table);
                }
                break;
            }
#endif
            if (table.ssse3) {
                if (Streams(table, out)) {
                    WidenRgbaSsse3<true>(packed, out, width, table);
                } else {
                    WidenRgbaSsse3<false>(packed, out, width, table);
                }
                break;
            }
#endif
#if VUROVI_HAVE_WASM_SIMD_WIDEN
            WidenRgbaWasmSimd(packed, out, width, table);
#else
            WidenRow<4>(packed, out, width, table);
#endif
            break;
    }
}

}  // namespace vurovi
