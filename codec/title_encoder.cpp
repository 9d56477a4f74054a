#include "codec/title_encoder.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "codec/row_decoder.h"
#include "codec/title_header.h"

namespace vurovi {

// Why choosing each row on its own gives the smallest stream.
//
// The magic, comment, header words and palette are fixed by the content, so only the rows
// can differ in size. Every encoding of the picture decodes to the same pixels, row by row,
// and a row is never written again once decoded; so when row y is decoded, rows 0..y-1 and
// the blocks before the current one hold the picture's own pixels whatever forms the
// earlier rows took. Which forms are correct for row y (a repeat, a literal row, a block
// row with a given op in each block) therefore depends only on the picture, never on the
// choices made for other rows, and the stream's size is the fixed header plus the sum of
// the rows' sizes. A sum of independent terms is smallest when each term is. Within a row:
//   - a repeat row is 1 byte, the least any row can take (every row has its mode byte);
//   - a literal row is 1 + groups * planes bytes, whatever the mode byte's low bits;
//   - a block row is 1 + opBytes + literalBlocks * planes bytes. Whether a block can be
//     copied (from above, from four rows above, from the left) depends only on the
//     picture, so the fewest literal blocks are those that no copy reproduces.
// Unused op fields, the mode byte's low bits and the spare bits of a last partial group
// change no size. A stream cut short would also decode, its missing bytes reading as
// zero, but that is damage the decoder tolerates, not an encoding: every row is written
// whole.

namespace {

constexpr int kBlockPixels = 8;
constexpr size_t kMaxPaletteWords = size_t{1} << kMaxPlaneCount;

void AppendWord(uint16_t word, std::vector<uint8_t>* out) {
    out->push_back(static_cast<uint8_t>(word >> 8));
    out->push_back(static_cast<uint8_t>(word));
}

// The plane group of n (at most 8) pixels; the bits of pixels past n stay zero.
void AppendGroup(const uint8_t* pixels, int n, int planeCount, std::vector<uint8_t>* out) {
    for (int plane = 0; plane < planeCount; ++plane) {
        uint8_t byte = 0;
        for (int i = 0; i < n; ++i) {
            byte |= static_cast<uint8_t>(((pixels[i] >> plane) & 1) << (7 - i));
        }
        out->push_back(byte);
    }
}

// The pixel rows as the decoder sees them: rows above row 0 and columns left of column 0
// read 0. Only used for width > 0, so `zeros` (width bytes) is never empty.
struct RowReader {
    const IndexedPicture& picture;
    const uint8_t* zeros;

    const uint8_t* Row(int y) const {
        return y < 0 ? zeros : picture.indexes + static_cast<size_t>(y) * picture.stride;
    }
};

// The copy op that reproduces block b (n pixels at column x) of row y, or BlockOpLiteral.
// Copy from the left reads block b - 1 of this row: the picture's own pixels, as the
// decoder has just written them; in block 0 it reads 0.
BlockOp CopyFor(const RowReader& rows, int y, int x, int n) {
    const uint8_t* block = rows.Row(y) + x;
    if (std::memcmp(block, rows.Row(y - 1) + x, n) == 0) return BlockOpCopyAbove;
    if (std::memcmp(block, rows.Row(y - 4) + x, n) == 0) return BlockOpCopyFourAbove;
    const uint8_t* left = x == 0 ? rows.zeros : block - kBlockPixels;
    if (std::memcmp(block, left, n) == 0) return BlockOpCopyLeft;
    return BlockOpLiteral;
}

// Appends row y in its cheapest form. `ops` has room for one op per block.
void AppendRow(const RowReader& rows, int y, int planeCount, EncodeStyle style,
               std::vector<BlockOp>* ops, std::vector<uint8_t>* out) {
    const int width = rows.picture.width;
    const uint8_t* row = rows.Row(y);
    const int blocks = (width + kBlockPixels - 1) / kBlockPixels;

    if (style == EncodeSmallest) {
        if (std::memcmp(row, rows.Row(y - 1), width) == 0) {
            out->push_back(kModeRepeatRow);
            return;
        }
        size_t literalBlocks = 0;
        for (int b = 0; b < blocks; ++b) {
            const int x = b * kBlockPixels;
            const int n = width - x < kBlockPixels ? width - x : kBlockPixels;
            (*ops)[b] = CopyFor(rows, y, x, n);
            if ((*ops)[b] == BlockOpLiteral) ++literalBlocks;
        }
        const size_t opBytes = BlockRowOpBytes(rows.picture.width);
        const size_t blockCost = opBytes + literalBlocks * planeCount;
        const size_t literalCost = static_cast<size_t>(blocks) * planeCount;
        if (blockCost < literalCost) {
            out->push_back(kModeBlockRow);
            for (size_t i = 0; i < opBytes; ++i) {
                uint8_t byte = 0;
                for (int k = 0; k < 4 && 4 * i + k < static_cast<size_t>(blocks); ++k) {
                    byte |= static_cast<uint8_t>((*ops)[4 * i + k] << (6 - 2 * k));
                }
                out->push_back(byte);
            }
            for (int b = 0; b < blocks; ++b) {
                if ((*ops)[b] != BlockOpLiteral) continue;
                const int x = b * kBlockPixels;
                const int n = width - x < kBlockPixels ? width - x : kBlockPixels;
                AppendGroup(row + x, n, planeCount, out);
            }
            return;
        }
    }

    out->push_back(kModeLiteralRow);
    for (int x = 0; x < width; x += kBlockPixels) {
        const int n = width - x < kBlockPixels ? width - x : kBlockPixels;
        AppendGroup(row + x, n, planeCount, out);
    }
}

// The largest index in the picture, or 16 and more for a byte that is no 4-bit index.
uint8_t LargestIndex(const IndexedPicture& picture) {
    uint8_t largest = 0;
    if (picture.width == 0) return 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.indexes + static_cast<size_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x) {
            if (row[x] > largest) largest = row[x];
        }
    }
    return largest;
}

