/*
 * Unit tests for the row decoder and its pixel helpers. They check the stride and surface size
 * arithmetic, a worked example both as decoded rows and as the bytes the TitleStream builder
 * writes, and a table of small pictures that covers every row kind and block op. They also check
 * the position DecodeRow returns after one row and how PutPixel and GetPixel pack nibbles.
 * Pictures go through the support Decode helper, which returns the rows as hex digit strings, top
 * first, so they compare directly with the expected strings.
 */
#include "codec/row_decoder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"

namespace vurovi {
namespace {

using testing::Decode;
using testing::FromHex;
using testing::kWorkedExample;
using testing::TitleStream;

// Two pixels per byte, rounded up to a whole multiple of four bytes: width 9 needs 5 bytes,
// rounded to 8; width 17 needs 9, rounded to 12; width 65535 needs 32768, already a multiple of
// four.
TEST(RowStride, RoundsHalfTheWidthUpToFourBytes) {
    const struct {
        uint16_t width;
        size_t stride;
    } cases[] = {{0, 0},  {1, 4},   {8, 4},     {9, 8},        {10, 8},
                 {16, 8}, {17, 12}, {640, 320}, {65535, 32768}};
    for (const auto& c : cases) EXPECT_EQ(RowStride(c.width), c.stride) << c.width;
    // SurfaceSize is the stride times the height, checked here at the largest width and height the
    // 16-bit fields allow.
    EXPECT_EQ(SurfaceSize(65535, 65535), 32768u * 65535u);
}

// In the Block calls the digits are one op per 8-pixel block, as the later cases bear out: 0 takes
// the next literal group, 1 copies from the row above, 2 from the block to the left, 3 from four
// rows above.
TEST(DecodeRow, WorkedExample) {
    const testing::DecodedPicture picture = Decode(FromHex(kWorkedExample));
    ASSERT_EQ(picture.result, ResultSuccess);
    EXPECT_EQ(picture.rows, std::vector<std::string>(std::begin(testing::kWorkedExampleRows),
                                                     std::end(testing::kWorkedExampleRows)));
    // The builder writes the same 29 bytes as the hand-made stream.
    EXPECT_EQ(TitleStream()
                  .Planes(1)
                  .Size(10, 5)
                  .Palette({0x0000, 0xFFFE})
                  .Literal({"11110000", "11"})
                  .Repeat()
                  .Block("01", {"00001111"})
                  .Block("32", {})
                  .Block("32", {})
                  .Bytes(),
              FromHex(kWorkedExample));
}

// A stream built with TitleStream and the rows it must decode to.
struct PictureCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<std::string> want;  // pixel rows, top first
};

// Traced for "copy from four rows above": on row 4, "33" copies both blocks of row 0, giving
// "123456789a"; on row 5, block 0 takes "bbbbbbbb" from row 1 and block 1 copies "9a" from row 4
// just above. The mode byte cases show that top bits 00 and 01 give a literal row, 10 a block row
// and 11 a repeat.
TEST(DecodeRow, DecodesEveryRowKindAndOp) {
    const PictureCase cases[] = {
        {"planes 0: groups are empty, every pixel 0",
         TitleStream().Planes(0).Size(5, 2).Literal({}).Block("0", {}).Bytes(),
         {"00000", "00000"}},
        {"planes 2",
         TitleStream().Planes(2).Size(8, 1).Literal({"01233210"}).Bytes(),
         {"01233210"}},
        {"planes 3",
         TitleStream().Planes(3).Size(8, 1).Literal({"01234567"}).Bytes(),
         {"01234567"}},
        {"planes 4, two groups",
         TitleStream().Planes(4).Size(16, 1).Literal({"01234567", "89abcdef"}).Bytes(),
         {"0123456789abcdef"}},
        {"width 13: the last group's spare pixels are dropped",
         TitleStream().Planes(4).Size(13, 2).Literal({"01234567", "89abcfff"}).Repeat().Bytes(),
         {"0123456789abc", "0123456789abc"}},
        {"repeat on row 0 stays 0, then repeats the decoded row",
         TitleStream().Planes(4).Size(3, 3).Repeat().Literal({"123"}).Repeat().Bytes(),
         {"000", "123", "123"}},
        {"copies above and four above on row 0 read 0; left in block 0 reads 0",
         TitleStream().Planes(4).Size(24, 1).Block("132", {}).Bytes(),
         {"000000000000000000000000"}},
        {"copy from the left takes block 0 of the same row as just decoded",
         TitleStream().Planes(4).Size(20, 1).Block("022", {"12345678"}).Bytes(),
         {"12345678123456781234"}},
        {"repeat after a block row repeats the decoded pixels",
         TitleStream()
             .Planes(4)
             .Size(16, 3)
             .Literal({"11111111", "22222222"})
             .Block("20", {"33333333"})
             .Repeat()
             .Bytes(),
         {"1111111122222222", "0000000033333333", "0000000033333333"}},
        {"copy from four rows above",
         TitleStream()
             .Planes(4)
             .Size(10, 6)
             .Literal({"12345678", "9a"})
             .Literal({"bbbbbbbb", "bb"})
             .Literal({"cccccccc", "cc"})
             .Literal({"dddddddd", "dd"})
             .Block("33", {})
             .Block("31", {})
             .Bytes(),
         {"123456789a", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "123456789a", "bbbbbbbb9a"}},
        {"mode bytes choose by their top two bits",
         TitleStream()
             .Planes(1)
             .Size(8, 4)
             .Literal({"10101010"}, 0x7F)
             .Block("1", {}, 0xBF)
             .Literal({"01010101"}, 0x40)
             .Repeat(0xFF)
             .Bytes(),
         {"10101010", "10101010", "01010101", "01010101"}},
        {"width 32: one op byte with four fields",
         TitleStream()
             .Planes(4)
             .Size(32, 2)
             .Literal({"11111111", "22222222", "33333333", "44444444"})
             .Block("3210", {"55555555"})
             .Bytes(),
         {"11111111222222223333333344444444", "00000000000000003333333355555555"}},
        {"width 33: two op bytes, the second with one field for a 1-pixel block",
         TitleStream()
             .Planes(4)
             .Size(33, 2)
             .Literal({"01234567", "89abcdef", "fedcba98", "76543210", "5"})
             .Block("12030", {"11112222", "9"})
             .Bytes(),
         {"01234567"
          "89abcdef"
          "fedcba98"
          "76543210"
          "5",
          "01234567"
          "01234567"
          "11112222"
          "00000000"
          "9"}},
        {"width 40: the last op byte's unused fields are ignored",
         TitleStream()
             .Planes(1)
             .Size(40, 3)
             .Literal({"10101010", "10101010", "10101010", "10101010", "10101010"})
             .Raw({0x80, 0x55, 0x40})  // blocks 0..4 copy from above; three zero fields unused
             .Literal({"01010101", "01010101", "01010101", "01010101", "01010101"})
             .Bytes(),
         {"1010101010101010101010101010101010101010", "1010101010101010101010101010101010101010",
          "0101010101010101010101010101010101010101"}},
    };
    // ASSERT stops at the first stream that fails to decode, since its rows would mean nothing.
    for (const PictureCase& c : cases) {
        const testing::DecodedPicture picture = Decode(c.stream);
        ASSERT_EQ(picture.result, ResultSuccess) << c.name;
        EXPECT_EQ(picture.rows, c.want) << c.name;
    }
}

// The expected lengths count the mode byte, the op bytes of a block row (one per four blocks) and
// one byte per plane for each literal group. For width 33 with 3 planes there are 5 blocks and so
// 2 op bytes; 0x3F makes block 0 literal and blocks 1 to 3 copies, and 0x00 makes block 4 literal,
// giving 1 + 2 + 2 * 3. At width 0 a literal row reads no group, while a block row still reads one
// op byte and acts on its first field.
TEST(DecodeRow, ReturnsThePositionAfterTheRow) {
    const struct {
        const char* name;
        uint16_t width;
        uint16_t planes;
        std::vector<uint8_t> row;
        size_t wantLength;
    } cases[] = {
        {"literal, width 13, 4 planes", 13, 4, {0x00}, 1 + 2 * 4},
        {"literal, width 0", 0, 4, {0x00}, 1},
        {"repeat, width 0 (a surface without bytes)", 0, 4, {0xC0}, 1},
        {"repeat", 640, 4, {0xC0}, 1},
        {"block, width 0, literal field", 0, 4, {0x80, 0x00}, 1 + 1 + 4},
        {"block, width 0, copy field", 0, 4, {0x80, 0x40}, 1 + 1},
        {"block, width 33, two literal blocks", 33, 3, {0x80, 0x3F, 0x00}, 1 + 2 + 2 * 3},
        {"block, planes 0", 16, 0, {0x80, 0x00}, 1 + 1},
    };
    for (const auto& c : cases) {
        // Only the fields DecodeRow needs here are set; the stream is just the row itself, so
        // decoding starts at position 0.
        TitleHeader header{};
        header.planeCount = c.planes;
        header.width = c.width;
        header.height = 1;
        std::vector<uint8_t> bits(SurfaceSize(c.width, 1));
        PixelSurface surface{bits.data(), RowStride(c.width), c.width, 1};
        // The groups themselves are left out: they read as zero past the end.
        EXPECT_EQ(DecodeRow(0, header, c.row.data(), c.row.size(), 0, &surface), c.wantLength)
            << c.name;
    }
}

// A 3 x 2 surface with a stride of 4 bytes, so 8 bytes in all.
TEST(PixelAccess, NibblesAndOutsideReads) {
    std::vector<uint8_t> bits(8);
    PixelSurface surface{bits.data(), 4, 3, 2};
    PutPixel(0, 0, 0x1A, &surface);  // only the low 4 bits count
    PutPixel(1, 0, 0x0B, &surface);
    PutPixel(2, 1, 0x0C, &surface);
    // Rows are stored bottom up, and even columns sit in the high nibble. Pixel (2, 1) is on the
    // last row, which is stored first at byte 0; x / 2 = 1 gives byte 1, high nibble, so 0xC0. Row
    // 0 starts at byte 4, where (0, 0) and (1, 0) make 0xAB.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0xC0, 0, 0, 0xAB, 0, 0, 0}));
    EXPECT_EQ(GetPixel(0, 0, surface), 0x0A);
    EXPECT_EQ(GetPixel(1, 0, surface), 0x0B);
    EXPECT_EQ(GetPixel(2, 1, surface), 0x0C);
    // Reads above or left of the picture give 0, as the copy ops rely on for row 0 and block 0.
    EXPECT_EQ(GetPixel(-1, 0, surface), 0);
    EXPECT_EQ(GetPixel(0, -1, surface), 0);
}

}  // namespace
}  // namespace vurovi
