#include "codec/row_decoder.h"

#include <cstring>

#if VUROVI_HAVE_SSE2_ROW_DECODER
#include <emmintrin.h>
#if defined(__GNUC__)
// The row walk takes SSSE3's byte shuffle where the processor has it (asked at run time).
#include <tmmintrin.h>
#define VUROVI_HAVE_SSSE3_ROW_WALK 1
#endif
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <type_traits>
#define VUROVI_HAVE_WASM_SIMD_ROW_DECODER 1
#endif
#ifndef VUROVI_HAVE_WASM_SIMD_ROW_DECODER
#define VUROVI_HAVE_WASM_SIMD_ROW_DECODER 0
#endif
#ifndef VUROVI_HAVE_SSSE3_ROW_WALK
#define VUROVI_HAVE_SSSE3_ROW_WALK 0
#endif
// The row walk counts the op bytes of wide rows in vectors.
#define VUROVI_HAVE_COUNTED_ROW_WALK \
    (VUROVI_HAVE_SSE2_ROW_DECODER || VUROVI_HAVE_WASM_SIMD_ROW_DECODER)

// Blocks are decoded as 32-bit words built in memory order (pixel 0 in the high nibble of the
// first byte); the masks and the vector permutation below assume a little-endian target.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the row decoder assumes a little-endian target"
#endif

namespace vurovi {

namespace {

constexpr int kBlockPixels = 8;
// 8 pixels of 4 bits: one block of a row, and one plane group unpacked, is a 32-bit word.
constexpr size_t kBlockBytes = 4;
constexpr int kMaxPlanes = 4;

// The blocks of a row: 8 pixels each, the last one part-filled when the width is not a
// multiple of 8.
size_t RowBlocks(const TitleHeader& header) {
    return (static_cast<size_t>(header.width) + kBlockPixels - 1) / kBlockPixels;
}

uint8_t ByteAt(const uint8_t* image, size_t available, size_t position) {
    return position < available ? image[position] : 0;
}

uint8_t* RowBytes(int y, PixelSurface* surface) {
    return surface->bits + surface->stride * static_cast<size_t>(surface->height - 1 - y);
}

uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void StoreWord(uint8_t* p, uint32_t word) {
    std::memcpy(p, &word, sizeof word);
}

size_t Min(size_t a, size_t b) {
    return a < b ? a : b;
}

#if defined(__GNUC__)
// For the small helpers of the hot loops, which the compiler would otherwise leave as calls
// where a template uses them several times.
#define VUROVI_INLINE inline __attribute__((always_inline))
#else
#define VUROVI_INLINE inline
#endif

// kSpread.word[v]: the 8 bits of a plane byte v placed at bit 0 of the 8 pixel nibbles of a
// block word (bit 7 of v is pixel 0, the high nibble of the first byte). Plane j contributes
// its spread byte shifted left by j; the shift never leaves the nibble.
struct SpreadTable {
    uint32_t word[256];
};

constexpr SpreadTable MakeSpreadTable() {
    SpreadTable table{};
    for (int v = 0; v < 256; ++v) {
        uint32_t word = 0;
        for (int i = 0; i < kBlockPixels; ++i) {
            if ((v >> (7 - i)) & 1) word |= 1u << (8 * (i / 2) + (i % 2 == 0 ? 4 : 0));
        }
        table.word[v] = word;
    }
    return table;
}

constexpr SpreadTable kSpread = MakeSpreadTable();

// The block word of the N-byte plane group at `group`.
template <int N>
VUROVI_INLINE uint32_t UnpackGroupWord(const uint8_t* group) {
    uint32_t word = 0;
    for (int plane = 0; plane < N; ++plane) word |= kSpread.word[group[plane]] << plane;
    return word;
}

// Keeps the first n (1 to 7) pixels of a block word, so the padding past the width stays 0.
constexpr uint32_t PartialBlockMask(int n) {
    uint32_t mask = 0;
    for (int i = 0; i < n; ++i) mask |= 0xFu << (8 * (i / 2) + (i % 2 == 0 ? 4 : 0));
    return mask;
}

// How plane groups become block words: UnpackEight reads exactly 8 * N bytes at `groups` and
// writes eight block words, 32 bytes, at `out`.
struct PortableGroups {
    template <int N>
    static void UnpackEight(const uint8_t* groups, uint8_t* out) {
        for (int g = 0; g < 8; ++g) {
            StoreWord(out + kBlockBytes * g, UnpackGroupWord<N>(groups + N * g));
        }
    }
};

#if VUROVI_HAVE_SSE2_ROW_DECODER
// Eight groups as 4-byte lanes, four in each of two registers. A lane holds bit b of plane j
// at bit 8j + b; the block word wants it at bit 8(3 - b/2) + 4(b mod 2) + j. Numbering the
// bits of both registers with "which register" as the top bit of the number, that is a fixed
// permutation of the number's bits (two of them inverted). Interleaving the registers' 16-bit
// halves rotates the register bit through the upper bits, one shuffle per register; a merge
// exchanges the register bit with one lower bit, six instructions for both registers. Three
// interleaves, four merges and one more interleave make the permutation.

// Exchanges the bits of `high` Shift places above Mask with the bits of `low` under Mask.
template <int Shift, uint32_t Mask>
VUROVI_INLINE void Merge(__m128i* high, __m128i* low) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(Mask));
    const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(*high, Shift), *low), mask);
    *low = _mm_xor_si128(*low, t);
    *high = _mm_xor_si128(*high, _mm_slli_epi32(t, Shift));
}

VUROVI_INLINE void InterleaveHalves(__m128i* a, __m128i* b) {
    const __m128i low = _mm_unpacklo_epi16(*a, *b);
    *b = _mm_unpackhi_epi16(*a, *b);
    *a = low;
}

VUROVI_INLINE void GroupsToBlocks(__m128i* a, __m128i* b) {
    InterleaveHalves(a, b);
    InterleaveHalves(a, b);
    InterleaveHalves(a, b);
    Merge<2, 0x33333333>(a, b);
    Merge<8, 0x00FF00FF>(b, a);
    Merge<1, 0x55555555>(b, a);
    Merge<4, 0x0F0F0F0F>(b, a);
    InterleaveHalves(a, b);
}

