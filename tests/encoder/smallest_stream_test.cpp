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
#include "tests/support/decode.h"

namespace vurovi {
namespace {

using testing::Picture;

void AppendGroup(const Picture& picture, int x, int y, int planes, std::vector<uint8_t>* row) {
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t byte = 0;
        for (int i = 0; i < 8 && x + i < picture.width; ++i) {
            byte |= static_cast<uint8_t>(((picture.At(x + i, y) >> plane) & 1) << (7 - i));
        }
        row->push_back(byte);
    }
}

// Every form row y can be written in: a literal row, a repeat row, and a block row for each
// choice of op in each block. Stored groups hold the picture's pixels: any other group
// decodes to other pixels, but for the spare bits of a last partial group, which change no
// size; nor do the mode byte's low bits or the unused op fields, so these forms have every
// size an encoding of the row can have.
std::vector<std::vector<uint8_t>> RowForms(const Picture& picture, int y, int planes) {
    const int blocks = picture.width == 0 ? 1 : (picture.width + 7) / 8;
    std::vector<std::vector<uint8_t>> forms;
    std::vector<uint8_t> literal = {kModeLiteralRow};
    for (int x = 0; x < picture.width; x += 8) AppendGroup(picture, x, y, planes, &literal);
    forms.push_back(literal);
    forms.push_back({kModeRepeatRow});
    for (int choice = 0; choice < 1 << (2 * blocks); ++choice) {
        std::vector<uint8_t> row = {kModeBlockRow};
        row.resize(1 + BlockRowOpBytes(static_cast<uint16_t>(picture.width)), 0);
        for (int b = 0; b < blocks; ++b) {
            const int op = (choice >> (2 * b)) & 3;
            row[1 + b / 4] |= static_cast<uint8_t>(op << (6 - 2 * (b % 4)));
            if (op == BlockOpLiteral) AppendGroup(picture, 8 * b, y, planes, &row);
        }
        forms.push_back(row);
    }
    return forms;
}

// Tries every combination of row forms, decoding each with the plug-in's row decoder, and
// keeps the shortest whose pixels are the picture's. Nothing is cut short: a row that
// decodes wrong still has every combination of the rows below it tried.
struct Search {
    const Picture& picture;
    std::vector<std::vector<std::vector<uint8_t>>> forms;  // per row
    TitleHeader header;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> want;  // the picture as a decoded surface
    PixelSurface surface;
    size_t shortest = SIZE_MAX;
    long encodings = 0;

    void Try(int y, size_t length) {
        if (y == picture.height) {
            ++encodings;
            if (bits == want && length < shortest) shortest = length;
            return;
        }
        for (const std::vector<uint8_t>& row : forms[y]) {
            ASSERT_EQ(DecodeRow(y, header, row.data(), row.size(), 0, &surface), row.size());
            Try(y + 1, length + row.size());
        }
    }
};

// The rows' share of the shortest encoding.
size_t ShortestRows(const Picture& picture, int planes, long* encodings) {
    Search search{picture, {}, {}, {}, {}, {}};
    for (int y = 0; y < picture.height; ++y) {
        search.forms.push_back(RowForms(picture, y, planes));
    }
    search.header.planeCount = static_cast<uint16_t>(planes);
    search.header.width = static_cast<uint16_t>(picture.width);
    search.header.height = static_cast<uint16_t>(picture.height);
    const uint16_t width = search.header.width, height = search.header.height;
    search.bits.assign(SurfaceSize(width, height), 0);
    search.want = search.bits;
    PixelSurface want{search.want.data(), RowStride(width), width, height};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) PutPixel(x, y, picture.At(x, y), &want);
    }
    search.surface = PixelSurface{search.bits.data(), RowStride(width), width, height};
    search.Try(0, 0);
    *encodings += search.encodings;
    return search.shortest;
}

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
