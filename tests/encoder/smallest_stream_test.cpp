// The encoder's stream is the smallest of all encodings of the picture with its plane count,
// checked against a search through every encoding of tiny pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_encoder.h"
#include "codec/title_header.h"
#include "tests/encoder/pictures.h"
#include "tests/encoder/shortest_search.h"
#include "tests/support/decode.h"

namespace vurovi {
namespace {

using testing::Picture;
using testing::ShortestRows;

TEST(SmallestStream, NoEncodingOfATinyPictureIsShorter) {
    // Sizes whose encodings can all be tried: (2 + 4^blocks)^rows of them. Six rows let
    // copies from four rows above read a row of the picture.
    const struct {
        std::vector<int> widths;
        std::vector<int> heights;
        int picturesEach;
    } shapes[] = {
        {{0, 1, 3, 5, 8}, {1, 2, 3, 4, 5}, 6},
        {{8}, {6}, 6},
        {{9, 12, 16}, {1, 2, 3}, 8},
        {{16}, {4}, 3},
        {{17, 24}, {1, 2}, 8},
        {{24}, {3}, 1},
        {{32}, {2}, 3},
        {{33, 40}, {1}, 6},
    };
    std::mt19937 random(1234);
    long encodings = 0;
    int pictures = 0;
    for (const auto& shape : shapes) {
        for (int width : shape.widths) {
            for (int height : shape.heights) {
                for (int planes = 0; planes <= 2; ++planes) {
                    const int colors = 1 << planes;
                    const int count = planes == 0 ? 1 : shape.picturesEach;
                    for (int i = 0; i < count; ++i) {
                        // Mostly structured pictures, full of repeats and copies; some noise
                        // in two colours, the most a block row can lose to.
                        const Picture picture =
                            i % 3 == 2 ? testing::RandomPicture(width, height, colors, &random)
                                       : testing::StructuredPicture(width, height, colors, &random);
                        SCOPED_TRACE(::testing::PrintToString(picture.Rows()) + ", " +
                                     std::to_string(planes) + " planes");
                        TitleImageContent content = DefaultTitleImageContent();
                        content.picture = picture.View();
                        content.planeCount = planes;
                        std::vector<uint8_t> stream;
                        ASSERT_EQ(EncodeTitleImage(content, &stream), EncodeSuccess);
                        ASSERT_EQ(testing::Decode(stream).rows, picture.Rows());

                        const size_t headerSize = 14 + (size_t{2} << planes);
                        ASSERT_EQ(stream.size(),
                                  headerSize + ShortestRows(picture, planes, &encodings));
                        ++pictures;
                    }
                }
            }
        }
    }
    RecordProperty("pictures", pictures);
    RecordProperty("encodings", std::to_string(encodings));
    EXPECT_GT(pictures, 300);
    EXPECT_GT(encodings, 2000000);
}

}  // namespace
}  // namespace vurovi