struct Sse2Groups {
    template <int N>
    static VUROVI_INLINE void UnpackEight(const uint8_t* groups, uint8_t* out) {
        const __m128i zero = _mm_setzero_si128();
        __m128i a, b;
        if constexpr (N == 4) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups));
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups + 16));
        } else if constexpr (N == 2) {
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups));
            a = _mm_unpacklo_epi16(pairs, zero);
            b = _mm_unpackhi_epi16(pairs, zero);
        } else if constexpr (N == 1) {
            const __m128i bytes =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(groups)), zero);
            a = _mm_unpacklo_epi16(bytes, zero);
            b = _mm_unpackhi_epi16(bytes, zero);
        } else {
            // 3-byte groups do not fall into lanes without byte shuffles; 0 planes are zeros.
            PortableGroups::UnpackEight<N>(groups, out);
            return;
        }
        GroupsToBlocks(&a, &b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
    }
};
#endif

// A pointer read as a value of its own. Callers have just stored a RowPlace's pointers with
// one 8-byte store each; a compiler that joins the two loads of them into one 16-byte load
// (GCC's straight-line vectorizer does) makes it wait for both stores to reach the cache, a
// stall on every row. The empty asm keeps each in a general register.
template <class T>
VUROVI_INLINE T* SeparateLoad(T* pointer) {
#if defined(__GNUC__)
    __asm__("" : "+r"(pointer));
#endif
    return pointer;
}

#if VUROVI_HAVE_WASM_SIMD_ROW_DECODER
// The same permutation as Sse2Groups in WebAssembly's 128-bit vectors, for the module built
// with SIMD; browsers without it get the module built without, and PortableGroups.
namespace wasm_simd {

template <int Shift, uint32_t Mask>
VUROVI_INLINE void Merge(v128_t* high, v128_t* low) {
    const v128_t mask = wasm_u32x4_splat(Mask);
    const v128_t t = wasm_v128_and(wasm_v128_xor(wasm_u32x4_shr(*high, Shift), *low), mask);
    *low = wasm_v128_xor(*low, t);
    *high = wasm_v128_xor(*high, wasm_i32x4_shl(t, Shift));
}

VUROVI_INLINE void InterleaveHalves(v128_t* a, v128_t* b) {
    const v128_t low = wasm_i16x8_shuffle(*a, *b, 0, 8, 1, 9, 2, 10, 3, 11);
    *b = wasm_i16x8_shuffle(*a, *b, 4, 12, 5, 13, 6, 14, 7, 15);
    *a = low;
}

VUROVI_INLINE void GroupsToBlocks(v128_t* a, v128_t* b) {
    InterleaveHalves(a, b);
    InterleaveHalves(a, b);
    InterleaveHalves(a, b);
    Merge<2, 0x33333333>(a, b);
    Merge<8, 0x00FF00FF>(b, a);
    Merge<1, 0x55555555>(b, a);
    Merge<4, 0x0F0F0F0F>(b, a);
    InterleaveHalves(a, b);
}

}  // namespace wasm_simd

struct WasmSimdGroups {
    template <int N>
    static VUROVI_INLINE void UnpackEight(const uint8_t* groups, uint8_t* out) {
        const v128_t zero = wasm_i32x4_splat(0);
        v128_t a, b;
        if constexpr (N == 4) {
            a = wasm_v128_load(groups);
            b = wasm_v128_load(groups + 16);
        } else if constexpr (N == 2) {
            const v128_t pairs = wasm_v128_load(groups);
            a = wasm_i16x8_shuffle(pairs, zero, 0, 8, 1, 9, 2, 10, 3, 11);
            b = wasm_i16x8_shuffle(pairs, zero, 4, 12, 5, 13, 6, 14, 7, 15);
        } else if constexpr (N == 1) {
            const v128_t bytes = wasm_u16x8_load8x8(groups);
            a = wasm_i16x8_shuffle(bytes, zero, 0, 8, 1, 9, 2, 10, 3, 11);
            b = wasm_i16x8_shuffle(bytes, zero, 4, 12, 5, 13, 6, 14, 7, 15);
        } else {
            PortableGroups::UnpackEight<N>(groups, out);
            return;
        }
        wasm_simd::GroupsToBlocks(&a, &b);
        wasm_v128_store(out, a);
        wasm_v128_store(out + 16, b);
    }
};
#endif

// The row being decoded and the rows its copies read; a source row that would lie above
// row 0 is null and reads as zeros.
struct RowTarget {
    uint8_t* row;
    size_t blocks;  // 8-pixel blocks; the last is partial when the width is not a multiple of 8
    int lastBlockPixels;
    const uint8_t* above;      // the row one up, or null on row 0
    const uint8_t* fourAbove;  // the row four up, or null on rows 0 to 3
};

VUROVI_INLINE void ClearPadding(const RowTarget& t) {
    if (t.lastBlockPixels == kBlockPixels) return;
    uint8_t* last = t.row + kBlockBytes * (t.blocks - 1);
    StoreWord(last, LoadWord(last) & PartialBlockMask(t.lastBlockPixels));
}

// Stream bytes of a row after its mode byte: `data` holds `have` bytes; everything after
// them reads as 0.
struct RowBytesIn {
    const uint8_t* data;
    size_t have;
};

// Unpacks `count` whole groups at `groups` into consecutive blocks at `out`.
template <int N, class Groups>
VUROVI_INLINE void UnpackGroups(const uint8_t* groups, size_t count, uint8_t* out) {
    size_t g = 0;
    for (; g + 8 <= count; g += 8) {
        Groups::template UnpackEight<N>(groups + N * g, out + kBlockBytes * g);
    }
    for (; g < count; ++g) StoreWord(out + kBlockBytes * g, UnpackGroupWord<N>(groups + N * g));
}

#if VUROVI_HAVE_WASM_SIMD_ROW_DECODER
// memory.copy and memory.fill are calls out of the module in the engines of today, which cost
// more than the copies of a few blocks themselves: whole vectors, then the blocks left.
VUROVI_INLINE void CopyBlockBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
    size_t i = 0;