int PlanesFor(uint8_t largestIndex) {
    int planes = 0;
    while (planes < kMaxPlaneCount && (largestIndex >> planes) != 0) ++planes;
    return planes;
}

void Encode(const TitleImageContent& content, int planeCount, std::vector<uint8_t>* stream) {
    const IndexedPicture& picture = content.picture;
    const size_t paletteEntries = size_t{1} << planeCount;
    const size_t groups = (static_cast<size_t>(picture.width) + kBlockPixels - 1) / kBlockPixels;
    stream->reserve(kMagicLength + content.commentLength + 10 + 2 * paletteEntries);
    stream->insert(stream->end(), kMagic, kMagic + kMagicLength);
    if (content.commentLength > 0) {
        stream->insert(stream->end(), content.comment, content.comment + content.commentLength);
    }
    stream->push_back(kCommentTerminator);
    stream->push_back(static_cast<uint8_t>(planeCount));
    AppendWord(content.wordA, stream);
    AppendWord(content.wordB, stream);
    AppendWord(picture.width, stream);
    AppendWord(picture.height, stream);
    for (size_t i = 0; i < paletteEntries; ++i) {
        AppendWord(i < content.paletteLength ? content.palette[i] : 0, stream);
    }

    if (picture.width == 0) {
        // Rows without pixels: each takes only its mode byte.
        const uint8_t mode = content.style == EncodeLiteralRows ? kModeLiteralRow : kModeRepeatRow;
        stream->insert(stream->end(), picture.height, mode);
        return;
    }
    const std::vector<uint8_t> zeros(picture.width, 0);
    std::vector<BlockOp> ops(groups);
    const RowReader rows{picture, zeros.data()};
    for (int y = 0; y < picture.height; ++y) {
        AppendRow(rows, y, planeCount, content.style, &ops, stream);
    }
}

}  // namespace

TitleImageContent DefaultTitleImageContent() {
    TitleImageContent content{};
    content.planeCount = kPlaneCountFromPicture;
    content.style = EncodeSmallest;
    return content;
}

const char* EncodeResultText(EncodeResult result) {
    switch (result) {
        case EncodeSuccess:
            return "success";
        case EncodeBadArgument:
            return "invalid argument";
        case EncodeBadPlaneCount:
            return "the plane count must be 0 to 4";
        case EncodeIndexOutOfRange:
            return "a palette index does not fit the plane count";
        case EncodeCommentHasTerminator:
            return "the comment contains the byte 0x1A, which would end it";
        case EncodeTooManyPaletteWords:
            return "more palette entries than the plane count allows";
        case EncodeNoMemory:
            return "out of memory";
    }
    return "unknown result";
}

EncodeResult EncodeTitleImage(const TitleImageContent& content, std::vector<uint8_t>* out,
                              int* planeCount) {
    const IndexedPicture& picture = content.picture;
    const bool hasPixels = picture.width > 0 && picture.height > 0;
    if (out == nullptr ||
        (hasPixels && (picture.indexes == nullptr || picture.stride < picture.width)) ||
        (content.paletteLength > 0 && content.palette == nullptr) ||
        (content.commentLength > 0 && content.comment == nullptr) ||
        (content.style != EncodeSmallest && content.style != EncodeLiteralRows)) {
        return EncodeBadArgument;
    }
    if (content.planeCount != kPlaneCountFromPicture &&
        (content.planeCount < 0 || content.planeCount > kMaxPlaneCount)) {
        return EncodeBadPlaneCount;
    }
    if (content.commentLength > 0 &&
        std::memchr(content.comment, kCommentTerminator, content.commentLength) != nullptr) {
        return EncodeCommentHasTerminator;
    }

    const uint8_t largest = hasPixels ? LargestIndex(picture) : 0;
    if (largest >= kMaxPaletteWords) return EncodeIndexOutOfRange;
    const int planes =
        content.planeCount == kPlaneCountFromPicture ? PlanesFor(largest) : content.planeCount;
    if (largest >= (1u << planes)) return EncodeIndexOutOfRange;
    if (content.paletteLength > kMaxPaletteWords ||
        (content.planeCount != kPlaneCountFromPicture &&
         content.paletteLength > (size_t{1} << planes))) {
        return EncodeTooManyPaletteWords;
    }

    // Built aside, so that `out` keeps its bytes when the memory runs out.
    std::vector<uint8_t> stream;
    try {
        Encode(content, planes, &stream);
    } catch (const std::bad_alloc&) {
        return EncodeNoMemory;
    } catch (const std::length_error&) {
        return EncodeNoMemory;
    }
    out->swap(stream);
    if (planeCount != nullptr) *planeCount = planes;
    return EncodeSuccess;
}

uint16_t ColorWordFromRgb(uint8_t red, uint8_t green, uint8_t blue, bool* rounded) {
    // The nearest multiple of 8, as a 5-bit level: halves round up, and 0xFC..0xFF, nearer
    // to 0x100 than to 0xF8, have only 0xF8 to go to.
    const auto level = [](uint8_t value) {
        const unsigned nearest = (value + 4u) / 8u;
        return nearest > 31 ? 31u : nearest;
    };
    if (rounded != nullptr) *rounded = ((red | green | blue) & 7) != 0;
    return static_cast<uint16_t>(level(green) << 11 | level(red) << 6 | level(blue) << 1);
}

}  // namespace vurovi
