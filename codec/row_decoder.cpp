#include "codec/row_decoder.h"

#include <cstring>

#if VUROVI_HAVE_SSE2_ROW_DECODER
#include <emmintrin.h>
#endif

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

// An op byte whose four blocks all copy from the same row above: a run of them is one move.
constexpr uint8_t kFourCopyAbove = 0x55;
constexpr uint8_t kFourCopyFourAbove = 0xFF;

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
uint32_t UnpackGroupWord(const uint8_t* group) {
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

// How four plane groups become four block words. Each policy reads exactly 4 * N bytes at
// `groups` and writes 16 bytes at `out`.
struct PortableGroups {
    template <int N>
    static void UnpackFour(const uint8_t* groups, uint8_t* out) {
        for (int g = 0; g < 4; ++g)
            StoreWord(out + kBlockBytes * g, UnpackGroupWord<N>(groups + N * g));
    }
};

#if VUROVI_HAVE_SSE2_ROW_DECODER
// Exchanges the bits selected by Mask with the bits Shift places above them, in each lane.
template <int Shift, uint32_t Mask>
__m128i DeltaSwap(__m128i x) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(Mask));
    const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi32(x, Shift)), mask);
    return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, Shift)));
}

// A 4-plane group loaded as a little-endian word holds bit b of plane j at bit 8j + b; the
// block word wants it at bit 8(3 - b/2) + 4(b mod 2) + j. On the five bits of a bit position
// that is a fixed permutation (with two of them inverted), done as four delta swaps.
__m128i GroupsToBlocks(__m128i lanes) {
    lanes = DeltaSwap<3, 0x11111111>(lanes);
    lanes = DeltaSwap<6, 0x03030303>(lanes);
    lanes = DeltaSwap<7, 0x00AA00AA>(lanes);
    return DeltaSwap<14, 0x0000CCCC>(lanes);
}

struct Sse2Groups {
    template <int N>
    static void UnpackFour(const uint8_t* groups, uint8_t* out) {
        const __m128i zero = _mm_setzero_si128();
        __m128i lanes;
        if constexpr (N == 4) {
            lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups));
        } else if constexpr (N == 2) {
            lanes =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(groups)), zero);
        } else if constexpr (N == 1) {
            int32_t bytes;
            std::memcpy(&bytes, groups, sizeof bytes);
            lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        } else {
            // 3-byte groups do not fall into lanes without byte shuffles; 0 planes are zeros.
            PortableGroups::UnpackFour<N>(groups, out);
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), GroupsToBlocks(lanes));
    }
};
#endif

// The row being decoded and the rows its copies read. Where a source row lies above row 0
// its pointer is the row itself (valid memory) and its mask turns every word read into 0,
// so choosing a source needs no branch.
struct RowTarget {
    uint8_t* row;
    size_t blocks;  // 8-pixel blocks; the last one is partial when the width is not a multiple of 8
    int lastBlockPixels;
    const uint8_t* above;
    uint32_t aboveMask;
    const uint8_t* fourAbove;
    uint32_t fourAboveMask;
};