#pragma clang loop unroll(disable)
    for (; i + 16 <= bytes; i += 16) wasm_v128_store(to + i, wasm_v128_load(from + i));
#pragma clang loop unroll(disable) vectorize(disable)
    for (; i < bytes; i += kBlockBytes) StoreWord(to + i, LoadWord(from + i));
}

VUROVI_INLINE void ClearBlockBytes(uint8_t* to, size_t bytes) {
    const v128_t zero = wasm_i32x4_splat(0);
    size_t i = 0;
#pragma clang loop unroll(disable)
    for (; i + 16 <= bytes; i += 16) wasm_v128_store(to + i, zero);
#pragma clang loop unroll(disable) vectorize(disable)
    for (; i < bytes; i += kBlockBytes) StoreWord(to + i, 0);
}
#else
VUROVI_INLINE void CopyBlockBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
    std::memcpy(to, from, bytes);
}

VUROVI_INLINE void ClearBlockBytes(uint8_t* to, size_t bytes) {
    std::memset(to, 0, bytes);
}
#endif

// Copies blocks [first, last) from a row above, or zeros where that row lies above row 0.
void CopyBlocks(const RowTarget& t, const uint8_t* source, size_t first, size_t last) {
    if (first == last) return;  // a row of width 0 has no bytes; its surface may have none
    const size_t offset = kBlockBytes * first;
    const size_t bytes = kBlockBytes * (last - first);
    if (source != nullptr) {
        CopyBlockBytes(t.row + offset, source + offset, bytes);
    } else {
        ClearBlockBytes(t.row + offset, bytes);
    }
}

template <int N, class Groups>
size_t DecodeLiteralRow(const RowBytesIn& in, const RowTarget& t) {
    const size_t complete = N == 0 ? t.blocks : Min(t.blocks, in.have / N);
    UnpackGroups<N, Groups>(in.data, complete, t.row);
    if (complete < t.blocks) {
        // The stream ends in this row: the cut group is completed with zeros, and the groups
        // after it are all zero.
        uint8_t cut[kMaxPlanes] = {};
        const size_t rest = in.have - N * complete;
        if (rest > 0) std::memcpy(cut, in.data + N * complete, rest);
        StoreWord(t.row + kBlockBytes * complete, UnpackGroupWord<N>(cut));
        std::memset(t.row + kBlockBytes * (complete + 1), 0,
                    kBlockBytes * (t.blocks - complete - 1));
    }
    ClearPadding(t);
    return N * t.blocks;
}

// The first position from `from` on, below `limit`, whose byte is not `value`; else `limit`.
// Compares 8 bytes at a time: a row of 4096 pixels has 128 op bytes.
size_t RunEnd(const uint8_t* bytes, size_t from, size_t limit, uint8_t value) {
    const uint64_t pattern = value * 0x0101010101010101ull;
    size_t i = from;
    for (; i + 8 <= limit; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, bytes + i, sizeof chunk);
        // On a little-endian target the byte at the lowest address is the lowest byte.
        if (chunk != pattern) return i + static_cast<size_t>(__builtin_ctzll(chunk ^ pattern)) / 8;
    }
    while (i < limit && bytes[i] == value) ++i;
    return i;
}

// The words the blocks of an op byte are taken from: each block's source is a base pointer
// chosen by its op plus an offset, so there is no branch, which a random mix of ops would
// mispredict half the time. The literal groups come from a window of eight unpacked ones in a
// small work buffer, which also holds the zeros that rows above row 0 read as. Byte offsets:
constexpr size_t kWorkLiterals = 0;
constexpr size_t kWorkZeros = 32;
constexpr size_t kWorkBytes = 48;
constexpr size_t kWindowGroups = 8;

// Per op byte value: each field's op, the offset of its word from the base its op chooses
// (the literal's place among the op byte's literals, or the field's place), and how many
// literal fields come before each field.
struct OpByteShape {
    uint8_t op[4];
    uint8_t offset[4];
    uint8_t literalsBefore[5];
};

struct OpByteShapes {
    OpByteShape shape[256];
};

constexpr OpByteShapes MakeOpByteShapes() {
    OpByteShapes shapes{};
    for (int ops = 0; ops < 256; ++ops) {
        OpByteShape& s = shapes.shape[ops];
        for (int f = 0; f < 4; ++f) {
            s.op[f] = static_cast<uint8_t>((ops >> (6 - 2 * f)) & 3);
            s.offset[f] = static_cast<uint8_t>(
                kBlockBytes * (s.op[f] == BlockOpLiteral ? s.literalsBefore[f] : f));
            s.literalsBefore[f + 1] =
                static_cast<uint8_t>(s.literalsBefore[f] + (s.op[f] == BlockOpLiteral));
        }
    }
    return shapes;
}

constexpr OpByteShapes kOpByteShapes = MakeOpByteShapes();

// Decodes the first `fields` blocks of one op byte, block `first` on, to `out` (the row at
// the op byte's first block, or a staging area whose preceding word is the block before it:
// copy-left reads there). Its literal groups are unpacked at `literals`. Returns the number
// of literal blocks.
VUROVI_INLINE size_t DecodeOpByte(uint8_t ops, size_t fields, size_t first, uint8_t* out,
                                  const uint8_t* literals, const uint8_t* zeros,
                                  const RowTarget& t) {
    const OpByteShape& shape = kOpByteShapes.shape[ops];
    const size_t at = kBlockBytes * first;
    const uint8_t* const bases[4] = {
        literals,                                           // BlockOpLiteral
        t.above != nullptr ? t.above + at : zeros,          // BlockOpCopyAbove
        out - kBlockBytes,                                  // BlockOpCopyLeft
        t.fourAbove != nullptr ? t.fourAbove + at : zeros,  // BlockOpCopyFourAbove
    };
#pragma GCC unroll 4
    for (size_t f = 0; f < fields; ++f) {
        StoreWord(out + kBlockBytes * f, LoadWord(bases[shape.op[f]] + shape.offset[f]));
    }
    return shape.literalsBefore[fields];
}

