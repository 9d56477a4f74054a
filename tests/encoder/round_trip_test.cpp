// decode(encode(p)) == p, indexes and palette, on random and structured pictures of many
// sizes and every plane count, decoded by the plug-in's own decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/title_encoder.h"
#include "tests/encoder/pictures.h"
#include "tests/support/decode.h"

namespace vurovi {
namespace {

using testing::Decode;
using testing::Picture;

// Colour words with bit 0 clear, which a reader keeps whole.
std::vector<uint16_t> RandomPalette(size_t entries, std::mt19937* random) {
    // There is one word per palette entry. With 0 planes the caller asks for 2^0 = 1 entry.
    std::vector<uint16_t> palette(entries);
    for (uint16_t& word : palette) {
        word = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(*random) & ~1);
    }
    return palette;
}

// Each row is one mode byte plus one byte per plane for every group of 8 columns, with a last
// partial group rounded up. For example, a 10 x 5 picture with 2 planes has 2 groups, so each row
// is 1 + 2 * 2 = 5 bytes and the rows total 25.
size_t LiteralSize(const Picture& picture, int planes, size_t headerSize) {
    return headerSize +
           picture.height * (1 + (picture.width + 7) / 8 * static_cast<size_t>(planes));
}

// The result is the number of bits in the largest index. An empty or all-zero picture gives 0, an
// index of 5 gives 3 and an index of 8 gives 4.
int PlanesNeeded(const Picture& picture) {
    int largest = 0;
    for (uint8_t index : picture.indexes) largest = index > largest ? index : largest;
    int planes = 0;
    while ((largest >> planes) != 0) ++planes;
    return planes;
}

// Encodes in both styles with the given plane count (or the picture's own) and checks that
// each decodes to the picture and the palette, and that the smallest is no larger.
void ExpectRoundTrip(const Picture& picture, int planeCount, std::mt19937* random,
                     const std::string& label) {
    SCOPED_TRACE(label);
    // This is the count the encoder is expected to report. kPlaneCountFromPicture resolves to the
    // bit length of the largest index.
    const int planes = planeCount == kPlaneCountFromPicture ? PlanesNeeded(picture) : planeCount;
    const std::vector<uint16_t> palette = RandomPalette(size_t{1} << planes, random);
    // The style values themselves index this array: one slot for the smallest stream and one for
    // the literal-row stream.
    size_t sizes[2] = {0, 0};
    for (EncodeStyle style : {EncodeSmallest, EncodeLiteralRows}) {
        TitleImageContent content = DefaultTitleImageContent();
        content.picture = picture.View();
        content.palette = palette.data();
        content.paletteLength = palette.size();
        // The count is passed unresolved, so that with kPlaneCountFromPicture it is the encoder's
        // own choice that the test checks.
        content.planeCount = planeCount;
        content.style = style;
        std::vector<uint8_t> stream;
        // Starting at -1 makes the check fail if the encoder leaves the count unset.
        int written = -1;
        ASSERT_EQ(EncodeTitleImage(content, &stream, &written), EncodeSuccess);
        EXPECT_EQ(written, planes);

        const testing::DecodedPicture decoded = Decode(stream);
        ASSERT_EQ(decoded.result, ResultSuccess);
        ASSERT_EQ(decoded.rows, picture.Rows()) << "style " << style;
        // Every colour table entry is checked. Entries past the palette must decode to 0, and
        // entries inside it must convert back to their word with no rounding, which holds because
        // every word has bit 0 clear.
        for (size_t i = 0; i < kColorTableEntries; ++i) {
            const uint8_t* quad = decoded.info.data() + kInfoHeaderSize + 4 * i;
            bool rounded = true;
            const uint16_t word = ColorWordFromRgb(quad[2], quad[1], quad[0], &rounded);
            EXPECT_FALSE(rounded);
            EXPECT_EQ(word, i < palette.size() ? palette[i] : 0) << "entry " << i;
        }
        sizes[style] = stream.size();
    }
    // The header is 14 fixed bytes plus 2 per palette word. With 2 planes that is 14 + 2 * 4 = 22
    // bytes.
    const size_t headerSize = 14 + 2 * (size_t{1} << planes);
    EXPECT_EQ(sizes[EncodeLiteralRows], LiteralSize(picture, planes, headerSize));
    EXPECT_LE(sizes[EncodeSmallest], sizes[EncodeLiteralRows]);
    // No stream can be shorter than the header plus one mode byte per row, which is what a picture
    // whose every row is a repeat costs.
    EXPECT_GE(sizes[EncodeSmallest], headerSize + picture.height);
}

// Widths around multiples of 8 and 32 (one op byte covers 32 columns), and the empty ones.
const int kWidths[] = {0,  1,  2,  7,  8,  9,  15, 16, 17, 24, 31,
                       32, 33, 39, 40, 41, 63, 64, 65, 96, 97};
// Heights 0 and 1 leave no row above, and 5 and 9 are tall enough for copies from four rows up to
// read a row of the picture.
const int kHeights[] = {0, 1, 2, 4, 5, 9};

TEST(RoundTrip, StructuredAndRandomPicturesOfEverySizeAndPlaneCount) {
    // A fixed seed makes every failing picture and palette reproducible.
    std::mt19937 random(20240501);
    int pictures = 0;
    for (int width : kWidths) {
        for (int height : kHeights) {
            for (int colors : {1, 2, 3, 4, 7, 8, 16}) {
                const Picture structured =
                    testing::StructuredPicture(width, height, colors, &random);
                const Picture noise = testing::RandomPicture(width, height, colors, &random);
                for (const Picture* picture : {&structured, &noise}) {
                    const std::string label = std::to_string(width) + "x" + std::to_string(height) +
                                              ", " + std::to_string(colors) + " colours, " +
                                              (picture == &noise ? "noise" : "structured");
                    // After the picture's own count, every larger count up to 4 is tried. Smaller
                    // counts would be refused, because the picture holds an index that needs more
                    // planes.
                    ExpectRoundTrip(*picture, kPlaneCountFromPicture, &random, label);
                    for (int planes = PlanesNeeded(*picture); planes <= 4; ++planes) {
                        ExpectRoundTrip(*picture, planes, &random,
                                        label + ", " + std::to_string(planes) + " planes");
                    }
                    pictures += 1;
                }
            }
        }
    }
    // The loops produce 21 widths * 6 heights * 7 colour counts * 2 pictures = 1764, so this check
    // fails only if the loops stop running.
    EXPECT_GT(pictures, 1000);
}

TEST(RoundTrip, TallAndWidePictures) {
    std::mt19937 random(7);
    const struct {
        int width;
        int height;
    } sizes[] = {{1, 300}, {300, 1}, {640, 40}, {2049, 3}, {3, 2049}};
    for (const auto& size : sizes) {
        for (int colors : {2, 16}) {
            ExpectRoundTrip(testing::StructuredPicture(size.width, size.height, colors, &random),
                            kPlaneCountFromPicture, &random,
                            std::to_string(size.width) + "x" + std::to_string(size.height));
        }
    }
}

}  // namespace
}  // namespace vurovi