void ClearPadding(const RowTarget& t) {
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

// Copies blocks [first, last) from a row above, or zeros where that row lies above row 0.
void CopyBlocks(const RowTarget& t, const uint8_t* source, uint32_t mask, size_t first,
                size_t last) {
    const size_t offset = kBlockBytes * first;
    const size_t bytes = kBlockBytes * (last - first);
    if (mask != 0) {
        std::memcpy(t.row + offset, source + offset, bytes);
    } else {
        std::memset(t.row + offset, 0, bytes);
    }
}

template <int N, class Groups>
size_t DecodeLiteralRow(const RowBytesIn& in, const RowTarget& t) {
    const size_t complete = N == 0 ? t.blocks : Min(t.blocks, in.have / N);
    size_t b = 0;
    for (; b + 4 <= complete; b += 4) {
        Groups::template UnpackFour<N>(in.data + N * b, t.row + kBlockBytes * b);
    }
    for (; b < complete; ++b)
        StoreWord(t.row + kBlockBytes * b, UnpackGroupWord<N>(in.data + N * b));
    if (b < t.blocks) {
        // The stream ends in this row: the cut group is completed with zeros, and the groups
        // after it are all zero.
        uint8_t cut[kMaxPlanes] = {};
        const size_t rest = in.have - N * b;
        if (rest > 0) std::memcpy(cut, in.data + N * b, rest);
        StoreWord(t.row + kBlockBytes * b, UnpackGroupWord<N>(cut));
        ++b;
        std::memset(t.row + kBlockBytes * b, 0, kBlockBytes * (t.blocks - b));
    }
    ClearPadding(t);
    return N * t.blocks;
}

// Decodes the blocks of one op byte, `fields` blocks from block `first` on, with the block
// word of each op chosen by indexing rather than by branching: a random mix of ops is not
// predictable. `groups` holds four unpacked literal block words. Returns the literal blocks.
inline size_t DecodeOpFields(uint8_t ops, int fields, size_t first, const uint8_t* literals,
                             const RowTarget& t, uint32_t* previous) {
    size_t used = 0;
    for (int f = 0; f < fields; ++f) {
        const size_t at = kBlockBytes * (first + f);
        const int op = (ops >> (6 - 2 * f)) & 3;
        const uint32_t choices[4] = {
            LoadWord(literals + kBlockBytes * used),       // BlockOpLiteral
            LoadWord(t.above + at) & t.aboveMask,          // BlockOpCopyAbove
            *previous,                                     // BlockOpCopyLeft: block first + f - 1
            LoadWord(t.fourAbove + at) & t.fourAboveMask,  // BlockOpCopyFourAbove
        };
        *previous = choices[op];
        StoreWord(t.row + at, *previous);
        used += op == BlockOpLiteral;
    }
    return used;
}

template <int N, class Groups>
size_t DecodeBlockRow(const RowBytesIn& in, const RowTarget& t) {
    if (t.blocks == 0) {
        // Width 0: one op byte with one field, which takes a group when it is a literal.
        const uint8_t ops = in.have > 0 ? in.data[0] : 0;
        return 1 + ((ops >> 6) == BlockOpLiteral ? N : 0);
    }
    const size_t opBytes = (t.blocks + 3) / 4;
    // Op bytes past the end read as 0: four literal blocks each, whose groups are all past
    // the end as well.
    const size_t opsHave = Min(opBytes, in.have);
    size_t groupOffset = opBytes;  // of the next literal group, from in.data
    uint32_t previous = 0;         // what copy-left reads: block 0 reads 0
    for (size_t i = 0; i < opBytes;) {
        const uint8_t ops = i < opsHave ? in.data[i] : 0;
        const size_t first = 4 * i;
        if (ops == kFourCopyAbove || ops == kFourCopyFourAbove) {
            size_t end = i + 1;
            while (end < opsHave && in.data[end] == ops) ++end;
            const size_t last = Min(4 * end, t.blocks);
            if (ops == kFourCopyAbove) {
                CopyBlocks(t, t.above, t.aboveMask, first, last);
            } else {
                CopyBlocks(t, t.fourAbove, t.fourAboveMask, first, last);
            }
            previous = LoadWord(t.row + kBlockBytes * (last - 1));
            i = end;
            continue;
        }
        // Up to four literal groups follow; they are unpacked together whether used or not.
        alignas(16) uint8_t literals[4 * kBlockBytes];
        if (groupOffset + 4 * N <= in.have) {
            Groups::template UnpackFour<N>(in.data + groupOffset, literals);
        } else {
            uint8_t cut[4 * kMaxPlanes] = {};
            if (groupOffset < in.have) {
                std::memcpy(cut, in.data + groupOffset, in.have - groupOffset);
            }
            Groups::template UnpackFour<N>(cut, literals);
        }
        const int fields = static_cast<int>(Min(4, t.blocks - first));
        groupOffset += N * DecodeOpFields(ops, fields, first, literals, t, &previous);
        ++i;
    }
    ClearPadding(t);
    return groupOffset;
}

template <int N, class Groups>
size_t DecodeRowOfPlanes(uint8_t mode, const RowBytesIn& in, const RowTarget& t) {
    if (mode == kModeRepeatRow) {
        CopyBlocks(t, t.above, t.aboveMask, 0, t.blocks);
        return 0;
    }
    if (mode == kModeBlockRow) return DecodeBlockRow<N, Groups>(in, t);
    return DecodeLiteralRow<N, Groups>(in, t);
}

template <class Groups>
size_t DecodeRowWith(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                     size_t position, PixelSurface* surface) {
    const uint8_t mode = ByteAt(image, available, position) & 0xC0;
    ++position;
    const RowBytesIn in{position < available ? image + position : image,
                        position < available ? available - position : 0};

    RowTarget t;
    t.row = RowBytes(y, surface);
    t.blocks = (static_cast<size_t>(header.width) + kBlockPixels - 1) / kBlockPixels;
    t.lastBlockPixels =
        header.width % kBlockPixels == 0 ? kBlockPixels : header.width % kBlockPixels;
    t.above = y >= 1 ? t.row + surface->stride : t.row;
    t.aboveMask = y >= 1 ? ~0u : 0u;
    t.fourAbove = y >= 4 ? t.row + 4 * surface->stride : t.row;
    t.fourAboveMask = y >= 4 ? ~0u : 0u;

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
    return DecodeRowWith<PortableGroups>(y, header, image, available, position, surface);
}

#if VUROVI_HAVE_SSE2_ROW_DECODER
size_t DecodeRowSse2(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                     size_t position, PixelSurface* surface) {
    return DecodeRowWith<Sse2Groups>(y, header, image, available, position, surface);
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
    return DecodeRowSse2(y, header, image, available, position, surface);
#else
    return DecodeRowPortable(y, header, image, available, position, surface);
#endif
}

}  // namespace vurovi