#if VUROVI_HAVE_WASM_SIMD_ROW_DECODER
// An op byte of four fields as one vector, for the module built with SIMD: WebAssembly
// engines make more instructions of DecodeOpByte's word moves than a native compiler, and
// op bytes that mix ops take a large part of the 4-bit decode of a picture. Per op byte value
// and byte of its four blocks: `literal` is the byte of the window it takes when its field is
// a literal (0x80, read as zero, for other fields); `op` is its field's op, except
// kLaneBlockBefore for a copy-left whose run of copy-lefts starts the op byte; `left` is the
// byte of the op byte's own vector it ends up with: the same byte of the field a copy-left's
// run follows, else its own.
constexpr uint8_t kLaneBlockBefore = 4;

struct OpByteLanes {
    uint8_t literal[16];
    uint8_t op[16];
    uint8_t left[16];
};

struct OpByteLaneTable {
    OpByteLanes lanes[256];
};

constexpr OpByteLaneTable MakeOpByteLaneTable() {
    OpByteLaneTable table{};
    for (int ops = 0; ops < 256; ++ops) {
        const OpByteShape& shape = kOpByteShapes.shape[ops];
        OpByteLanes& lanes = table.lanes[ops];
        int source = -1;  // the last field that is not a copy-left, or -1 for the block before
        for (int f = 0; f < 4; ++f) {
            const uint8_t op = shape.op[f];
            if (op != BlockOpCopyLeft) source = f;
            const bool before = op == BlockOpCopyLeft && source < 0;
            for (int k = 0; k < 4; ++k) {
                const int byte = 4 * f + k;
                lanes.literal[byte] =
                    op == BlockOpLiteral ? static_cast<uint8_t>(shape.offset[f] + k) : 0x80;
                lanes.op[byte] = before ? kLaneBlockBefore : op;
                lanes.left[byte] =
                    static_cast<uint8_t>(op == BlockOpCopyLeft && !before ? 4 * source + k : byte);
            }
        }
    }
    return table;
}

constexpr OpByteLaneTable kOpByteLanes = MakeOpByteLaneTable();

// DecodeOpByte of four fields straight into the row, block `first` on.
VUROVI_INLINE size_t DecodeOpByteLanes(uint8_t ops, size_t first, const uint8_t* literals,
                                       const uint8_t* zeros, const RowTarget& t) {
    const OpByteLanes& lanes = kOpByteLanes.lanes[ops];
    const size_t at = kBlockBytes * first;
    const v128_t op = wasm_v128_load(lanes.op);
    const v128_t above = wasm_v128_load(t.above != nullptr ? t.above + at : zeros);
    const v128_t fourAbove = wasm_v128_load(t.fourAbove != nullptr ? t.fourAbove + at : zeros);
    const v128_t before = wasm_v128_load32_splat(first == 0 ? zeros : t.row + at - kBlockBytes);
    v128_t blocks = wasm_i8x16_swizzle(wasm_v128_load(literals), wasm_v128_load(lanes.literal));
    blocks = wasm_v128_or(
        blocks, wasm_v128_and(above, wasm_i8x16_eq(op, wasm_i8x16_splat(BlockOpCopyAbove))));
    blocks = wasm_v128_or(
        blocks,
        wasm_v128_and(fourAbove, wasm_i8x16_eq(op, wasm_i8x16_splat(BlockOpCopyFourAbove))));
    blocks = wasm_v128_or(
        blocks, wasm_v128_and(before, wasm_i8x16_eq(op, wasm_i8x16_splat(kLaneBlockBefore))));
    wasm_v128_store(t.row + at, wasm_i8x16_swizzle(blocks, wasm_v128_load(lanes.left)));
    return kOpByteShapes.shape[ops].literalsBefore[4];
}
#endif

// Unpacks the eight groups at `offset` into the window; groups past the end read as zeros.
template <int N, class Groups>
VUROVI_INLINE void FillLiteralWindow(const RowBytesIn& in, size_t offset, uint8_t* work) {
    if (offset + kWindowGroups * N <= in.have) {
        Groups::template UnpackEight<N>(in.data + offset, work + kWorkLiterals);
    } else {
        uint8_t cut[kWindowGroups * kMaxPlanes] = {};
        if (offset < in.have) std::memcpy(cut, in.data + offset, in.have - offset);
        Groups::template UnpackEight<N>(cut, work + kWorkLiterals);
    }
}

