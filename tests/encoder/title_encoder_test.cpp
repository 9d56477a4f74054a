/*
 * Checks EncodeTitleImage byte for byte against hand-worked streams. The expected streams are
 * either written in hex or built with TitleStream, and every stream is also read back through the
 * plug-in's decoder. The tests cover the choice of row form, the header fields, the plane count
 * taken from the picture, the refusals (which must leave the output vector unchanged), stride
 * handling and ColorWordFromRgb's round trip and rounding. The Encode helper fills a
 * TitleImageContent from DefaultTitleImageContent. Only the fields a test changes differ from
 * those defaults.
 */
#include "codec/title_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/title_header.h"
#include "tests/encoder/pictures.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"

namespace vurovi {
namespace {

using testing::Decode;
using testing::FromHex;
using testing::Picture;
using testing::PictureFromRows;
using testing::TitleStream;

// The palette is taken by value, so palette.data() stays valid for the whole call. A refused
// encode is reported through EXPECT_EQ, and the stream is still returned so that the caller's
// comparison shows the difference.
std::vector<uint8_t> Encode(const Picture& picture, std::vector<uint16_t> palette,
                            int planeCount = kPlaneCountFromPicture,
                            const std::string& comment = "") {
    TitleImageContent content = DefaultTitleImageContent();
    content.picture = picture.View();
    content.palette = palette.data();
    content.paletteLength = palette.size();
    content.planeCount = planeCount;
    content.comment = reinterpret_cast<const uint8_t*>(comment.data());
    content.commentLength = comment.size();
    std::vector<uint8_t> stream;
    EXPECT_EQ(EncodeTitleImage(content, &stream), EncodeSuccess);
    return stream;
}

TEST(EncodeTitleImage, WorkedExampleTakesItsTwentyNineBytes) {
    const Picture picture =
        PictureFromRows({"1111000011", "1111000011", "0000111111", "0000000000", "1111000011"});
    // The 29 bytes break down as a 14-byte header (four leading bytes, 1A, plane count 01, two
    // zero words, width 000A, height 0005) and two palette words. The rows follow: mode 00 is a
    // literal row of plane bytes F0 C0, mode C0 is a repeat, and mode 80 is a block row whose op
    // byte F0 holds op 3 for both blocks, two bits each with the first block highest.
    const std::vector<uint8_t> stream = Encode(picture, {0x0000, 0xFFFE});
    // Row 2 costs 3 bytes either way and ties go to the literal row; rows 3 and 4 copy both
    // blocks from four rows up (row -1 reads 0, row 0 is row 4).
    EXPECT_EQ(stream, FromHex("51 56 32 37 1A 01 00 00 00 00 00 0A 00 05"
                              "00 00 FF FE"
                              "00 F0 C0"
                              "C0"
                              "00 0F C0"
                              "80 F0"
                              "80 F0"));
}

TEST(EncodeTitleImage, PicksTheCheapestFormOfEachRow) {
    // In the Block strings, one digit per block gives its op: 0 stores the groups, 1 copies from
    // above, 2 copies from the left and 3 copies from four rows up, as in the worked example.
    const struct {
        const char* name;
        std::vector<std::string> rows;
        TitleStream want;  // its plane count and rows; size and palette are added below
    } cases[] = {
        {"0 planes: all-zero rows are repeats, row 0 too (the row above reads 0)",
         {"00000000", "00000000"},
         TitleStream().Planes(0).Repeat().Repeat()},
        {"a zero block on row 0 copies from above; the other one is stored",
         {"0000000012345678"},
         TitleStream().Planes(4).Block("10", {"12345678"})},
        {"copy from the left reads block b - 1 of this row as just decoded",
         {"00000000000000000000000012345678123456781234567812345678"},
         TitleStream().Planes(4).Block("1110222", {"12345678"})},
        {"copy from the left in block 0 reads 0",
         {"1111111122222222", "1111111122222222", "1111111122222222", "1111111122222222",
          "0000000000000000"},
         TitleStream()
             .Planes(2)
             .Literal({"11111111", "22222222"})
             .Repeat()
             .Repeat()
             .Repeat()
             .Block("22", {})},
        {"the last partial block compares only its own pixels",
         {"11111111333", "22222222333"},
         TitleStream().Planes(2).Literal({"11111111", "333"}).Block("01", {"22222222"})},
        {"padding bits of the last group are zero",
         {"3"},
         TitleStream().Planes(2).Raw({0x00, 0x80, 0x80})},
        {"a block row that saves nothing is written literal",
         {"0000000011011011"},
         TitleStream().Planes(1).Raw({0x00, 0x00, 0xDB})},
    };
    // In the last case, a block row for 16 columns would need a mode byte, an op byte and the DB
    // group, which is 3 bytes, the same as the literal row. The tie goes to the literal row.
    for (const auto& c : cases) {
        const Picture picture = PictureFromRows(c.rows);
        // With no comment, the plane count is byte 5, right after the four leading bytes and the
        // terminator.
        const int planes = c.want.Bytes()[5];
        const std::vector<uint16_t> palette(size_t{1} << planes, 0);
        // The Size and Palette calls go on a copy because the case table is const. Those calls
        // fill in the header fields that each case leaves out.
        TitleStream want = c.want;
        want.Size(picture.width, picture.height).Palette(palette);
        const std::vector<uint8_t> stream = Encode(picture, palette, planes);
        EXPECT_EQ(stream, want.Bytes()) << c.name;
        EXPECT_EQ(Decode(stream).rows, c.rows) << c.name;
    }
}

TEST(EncodeTitleImage, WritesTheHeaderAsGiven) {
    const Picture picture = PictureFromRows({"012", "012"});
    // The content is built by hand rather than through Encode, so that a palette shorter than
    // 2^planes, a comment with a zero byte and nonzero header words can all be passed.
    TitleImageContent content = DefaultTitleImageContent();
    content.picture = picture.View();
    const uint16_t palette[] = {0x1234, 0xABCD, 0x0002};
    content.palette = palette;
    content.paletteLength = 3;  // the fourth entry is written as 0
    const uint8_t comment[] = {'h', 0, 'i', '\r', '\n'};
    content.comment = comment;
    content.commentLength = sizeof comment;
    content.wordA = 0x0102;
    content.wordB = 0xFEFF;
    std::vector<uint8_t> stream = {9, 9, 9};  // replaced, not appended to
    // The value -1 makes sure the encoder writes the plane count it chose; index 2 needs two
    // planes.
    int planes = -1;
    ASSERT_EQ(EncodeTitleImage(content, &stream, &planes), EncodeSuccess);
    EXPECT_EQ(planes, 2);
    // After the leading bytes come the comment bytes verbatim (zero byte and CR LF included), then
    // 1A, then the plane count 02. Next are wordA and wordB high byte first, then width 0003 and
    // height 0002, then four palette words. The last row is C0, a repeat of the first.
    EXPECT_EQ(stream, FromHex("51 56 32 37 68 00 69 0D 0A 1A 02 01 02 FE FF 00 03 00 02"
                              "12 34 AB CD 00 02 00 00"
                              "00 40 20"  // the literal row: plane 0 of 0,1,2 then plane 1
                              "C0"));

    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
    EXPECT_EQ(header.commentLength, 3);  // CR LF trimmed by the reader
    EXPECT_EQ(header.wordA, 0x0102);
    EXPECT_EQ(header.wordB, 0xFEFF);
}

// The expected count is the bit length of the largest index, so "3" needs 2 planes and "8" needs
// 4. No rows, empty rows and all-zero pixels all give 0 planes.
TEST(EncodeTitleImage, PlaneCountFromThePicture) {
    const struct {
        std::vector<std::string> rows;
        int planes;
    } cases[] = {
        {{}, 0},    {{"", ""}, 0}, {{"000", "000"}, 0}, {{"001"}, 1}, {{"02", "01"}, 2},
        {{"3"}, 2}, {{"4"}, 3},    {{"7"}, 3},          {{"8"}, 4},   {{"f0", "00"}, 4},
    };
    for (const auto& c : cases) {
        Picture picture = PictureFromRows(c.rows);
        TitleImageContent content = DefaultTitleImageContent();
        content.picture = picture.View();
        // 16 words: those past 2^planes belong to no pixel and are dropped.
        std::vector<uint16_t> palette(16, 0x1234);
        content.palette = palette.data();
        content.paletteLength = palette.size();
        std::vector<uint8_t> stream;
        int planes = -1;
        ASSERT_EQ(EncodeTitleImage(content, &stream, &planes), EncodeSuccess);
        EXPECT_EQ(planes, c.planes) << ::testing::PrintToString(c.rows);
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
        EXPECT_EQ(header.planeCount, c.planes);
        EXPECT_EQ(Decode(stream).rows, c.rows);
    }
}

TEST(EncodeTitleImage, RefusesWhatCannotBeWritten) {
    // Index 2 makes two planes the fewest this picture can be written with, so plane counts of 1
    // or 0 are refused.
    const Picture picture = PictureFromRows({"0120", "0000"});
    Picture tooLarge = PictureFromRows({"0000", "0000"});
    // Index 16 needs a fifth bit, which no plane count up to 4 can hold.
    tooLarge.At(3, 1) = 16;
    // Seventeen words back the paletteLength of 17 in the case below, so that case fails on the
    // count and not for want of data.
    const std::vector<uint16_t> palette(17, 0);
    const std::string terminator = std::string("ab") + '\x1A' + "c";

    const struct {
        const char* name;
        void (*change)(TitleImageContent*);
        EncodeResult want;
    } cases[] = {
        {"plane count 5", [](TitleImageContent* c) { c->planeCount = 5; }, EncodeBadPlaneCount},
        {"plane count -2", [](TitleImageContent* c) { c->planeCount = -2; }, EncodeBadPlaneCount},
        {"index 2 with one plane", [](TitleImageContent* c) { c->planeCount = 1; },
         EncodeIndexOutOfRange},
        {"index 2 with no plane", [](TitleImageContent* c) { c->planeCount = 0; },
         EncodeIndexOutOfRange},
        {"five palette words for two planes",
         [](TitleImageContent* c) {
             c->planeCount = 2;
             c->paletteLength = 5;
         },
         EncodeTooManyPaletteWords},
        {"seventeen palette words", [](TitleImageContent* c) { c->paletteLength = 17; },
         EncodeTooManyPaletteWords},
        {"stride below the width", [](TitleImageContent* c) { c->picture.stride = 3; },
         EncodeBadArgument},
        {"no indexes", [](TitleImageContent* c) { c->picture.indexes = nullptr; },
         EncodeBadArgument},
        {"no palette words for a length", [](TitleImageContent* c) { c->palette = nullptr; },
         EncodeBadArgument},
        {"an unknown style", [](TitleImageContent* c) { c->style = static_cast<EncodeStyle>(2); },
         EncodeBadArgument},
    };
    for (const auto& c : cases) {
        TitleImageContent content = DefaultTitleImageContent();
        content.picture = picture.View();
        content.palette = palette.data();
        // Four words fit two planes, so each case fails only through its own change.
        content.paletteLength = 4;
        c.change(&content);
        // The vector is non-empty so the test can check that a refusal leaves the caller's output
        // exactly as it was.
        std::vector<uint8_t> stream = {1, 2, 3};
        EXPECT_EQ(EncodeTitleImage(content, &stream), c.want) << c.name;
        EXPECT_EQ(stream, (std::vector<uint8_t>{1, 2, 3})) << c.name << ": output kept";
    }

    // A comment containing 1A is refused because that byte would end the comment early. The stream
    // is empty before the call and stays empty.
    TitleImageContent content = DefaultTitleImageContent();
    content.picture = picture.View();
    content.comment = reinterpret_cast<const uint8_t*>(terminator.data());
    content.commentLength = terminator.size();
    std::vector<uint8_t> stream;
    EXPECT_EQ(EncodeTitleImage(content, &stream), EncodeCommentHasTerminator);
    EXPECT_TRUE(stream.empty());

    // Index 16 is refused both when the plane count comes from the picture and when 4 planes are
    // asked for.
    content = DefaultTitleImageContent();
    content.picture = tooLarge.View();
    EXPECT_EQ(EncodeTitleImage(content, &stream), EncodeIndexOutOfRange) << "index 16";
    content.planeCount = 4;
    EXPECT_EQ(EncodeTitleImage(content, &stream), EncodeIndexOutOfRange) << "index 16, 4 planes";
    // A null output pointer is refused as a bad argument before any output is written.
    EXPECT_EQ(EncodeTitleImage(content, nullptr), EncodeBadArgument);
    EXPECT_STREQ(EncodeResultText(EncodeCommentHasTerminator),
                 "the comment contains the byte 0x1A, which would end it");
}

TEST(EncodeTitleImage, ReadsRowsThroughTheStrideAndComparesOnlyPixels) {
    // An 11 x 3 picture in a 16-byte-wide buffer. The bytes past the width are no pixels
    // and differ from row to row: row 2 still repeats row 1, and the last block of row 1
    // still copies from above.
    std::vector<uint8_t> buffer;
    const char* rows[] = {"11111111333", "22222222333", "22222222333"};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 11; ++x) buffer.push_back(static_cast<uint8_t>(rows[y][x] - '0'));
        // The five filler bytes after each row take the values E0, E1 and E2, so a compare that
        // read past the width would see rows 1 and 2 differ.
        buffer.insert(buffer.end(), 5, static_cast<uint8_t>(0xE0 + y));
    }
    TitleImageContent content = DefaultTitleImageContent();
    // The stride is 16, wider than the 11-pixel width, so the encoder must step by the stride and
    // compare only the first 11 bytes of each row.
    content.picture = IndexedPicture{buffer.data(), 16, 11, 3};
    const std::vector<uint16_t> palette(4, 0);
    content.palette = palette.data();
    content.paletteLength = palette.size();
    std::vector<uint8_t> stream;
    ASSERT_EQ(EncodeTitleImage(content, &stream), EncodeSuccess);
    // Row 1 stores block 0 (op 0), and its last partial block copies from above (op 1) because its
    // three pixels match. Row 2 repeats row 1 even though their filler bytes differ.
    EXPECT_EQ(stream, TitleStream()
                          .Planes(2)
                          .Size(11, 3)
                          .Palette(palette)
                          .Literal({"11111111", "333"})
                          .Block("01", {"22222222"})
                          .Repeat()
                          .Bytes());
}

