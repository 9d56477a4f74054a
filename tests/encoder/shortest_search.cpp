#include "tests/encoder/shortest_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_header.h"

namespace vurovi::testing {

namespace {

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
}  // namespace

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

}  // namespace vurovi::testing