template <int N, class Groups>
size_t DecodeBlockRow(const RowBytesIn& in, const RowTarget& t) {
    if (t.blocks == 0) {
        // Width 0: one op byte with one field, which takes a group when it is a literal.
        const uint8_t ops = in.have > 0 ? in.data[0] : 0;
        return 1 + ((ops >> 6) == BlockOpLiteral ? N : 0);
    }
    const size_t opBytes = (t.blocks + 3) / 4;
    // Op bytes past the end read as 0: four literal blocks each, whose groups lie past the end
    // as well.
    const size_t opsHave = Min(opBytes, in.have);
    size_t literals = 0;  // literal groups taken so far; they follow the op bytes
    // The window holds the eight literal groups before number windowEnd. An op byte takes at
    // most four, so it is refilled when fewer than four unpacked ones are left: with a mix of
    // ops, one unpack serves several op bytes.
    size_t windowEnd = 0;
    // Only the zeros are set here: the window is filled before an op byte reads it, and a row
    // of runs alone never does.
    alignas(16) uint8_t work[kWorkBytes];
    std::memset(work + kWorkZeros, 0, kWorkBytes - kWorkZeros);
    for (size_t i = 0; i < opBytes;) {
        const uint8_t ops = i < opsHave ? in.data[i] : 0;
        const size_t first = 4 * i;
        const int op = ops & 3;
        if (ops == op * 0x55) {
            // Four equal ops: the run of op bytes like it is decoded with whole-run moves.
            size_t end = RunEnd(in.data, i + 1, opsHave, ops);
            size_t last = Min(4 * end, t.blocks);
            bool done = true;
            switch (op) {
                case BlockOpLiteral: {
                    // Only groups that lie wholly in the stream; a cut one goes the general way.
                    const size_t offset = opBytes + N * literals;
                    const size_t groupsHave =
                        N == 0 ? last - first : (in.have > offset ? (in.have - offset) / N : 0);
                    if (groupsHave < last - first) {
                        end = i + groupsHave / 4;
                        last = 4 * end;
                    }
                    done = end > i;
                    if (done) {
                        UnpackGroups<N, Groups>(in.data + offset, last - first,
                                                t.row + kBlockBytes * first);
                        literals += last - first;
                    }
                    break;
                }
                case BlockOpCopyAbove:
                    CopyBlocks(t, t.above, first, last);
                    break;
                case BlockOpCopyLeft: {
                    const uint32_t left =
                        first == 0 ? 0 : LoadWord(t.row + kBlockBytes * (first - 1));
                    for (size_t b = first; b < last; ++b) StoreWord(t.row + kBlockBytes * b, left);
                    break;
                }
                case BlockOpCopyFourAbove:
                    CopyBlocks(t, t.fourAbove, first, last);
                    break;
            }
            if (done) {
                i = end;
                continue;
            }
        }
        if (literals + 4 > windowEnd) {
            FillLiteralWindow<N, Groups>(in, opBytes + N * literals, work);
            windowEnd = literals + kWindowGroups;
        }
        const uint8_t* window =
            work + kWorkLiterals + kBlockBytes * (literals + kWindowGroups - windowEnd);
        const size_t fields = Min(4, t.blocks - first);
#if VUROVI_HAVE_WASM_SIMD_ROW_DECODER
        if (std::is_same<Groups, WasmSimdGroups>::value && fields == 4) {
            literals += DecodeOpByteLanes(ops, first, window, work + kWorkZeros, t);
            ++i;
            continue;
        }
#endif
        if (i == 0) {
            // Copy-left in block 0 reads 0: the first op byte goes through a staging area that
            // starts with a zero word.
            alignas(16) uint8_t staging[5 * kBlockBytes] = {};
            literals +=
                DecodeOpByte(ops, fields, 0, staging + kBlockBytes, window, work + kWorkZeros, t);
            std::memcpy(t.row, staging + kBlockBytes, kBlockBytes * fields);
        } else if (fields == 4) {
            literals += DecodeOpByte(ops, 4, first, t.row + kBlockBytes * first, window,
                                     work + kWorkZeros, t);
        } else {
            literals += DecodeOpByte(ops, fields, first, t.row + kBlockBytes * first, window,
                                     work + kWorkZeros, t);
        }
        ++i;
    }
    ClearPadding(t);
    return opBytes + N * literals;
}

template <int N, class Groups>
size_t DecodeRowOfPlanes(uint8_t mode, const RowBytesIn& in, const RowTarget& t) {
    if (mode == kModeRepeatRow) {
        CopyBlocks(t, t.above, 0, t.blocks);
        return 0;
    }
    if (mode == kModeBlockRow) return DecodeBlockRow<N, Groups>(in, t);
    return DecodeLiteralRow<N, Groups>(in, t);
}

template <class Groups>
size_t DecodeRowTo(const TitleHeader& header, const uint8_t* image, size_t available,
                   size_t position, const RowPlace& place) {
    const uint8_t mode = ByteAt(image, available, position) & 0xC0;
    ++position;
    const RowBytesIn in{position < available ? image + position : image,
                        position < available ? available - position : 0};

    RowTarget t;
    t.row = place.row;
    t.blocks = RowBlocks(header);
    t.lastBlockPixels =
        header.width % kBlockPixels == 0 ? kBlockPixels : header.width % kBlockPixels;
    t.above = SeparateLoad(place.above);
    t.fourAbove = SeparateLoad(place.fourAbove);

    switch (header.planeCount) {
        case 0:
            return position + DecodeRowOfPlanes<0, Groups>(mode, in, t);
        case 1:
            return position + DecodeRowOfPlanes<1, Groups>(mode, in, t);
        case 2:
            return position + DecodeRowOfPlanes<2, Groups>(mode, in, t);
        case 3:
            return position + DecodeRowOfPlanes<3, Groups>(mode, in, t);
        default:
            return position + DecodeRowOfPlanes<4, Groups>(mode, in, t);
    }
}

// Row y of a DIB surface: the rows above it lie at higher addresses.
RowPlace SurfaceRowPlace(int y, PixelSurface* surface) {
    uint8_t* row = RowBytes(y, surface);
    return RowPlace{row, y >= 1 ? row + surface->stride : nullptr,
                    y >= 4 ? row + 4 * surface->stride : nullptr};
}

}  // namespace

size_t RowStride(uint16_t width) {
    const size_t bytes = (static_cast<size_t>(width) + 1) / 2;
    return (bytes + 3) & ~static_cast<size_t>(3);
}

size_t SurfaceSize(uint16_t width, uint16_t height) {
    return RowStride(width) * static_cast<size_t>(height);
}

size_t BlockRowOpBytes(uint16_t width) {
    // (width - 1) / 32 + 1 with the division truncating toward zero: 1 for width 0.
    return width == 0 ? 1 : (static_cast<size_t>(width) - 1) / 32 + 1;
}

void PutPixel(int x, int y, uint8_t index, PixelSurface* surface) {
    uint8_t* byte = RowBytes(y, surface) + x / 2;
    if (x % 2 == 0) {
        *byte = static_cast<uint8_t>((*byte & 0x0F) | ((index & 0x0F) << 4));
    } else {
        *byte = static_cast<uint8_t>((*byte & 0xF0) | (index & 0x0F));
    }
}

