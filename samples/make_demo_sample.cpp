// Makes samples/demo.vkt, the picture the demo opens through the plug-in, and
// samples/demo.bmp, the bitmap a viewer must get from it.
//
// The picture is drawn pixel by pixel (sky bands, a sun, hills, a chequered floor, a
// frame), then written as a title image choosing for each row the smallest of a repeat row,
// a block row (each 8-pixel block copied from above, from the left, from four rows above,
// or stored) and a literal row. The expected bitmap comes straight from the drawing and
// the palette, not from the decoder; before writing, the stream is decoded once to make sure
// it gives back the drawing.
//
// Usage: make_demo_sample OUT.vkt OUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/title_stream.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 100;
constexpr int kBlock = 8;

struct Colour {
    int red, green, blue;  // 5 bits each
};

const Colour kPalette[16] = {
    {2, 4, 12},   {3, 7, 16},  {5, 11, 20}, {8, 15, 24},  {12, 20, 27}, {17, 25, 30},
    {31, 29, 6},  {31, 20, 2}, {6, 18, 5},  {4, 13, 3},   {22, 14, 7},  {28, 23, 15},
    {31, 31, 31}, {0, 0, 0},   {26, 4, 4},  {16, 16, 16},
};

// Colour word of the format: green in bits 15..11, red in 10..6, blue in 5..1.
uint16_t ColourWord(const Colour& c) {
    return static_cast<uint16_t>(c.green << 11 | c.red << 6 | c.blue << 1);
}

using Picture = std::vector<std::vector<int>>;  // [row][column] palette index, top row first

Picture Draw() {
    Picture picture(kHeight, std::vector<int>(kWidth));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int index = y / 10;  // sky: six bands, dark at the top
            const int sunX = x - 120, sunY = y - 28;
            if (sunX * sunX + sunY * sunY <= 14 * 14) index = 6;
            if (sunX * sunX + sunY * sunY <= 8 * 8) index = 7;
            const int hillTop = 52 + static_cast<int>(std::lround(7 * std::sin(x / 14.0)));
            if (y >= hillTop) index = (x / 40) % 2 == 0 ? 8 : 9;
            if (y >= 70) index = ((x / kBlock) + (y - 70) / 2) % 2 == 0 ? 10 : 11;
            if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1) index = 13;
            if (y >= 84 && y < 88 && x >= 24 && x < 136) index = 14;  // a red bar on the floor
            picture[y][x] = index;
        }
    }
    return picture;
}

std::string Pixels(const Picture& picture, int y, int x0, int n) {
    std::string digits;
    for (int x = x0; x < x0 + n; ++x) digits += "0123456789abcdef"[picture[y][x]];
    return digits;
}

bool SameBlock(const Picture& picture, int y, int x0, int n, int fromY, int fromX0) {
    if (fromY < 0 || fromX0 < 0) return false;
    for (int k = 0; k < n; ++k) {
        if (picture[y][x0 + k] != picture[fromY][fromX0 + k]) return false;
    }
    return true;
}

std::vector<uint8_t> Encode(const Picture& picture) {
    using vurovi::testing::TitleStream;
    std::vector<uint16_t> palette;
    for (const Colour& c : kPalette) palette.push_back(ColourWord(c));
    TitleStream stream;
    stream.Comment("vurovi demo picture\r\n").Planes(4).Size(kWidth, kHeight).Palette(palette);
    const int planes = 4;
    const int blocks = (kWidth + kBlock - 1) / kBlock;
    for (int y = 0; y < kHeight; ++y) {
        if (y > 0 && picture[y] == picture[y - 1]) {
            stream.Repeat();
            continue;
        }
        std::string ops;
        std::vector<std::string> blockGroups, literalGroups;
        for (int b = 0; b < blocks; ++b) {
            const int x = b * kBlock;
            const int n = kWidth - x < kBlock ? kWidth - x : kBlock;
            literalGroups.push_back(Pixels(picture, y, x, n));
            if (SameBlock(picture, y, x, n, y - 1, x)) {
                ops += '1';
            } else if (SameBlock(picture, y, x, n, y, x - kBlock)) {
                ops += '2';
            } else if (SameBlock(picture, y, x, n, y - 4, x)) {
                ops += '3';
            } else {
                ops += '0';
                blockGroups.push_back(Pixels(picture, y, x, n));
            }
        }
        const size_t blockRow = 1 + (kWidth - 1) / 32 + 1 + blockGroups.size() * planes;
        const size_t literalRow = 1 + literalGroups.size() * planes;
        if (blockRow < literalRow) {
            stream.Block(ops, blockGroups);
        } else {
            stream.Literal(literalGroups);
        }
    }
    return stream.Bytes();
}

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A .bmp file as a viewer writes what the plug-in hands it: file header, the info block
// (BITMAPINFOHEADER and 16 colours), then the 4-bit rows bottom-up.
std::vector<uint8_t> Bitmap(const Picture& picture) {
    const uint32_t stride = (kWidth * 4 + 31) / 32 * 4;
    const uint32_t infoSize = 40 + 16 * 4;
    const uint32_t bitsOffset = 14 + infoSize;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(&out, bitsOffset + stride * kHeight);
    Put32(&out, 0);
    Put32(&out, bitsOffset);
    for (uint32_t value : {40u, uint32_t{kWidth}, uint32_t{kHeight}}) Put32(&out, value);
    Put16(&out, 1);  // planes
    Put16(&out, 4);  // bits per pixel
    for (uint32_t value : {0u, 0u, 1u, 1u, 16u, 0u})
        Put32(&out, value);  // as the plug-in fills them
    for (const Colour& c : kPalette) {
        for (int component : {c.blue, c.green, c.red, 0})
            out.push_back(static_cast<uint8_t>(component << 3));
    }
    for (int y = kHeight - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < kWidth; ++x)
            row[x / 2] |= static_cast<uint8_t>(picture[y][x] << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool Write(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.vkt OUT.bmp\n", argv[0]);
        return 2;
    }
    const Picture picture = Draw();
    const std::vector<uint8_t> stream = Encode(picture);

    const vurovi::testing::DecodedPicture decoded = vurovi::testing::Decode(stream);
    for (int y = 0; y < kHeight; ++y) {
        if (decoded.result != 0 || decoded.rows[y] != Pixels(picture, y, 0, kWidth)) {
            std::fprintf(stderr, "the stream does not decode to the drawing (row %d)\n", y);
            return 1;
        }
    }
    if (!Write(argv[1], stream) || !Write(argv[2], Bitmap(picture))) {
        std::fprintf(stderr, "cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes; %s: the bitmap it decodes to\n", argv[1], stream.size(), argv[2]);
    return 0;
}
