// The sample pictures in samples/ decode, and each is the encoder's smallest stream of its
// own picture: re-encoding what it decodes to gives the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/title_encoder.h"
#include "codec/title_header.h"
#include "tests/encoder/pictures.h"
#include "tests/support/decode.h"

namespace vurovi {
namespace {

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST(Samples, DecodeAndAreTheSmallestStreamOfTheirPicture) {
    const struct {
        const char* name;
        int width;
        int height;
        int planes;
    } samples[] = {
        {"demo", 320, 200, 4},
        {"boing", 640, 400, 4},
        {"rings", 320, 200, 1},
        {"tiny", 16, 16, 2},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::vector<uint8_t> stream =
            ReadFile(std::string(VUROVI_SOURCE_DIR "/samples/") + sample.name + ".vkt");
        TitleHeader header;
        // The header is parsed on its own first, so that its fields can be compared with the sizes
        // expected for the sample.
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
        EXPECT_EQ(header.width, sample.width);
        EXPECT_EQ(header.height, sample.height);
        EXPECT_EQ(header.planeCount, sample.planes);
        const testing::DecodedPicture decoded = testing::Decode(stream);
        ASSERT_EQ(decoded.result, ResultSuccess);

        // The picture and palette are rebuilt only from what the stream carries, so the re-encode
        // below starts from the decoded data and not from the original sample source.
        const testing::Picture picture = testing::PictureFromRows(decoded.rows);
        std::vector<uint16_t> palette;
        for (size_t i = 0; i < header.paletteEntries; ++i) {
            const size_t at = header.paletteOffset + 2 * i;
            // Palette words are stored high byte first.
            palette.push_back(static_cast<uint16_t>(stream[at] << 8 | stream[at + 1]));
        }
        // The comment starts right after the leading magic bytes and runs up to the first
        // terminator byte. Passing it back verbatim lets the header re-encode to the same bytes.
        const uint8_t* comment = stream.data() + kMagicLength;
        const size_t commentLength =
            static_cast<const uint8_t*>(std::memchr(comment, kCommentTerminator, stream.size())) -
            comment;
        TitleImageContent content = DefaultTitleImageContent();
        content.picture = picture.View();
        content.palette = palette.data();
        content.paletteLength = palette.size();
        // The header's plane count is used rather than the picture's, because a sample may declare
        // more planes than its largest index needs.
        content.planeCount = header.planeCount;
        content.comment = comment;
        content.commentLength = commentLength;
        std::vector<uint8_t> again;
        // The default style is kept, so the re-encoded stream must equal the sample exactly if the
        // sample is the encoder's smallest stream.
        ASSERT_EQ(EncodeTitleImage(content, &again), EncodeSuccess);
        EXPECT_TRUE(again == stream);
    }
}

}  // namespace
}  // namespace vurovi