uint8_t GetPixel(int x, int y, const PixelSurface& surface) {
    if (x < 0 || y < 0) return 0;
    const uint8_t byte =
        surface.bits[surface.stride * static_cast<size_t>(surface.height - 1 - y) + x / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

size_t UnpackPlaneGroup(int x, int y, int n, const uint8_t* image, size_t available,
                        size_t position, const TitleHeader& header, PixelSurface* surface) {
    for (int i = 0; i < n; ++i) {
        uint8_t index = 0;
        for (int plane = 0; plane < header.planeCount; ++plane) {
            const uint8_t planeByte = ByteAt(image, available, position + plane);
            index |= static_cast<uint8_t>(((planeByte >> (7 - i)) & 1) << plane);
        }
        PutPixel(x + i, y, index, surface);
    }
    return position + header.planeCount;
}

size_t DecodeRowPortable(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                         size_t position, PixelSurface* surface) {
    return DecodeRowTo<PortableGroups>(header, image, available, position,
                                       SurfaceRowPlace(y, surface));
}

#if VUROVI_HAVE_SSE2_ROW_DECODER
size_t DecodeRowSse2(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                     size_t position, PixelSurface* surface) {
    return DecodeRowTo<Sse2Groups>(header, image, available, position, SurfaceRowPlace(y, surface));
}
#endif

// A 32-bit host may call in with the stack aligned to 4 bytes only; realigning here keeps
// the vector code below safe whatever the entry points do.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
size_t
DecodeRow(int y, const TitleHeader& header, const uint8_t* image, size_t available, size_t position,
          PixelSurface* surface) {
#if VUROVI_HAVE_SSE2_ROW_DECODER
    return DecodeRowTo<Sse2Groups>(header, image, available, position, SurfaceRowPlace(y, surface));
#elif VUROVI_HAVE_WASM_SIMD_ROW_DECODER
    return DecodeRowTo<WasmSimdGroups>(header, image, available, position,
                                       SurfaceRowPlace(y, surface));
#else
    return DecodeRowPortable(y, header, image, available, position, surface);
#endif
}

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
size_t
DecodeRowAt(const TitleHeader& header, const uint8_t* image, size_t available, size_t position,
            const RowPlace& place) {
#if VUROVI_HAVE_SSE2_ROW_DECODER
    return DecodeRowTo<Sse2Groups>(header, image, available, position, place);
#elif VUROVI_HAVE_WASM_SIMD_ROW_DECODER
    return DecodeRowTo<WasmSimdGroups>(header, image, available, position, place);
#else
    return DecodeRowTo<PortableGroups>(header, image, available, position, place);
#endif
}

namespace {

// Literal fields (op 00) in an op byte: a table step per op byte where the chunks below do not
// reach.
struct LiteralCounts {
    uint8_t count[256];
};

constexpr LiteralCounts MakeLiteralCounts() {
    LiteralCounts counts{};
    for (int ops = 0; ops < 256; ++ops) {
        for (int f = 0; f < 4; ++f) counts.count[ops] += ((ops >> (2 * f)) & 3) == 0 ? 1 : 0;
    }
    return counts;
}

constexpr LiteralCounts kLiteralCounts = MakeLiteralCounts();

// Literal fields in the 8 op bytes of `chunk`: a field is literal when neither of its bits is
// set, so the fields that are not are counted, one bit each at the even positions.
size_t LiteralFieldsInChunk(uint64_t chunk) {
    uint64_t taken = (chunk | chunk >> 1) & 0x5555555555555555ull;
    taken = (taken & 0x3333333333333333ull) + ((taken >> 2) & 0x3333333333333333ull);
    taken = (taken + (taken >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return 32 - static_cast<size_t>((taken * 0x0101010101010101ull) >> 56);
}

#if VUROVI_HAVE_COUNTED_ROW_WALK
// 16 bytes of 0xFF, then 16 of 0: the 16 bytes from `16 - n` on have the first n set.
alignas(16) constexpr uint8_t kLeadingOnes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// How the vector counts read 16 or more op bytes, worked out once per row width: whole steps
// of 16 from the first, then a last step that ends at the last op byte. Its mask sets the
// bytes the steps before it counted and the unused fields of a last op byte that is not full
// (0xFF and set fields are copies, never literals).
struct OpByteSteps {
    size_t opBytes;  // 16 or more
    size_t steps;    // whole steps before the last
    alignas(16) uint8_t lastMask[16];
};

OpByteSteps MakeOpByteSteps(size_t fields) {
    OpByteSteps shape;
    shape.opBytes = (fields + 3) / 4;
    shape.steps = (shape.opBytes - 1) / 16;
    const size_t overlap = 16 * shape.steps - (shape.opBytes - 16);  // 0 to 15
    std::memcpy(shape.lastMask, kLeadingOnes + 16 - overlap, 16);
    shape.lastMask[15] |= fields % 4 == 0 ? 0 : 0xFF >> (2 * (fields % 4));
    return shape;
}
#endif

#if VUROVI_HAVE_SSE2_ROW_DECODER
// Fields that are not literal in 16 op bytes, as two byte sums: a field's two bits or-ed into
// its low bit, those bits counted in each byte, the bytes summed.
inline __m128i TakenFieldSums(__m128i ops) {
    const __m128i taken =
        _mm_and_si128(_mm_or_si128(ops, _mm_srli_epi16(ops, 1)), _mm_set1_epi8(0x55));
    const __m128i pairs =
        _mm_add_epi8(_mm_and_si128(taken, _mm_set1_epi8(0x33)),
                     _mm_and_si128(_mm_srli_epi16(taken, 2), _mm_set1_epi8(0x33)));
    const __m128i counts =
        _mm_and_si128(_mm_add_epi8(pairs, _mm_srli_epi16(pairs, 4)), _mm_set1_epi8(0x0F));
    return _mm_sad_epu8(counts, _mm_setzero_si128());
}

// Literal fields in the op bytes at `ops`, all of which are there.
inline size_t CountLiteralFields(const OpByteSteps& shape, const uint8_t* ops) {
    __m128i sums = _mm_setzero_si128();
    for (size_t i = 0; i < shape.steps; ++i) {
        sums = _mm_add_epi64(
            sums, TakenFieldSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ops + 16 * i))));
    }
    const __m128i last =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ops + shape.opBytes - 16)),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(shape.lastMask)));
    sums = _mm_add_epi64(sums, TakenFieldSums(last));
    const size_t taken = static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                         static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    // Four fields in every byte the steps looked at, the masked ones among them.
    return 4 * 16 * (shape.steps + 1) - taken;
}

// Literal fields in `have` op bytes, 16 or more.
size_t LiteralFieldsSse2(const uint8_t* ops, size_t have) {
    return CountLiteralFields(MakeOpByteSteps(4 * have), ops);
}
#endif