TEST(ColorWordFromRgb, MultiplesOfEightComeBackExactly) {
    // Every colour word (bit 0 clear) through the reader's palette conversion and back.
    for (unsigned word = 0; word < 0x10000; word += 2) {
        // With 0 planes, a 0 x 0 picture still carries one palette word, which is the word under
        // test.
        const std::vector<uint8_t> stream =
            TitleStream().Planes(0).Size(0, 0).Palette({static_cast<uint16_t>(word)}).Bytes();
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
        uint8_t quad[4];
        // The quad's bytes are passed in reverse order, quad[2] first, which is the same order the
        // round-trip test uses on the colour table.
        ConvertPalette(stream.data(), stream.size(), header, quad);
        bool rounded = true;
        ASSERT_EQ(ColorWordFromRgb(quad[2], quad[1], quad[0], &rounded), word);
        ASSERT_FALSE(rounded);
    }
}

// Each component is rounded to the nearest multiple of 8 and capped at level 31. For example, 0x04
// gives 4/8 = 0.5 and rounds up to level 1, 0x7C gives 15.5 and rounds up to level 16, and 0xFC
// gives 31.5, which is capped at 31.
TEST(ColorWordFromRgb, OtherValuesRoundToTheNearestLevel) {
    const struct {
        uint8_t value;
        unsigned level;  // the 5-bit component
        bool rounded;
    } cases[] = {
        {0x00, 0, false},  {0x03, 0, true},  {0x04, 1, true},  {0x07, 1, true},
        {0x08, 1, false},  {0x7B, 15, true}, {0x7C, 16, true}, {0x80, 16, false},
        {0xF8, 31, false}, {0xFB, 31, true}, {0xFC, 31, true}, {0xFF, 31, true},
    };
    for (const auto& c : cases) {
        // The flag starts opposite to the expected value, so the test passes only if the call
        // writes the flag.
        bool rounded = !c.rounded;
        // The first argument lands in bits 6 to 10, the second in bits 11 to 15 and the third in
        // bits 1 to 5.
        EXPECT_EQ(ColorWordFromRgb(c.value, 0, 0, &rounded), c.level << 6) << int{c.value};
        EXPECT_EQ(rounded, c.rounded) << int{c.value};
        EXPECT_EQ(ColorWordFromRgb(0, c.value, 0), c.level << 11) << int{c.value};
        EXPECT_EQ(ColorWordFromRgb(0, 0, c.value), c.level << 1) << int{c.value};
    }
    // Every value lands on a nearest multiple of 8 (0xF8 at most).
    for (int value = 0; value < 256; ++value) {
        // The level is read back from bits 1 to 5 and scaled by 8, then compared against every
        // multiple of 8 up to 0xF8.
        const int back = (ColorWordFromRgb(0, 0, static_cast<uint8_t>(value)) >> 1 & 31) << 3;
        for (int other = 0; other <= 0xF8; other += 8) {
            EXPECT_LE(std::abs(back - value), std::abs(other - value)) << value;
        }
    }
    // 31 << 11 | 31 << 6 | 31 << 1 = F800 + 07C0 + 003E = FFFE, the largest word with bit 0 clear.
    EXPECT_EQ(ColorWordFromRgb(0xF8, 0xF8, 0xF8), 0xFFFE);
}

}  // namespace
}  // namespace vurovi
