/*
 * Tests for ParseTitleHeader and HasTitleMagic. The layout they expect is four magic bytes, a
 * comment, a terminator byte, a plane count byte and four 16-bit words, then a palette of two
 * bytes per entry and then the pixel data. Header fields are checked as offsets into the stream,
 * so any change to the comment length moves every later offset. Streams that are cut short, carry
 * the wrong magic or have more than four planes must give ResultUnknownFormat, while a cut inside
 * the palette still parses.
 */
#include "codec/title_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/title_stream.h"

namespace vurovi {
namespace {

using testing::TitleStream;

// The stream's comment bytes and the length the parser must report after trimming.
struct CommentCase {
    const char* name;
    std::string comment;  // raw bytes between magic and terminator
    int32_t wantLength;
};

TEST(ParseTitleHeader, TrimsOneLineEndFromTheComment) {
    // At most one line end is trimmed. A final CR LF pair goes; otherwise a final CR or LF goes,
    // but only when it is not the comment's only byte. So "ab\n\r" loses only the CR, and a lone
    // "\n" keeps its length of 1.
    const CommentCase cases[] = {
        {"none", "", 0},
        {"plain", "abc", 3},
        {"crlf", "abc\r\n", 3},
        {"lf", "abc\n", 3},
        {"cr", "abc\r", 3},
        {"cr cr", "ab\r\r", 3},
        {"lf lf", "ab\n\n", 3},
        {"lf cr keeps lf", "ab\n\r", 3},
        {"cr inside keeps the last byte", "ab\rc", 4},
        {"lone lf is not trimmed", "\n", 1},
        {"lone cr is not trimmed", "\r", 1},
        {"crlf only", "\r\n", 0},
        {"zero bytes count", std::string("a\0b", 3), 3},
    };
    // An empty or fully trimmed comment is reported with offset 0; any other starts at 4, just
    // after the magic.
    for (const CommentCase& c : cases) {
        const std::vector<uint8_t> stream = TitleStream().Comment(c.comment).Size(3, 2).Bytes();
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess) << c.name;
        EXPECT_EQ(header.commentLength, c.wantLength) << c.name;
        EXPECT_EQ(header.commentOffset, c.wantLength > 0 ? 4u : 0u) << c.name;
        // The fields after the terminator are found wherever the comment ends.
        EXPECT_EQ(header.width, 3) << c.name;
        EXPECT_EQ(header.height, 2) << c.name;
        // Magic (4), the untrimmed comment, then terminator, plane count and four words (10): the
        // trimmed length never moves the palette.
        EXPECT_EQ(header.paletteOffset, 4 + c.comment.size() + 10) << c.name;
    }
}

// bitsPerPixel reads 4 even with 2 planes. The palette offset is 4 + 5 + 10 = 19, and 4 entries of
// 2 bytes put the pixel data at 27.
TEST(ParseTitleHeader, ReadsTheFixedFields) {
    const std::vector<uint8_t> stream =
        TitleStream().Comment("abc\r\n").Planes(2).Words(0x1234, 0xBEEF).Size(640, 400).Bytes();
    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
    EXPECT_EQ(header.planeCount, 2);
    EXPECT_EQ(header.bitsPerPixel, 4);
    EXPECT_EQ(header.wordA, 0x1234);
    EXPECT_EQ(header.wordB, 0xBEEF);
    EXPECT_EQ(header.width, 640);
    EXPECT_EQ(header.height, 400);
    EXPECT_EQ(header.paletteOffset, 19u);  // plane count at 10, four words, then the palette
    EXPECT_EQ(header.paletteEntries, 4);
    EXPECT_EQ(header.pixelDataOffset, 27u);
}

// 1 << planes entries of two bytes each, so 2u << planes bytes: from 2 bytes for 0 planes up to 32
// bytes for 4 planes.
TEST(ParseTitleHeader, PlaneCountSizesThePalette) {
    for (int planes = 0; planes <= 4; ++planes) {
        const std::vector<uint8_t> stream = TitleStream().Planes(planes).Bytes();
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
        EXPECT_EQ(header.paletteEntries, 1 << planes);
        EXPECT_EQ(header.pixelDataOffset, header.paletteOffset + (2u << planes));
    }
}

// Plane counts above 4 are refused, as is a stream whose comment never ends.
TEST(ParseTitleHeader, RefusesWhatIsNotATitleImage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    };
    std::vector<uint8_t> wrongMagic = TitleStream().Bytes();
    wrongMagic[3] = '8';
    const Case cases[] = {
        {"empty", {}},
        {"magic cut", {'Q', 'V', '2'}},
        {"wrong magic", wrongMagic},
        {"no terminator", {'Q', 'V', '2', '7', 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"planes 5", TitleStream().Planes(5).Bytes()},
        {"planes 8", TitleStream().Planes(8).Bytes()},
        {"planes 255", TitleStream().Planes(255).Bytes()},
    };
    for (const Case& c : cases) {
        TitleHeader header;
        EXPECT_EQ(ParseTitleHeader(c.stream.data(), c.stream.size(), &header), ResultUnknownFormat)
            << c.name;
    }
}

// Here fixedEnd is 16, so every length from 16 up parses even though the 32-byte palette and the
// pixel data may be missing.
TEST(ParseTitleHeader, NeedsTheWholeFixedHeaderButNotThePalette) {
    const std::vector<uint8_t> stream = TitleStream().Comment("hi").Planes(4).Size(8, 8).Bytes();
    const size_t fixedEnd = 4 + 2 + 1 + 9;  // magic, comment, terminator, plane count + words
    for (size_t available = 0; available <= stream.size(); ++available) {
        // A buffer of exactly `available` bytes, so a read past it is a sanitizer report.
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + available);
        cut.shrink_to_fit();
        TitleHeader header;
        const Result want = available < fixedEnd ? ResultUnknownFormat : ResultSuccess;
        EXPECT_EQ(ParseTitleHeader(cut.data(), available, &header), want) << available;
    }
}

// At least four bytes must be given, and bytes after the fourth are ignored. Flipping bit 0x20
// changes the case of the letters, so the check is case sensitive.
TEST(HasTitleMagic, LooksAtTheFirstFourBytesOnly) {
    const uint8_t magicThenJunk[] = {'Q', 'V', '2', '7', 0xFF};
    EXPECT_TRUE(HasTitleMagic(magicThenJunk, 4));
    EXPECT_TRUE(HasTitleMagic(magicThenJunk, 5));
    EXPECT_FALSE(HasTitleMagic(magicThenJunk, 3));
    for (int i = 0; i < 4; ++i) {
        uint8_t changed[] = {'Q', 'V', '2', '7'};
        changed[i] ^= 0x20;  // q, v, the control byte 0x12, 0x17
        EXPECT_FALSE(HasTitleMagic(changed, 4)) << "byte " << i;
    }
}

}  // namespace
}  // namespace vurovi