// Literal fields in `have` op bytes: 8 bytes a step, then the rest.
size_t LiteralFieldsInBytes(const uint8_t* ops, size_t have) {
#if VUROVI_HAVE_SSE2_ROW_DECODER
    if (have >= 16) return LiteralFieldsSse2(ops, have);
#endif
    size_t literals = 0;
    size_t i = 0;
    // Kept a scalar loop: rows have a few chunks, and clang's vector form of it (with 64-bit
    // multiplies, which WebAssembly engines build from 32-bit ones) took twice as long in the
    // module.
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
    for (; i + 8 <= have; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, ops + i, sizeof chunk);
        literals += LiteralFieldsInChunk(chunk);
    }
    if (i < have && have >= 8) {
        // The rest as the 8 bytes that end with them; the ones counted already are set to
        // 0xFF, which has no literal field.
        uint64_t chunk;
        std::memcpy(&chunk, ops + have - 8, sizeof chunk);
        const size_t counted = 8 - (have - i);  // 1 to 7
        chunk |= ~uint64_t{0} >> (64 - 8 * counted);
        literals += LiteralFieldsInChunk(chunk);
    } else {
        for (; i < have; ++i) literals += kLiteralCounts.count[ops[i]];
    }
    return literals;
}

// Literal fields among the first `fields` fields of the op bytes at `position`; op bytes at or
// past `available` read as 0, four literals each.
size_t LiteralFields(const uint8_t* image, size_t available, size_t position, size_t fields) {
    const size_t whole = fields / 4;
    const size_t have = position < available ? Min(whole, available - position) : 0;
    size_t literals = 4 * (whole - have);
    if (have > 0) literals += LiteralFieldsInBytes(image + position, have);
    const size_t rest = fields % 4;
    if (rest > 0) {
        // The last op byte's fields lie in its high bits: the unused low ones count as copies.
        const uint8_t last = ByteAt(image, available, position + whole);
        literals += kLiteralCounts.count[last | (0xFF >> (2 * rest))];
    }
    return literals;
}

}  // namespace

size_t RowEnd(const TitleHeader& header, const uint8_t* image, size_t available, size_t position) {
    const size_t groupBytes = header.planeCount;
    const uint8_t mode = ByteAt(image, available, position) & 0xC0;
    ++position;

    if (mode == kModeRepeatRow) return position;
    const size_t blocks = RowBlocks(header);
    if (mode != kModeBlockRow) return position + blocks * groupBytes;

    // Width 0 still has one op field, as in DecodeRow.
    const size_t fields = header.width == 0 ? 1 : blocks;
    return position + BlockRowOpBytes(header.width) +
           groupBytes * LiteralFields(image, available, position, fields);
}

namespace {

// A value the compiler takes as changed here, so that the branch it is set in stays a branch.
template <class T>
VUROVI_INLINE void KeepBranch(T* value) {
#if defined(__GNUC__)
    __asm__ volatile("" : "+r"(*value));
#else
    (void)value;
#endif
}

// The row walk's counters of the literal bytes of a block row, made once for the picture's
// width: rows of 64 blocks or more, whose op bytes fill a vector. RowEndsOnly counts nothing,
// and every block row's end comes from RowEnd.
struct RowEndsOnly {};

#if VUROVI_HAVE_SSE2_ROW_DECODER
struct Sse2RowCounter {
    OpByteSteps shape;
    size_t planes;
};

inline size_t LiteralBytes(const Sse2RowCounter& counter, const uint8_t* ops) {
    return counter.planes * CountLiteralFields(counter.shape, ops);
}
#endif

#if VUROVI_HAVE_SSSE3_ROW_WALK || VUROVI_HAVE_WASM_SIMD_ROW_DECODER
// Literal bytes of 16 op bytes a step, each nibble (two fields) looked up in a table of its
// literal fields times the plane count: the shortest path from a row's start to the next
// one's, which is what the walk waits for on every row.
#if VUROVI_HAVE_SSSE3_ROW_WALK
#define VUROVI_NIBBLE_TARGET __attribute__((target("ssse3")))
using NibbleVector = __m128i;
#else
#define VUROVI_NIBBLE_TARGET
using NibbleVector = v128_t;
#endif

struct NibbleRowCounter {
    OpByteSteps shape;
    NibbleVector literalBytes;  // by nibble value
};

VUROVI_NIBBLE_TARGET NibbleRowCounter MakeNibbleRowCounter(size_t fields, size_t planes) {
    NibbleRowCounter counter;
    counter.shape = MakeOpByteSteps(fields);
    alignas(16) uint8_t table[16];
    for (int nibble = 0; nibble < 16; ++nibble) {
        const int literals = ((nibble & 3) == 0 ? 1 : 0) + ((nibble >> 2) == 0 ? 1 : 0);
        table[nibble] = static_cast<uint8_t>(literals * planes);
    }
#if VUROVI_HAVE_SSSE3_ROW_WALK
    counter.literalBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(table));
#else
    counter.literalBytes = wasm_v128_load(table);
#endif
    return counter;
}

#if VUROVI_HAVE_SSSE3_ROW_WALK
// The literal bytes of each op byte of `ops` (at most 16).
VUROVI_NIBBLE_TARGET inline __m128i LiteralBytesEach(const NibbleRowCounter& counter, __m128i ops) {
    const __m128i low = _mm_set1_epi8(0x0F);
    return _mm_add_epi8(
        _mm_shuffle_epi8(counter.literalBytes, _mm_and_si128(ops, low)),
        _mm_shuffle_epi8(counter.literalBytes, _mm_and_si128(_mm_srli_epi16(ops, 4), low)));
}

VUROVI_NIBBLE_TARGET inline size_t LiteralBytes(const NibbleRowCounter& counter,
                                                const uint8_t* ops) {
    const auto at = [ops](size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ops + offset));
    };
    const OpByteSteps& shape = counter.shape;
    const __m128i lastMask = _mm_load_si128(reinterpret_cast<const __m128i*>(shape.lastMask));
    __m128i sums =
        _mm_sad_epu8(LiteralBytesEach(counter, _mm_or_si128(at(shape.opBytes - 16), lastMask)),
                     _mm_setzero_si128());
    for (size_t i = 0; i < shape.steps; ++i) {
        sums = _mm_add_epi64(
            sums, _mm_sad_epu8(LiteralBytesEach(counter, at(16 * i)), _mm_setzero_si128()));
    }
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
}
#else
inline v128_t LiteralBytesEach(const NibbleRowCounter& counter, v128_t ops) {
    const v128_t low = wasm_i8x16_splat(0x0F);
    return wasm_i8x16_add(wasm_i8x16_swizzle(counter.literalBytes, wasm_v128_and(ops, low)),
                          wasm_i8x16_swizzle(counter.literalBytes, wasm_u8x16_shr(ops, 4)));
}

inline size_t LiteralBytes(const NibbleRowCounter& counter, const uint8_t* ops) {
    // Sums of byte pairs: at most 32 a step, which 16-bit lanes hold for the 128 steps of the
    // widest row.
    const OpByteSteps& shape = counter.shape;
    v128_t sums = wasm_u16x8_extadd_pairwise_u8x16(LiteralBytesEach(
        counter,
        wasm_v128_or(wasm_v128_load(ops + shape.opBytes - 16), wasm_v128_load(shape.lastMask))));
    for (size_t i = 0; i < shape.steps; ++i) {
        sums = wasm_i16x8_add(sums, wasm_u16x8_extadd_pairwise_u8x16(
                                        LiteralBytesEach(counter, wasm_v128_load(ops + 16 * i))));
    }
    const v128_t quads = wasm_u32x4_extadd_pairwise_u16x8(sums);
    const v128_t pairs = wasm_i32x4_add(quads, wasm_i32x4_shuffle(quads, quads, 2, 3, 0, 1));
    return wasm_i32x4_extract_lane(pairs, 0) + wasm_i32x4_extract_lane(pairs, 1);
}
#endif
#endif

// The end of the block row at `position`.
inline size_t BlockRowEnd(const RowEndsOnly&, const TitleHeader& header, const uint8_t* image,
                          size_t available, size_t position) {
    return RowEnd(header, image, available, position);
}

template <class Counter>
inline size_t BlockRowEnd(const Counter& counter, const TitleHeader& header, const uint8_t* image,
                          size_t available, size_t position) {
    // Op bytes cut short are RowEnd's.
    const size_t opBytes = counter.shape.opBytes;
    if (available - position <= opBytes) return RowEnd(header, image, available, position);
    size_t end = position + 1 + opBytes;
    if (const size_t literals = LiteralBytes(counter, image + position + 1)) return end + literals;
    // Rows of copies alone (flat areas) are common. Taken as a branch, which the processor
    // predicts, the next row's walk starts before this row's count is in; the empty asm keeps
    // the compiler from folding the branch into the sum.
    KeepBranch(&end);
    return end;
}

// The walk through the rows, with the counter `counter` for block rows.
template <class Counter>
inline RowExtent WalkRows(const TitleHeader& header, const uint8_t* image, size_t available,
                          const Counter& counter) {
    RowExtent extent{0, 0};
    if (header.pixelDataOffset >= available) return extent;
    size_t position = header.pixelDataOffset;
    const size_t blocks = RowBlocks(header);
    const size_t literalRowEnd = 1 + blocks * header.planeCount;
    for (uint32_t y = 0; y < header.height; ++y) {
        // The row's mode byte is there: `position` is below `available` here.
        const uint8_t mode = image[position] & 0xC0;
        size_t end;
        if (mode == kModeRepeatRow) {
            end = position + 1;
        } else if (mode == kModeBlockRow) {
            end = BlockRowEnd(counter, header, image, available, position);
        } else {
            end = position + literalRowEnd;
        }
        if (end > available) {
            // The stream ends before this row does: the decoder reads all that is left.
            extent.rowBytes = available - header.pixelDataOffset;
            return extent;
        }
        position = end;
        extent.completeRows = y + 1;
        if (position >= available && y + 1 < header.height) {
            // The next row has not even its mode byte: it ends past the bytes.
            extent.rowBytes = available - header.pixelDataOffset;
            return extent;
        }
    }
    extent.rowBytes = position - header.pixelDataOffset;
    return extent;
}

#if VUROVI_HAVE_COUNTED_ROW_WALK
// Rows of fewer blocks than this go through RowEnd: their op bytes fill no vector.
constexpr size_t kCountedBlocks = 64;
#endif

}  // namespace

RowExtent MeasureRowsPortable(const TitleHeader& header, const uint8_t* image, size_t available) {
    return WalkRows(header, image, available, RowEndsOnly{});
}

#if VUROVI_HAVE_SSE2_ROW_DECODER
RowExtent MeasureRowsSse2(const TitleHeader& header, const uint8_t* image, size_t available) {
    const size_t blocks = RowBlocks(header);
    if (blocks < kCountedBlocks) return MeasureRowsPortable(header, image, available);
    return WalkRows(header, image, available,
                    Sse2RowCounter{MakeOpByteSteps(blocks), header.planeCount});
}

bool HaveSsse3RowWalk() {
#if VUROVI_HAVE_SSSE3_ROW_WALK
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

#if VUROVI_HAVE_SSSE3_ROW_WALK
// Everything the walk calls is inlined into it, and so built for SSSE3 as well.
__attribute__((target("ssse3"), flatten)) RowExtent MeasureRowsSsse3(const TitleHeader& header,
                                                                     const uint8_t* image,
                                                                     size_t available) {
    const size_t blocks = RowBlocks(header);
    if (blocks < kCountedBlocks) return WalkRows(header, image, available, RowEndsOnly{});
    return WalkRows(header, image, available, MakeNibbleRowCounter(blocks, header.planeCount));
}
#endif
#endif

RowExtent MeasureRows(const TitleHeader& header, const uint8_t* image, size_t available) {
#if VUROVI_HAVE_SSSE3_ROW_WALK
    if (HaveSsse3RowWalk()) return MeasureRowsSsse3(header, image, available);
#endif
#if VUROVI_HAVE_SSE2_ROW_DECODER
    return MeasureRowsSse2(header, image, available);
#elif VUROVI_HAVE_WASM_SIMD_ROW_DECODER
    const size_t blocks = RowBlocks(header);
    if (blocks < kCountedBlocks) return MeasureRowsPortable(header, image, available);
    return WalkRows(header, image, available, MakeNibbleRowCounter(blocks, header.planeCount));
#else
    return MeasureRowsPortable(header, image, available);
#endif
}

}  // namespace vurovi
