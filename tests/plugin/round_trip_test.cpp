// Pictures written by the encoder come back through the plug-in exactly: the indexes in the
// bits block and the palette in the colour table. And each shipped sample gives the bitmap
// drawn for it, pixel for pixel, by file and as a memory image.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_encoder.h"
#include "tests/plugin/plugin_under_test.h"

namespace vurovi::testing {
namespace {

// With this flag the buffer argument is a path and the length is 0, as GetBlocks is called for
// files.
constexpr uint32_t kFileFlag = 0;
// With this flag the buffer is the stream in memory and the length is its size in bytes.
constexpr uint32_t kMemoryFlag = 1;
// The bytes that come before the info block in a sample .bmp file.
constexpr size_t kBmpFileHeaderSize = 14;

// A missing file gives an empty vector, which the tests catch with their size checks.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

struct Blocks {
    // The call always overwrites this value; info and bits stay empty unless the call succeeds.
    int32_t result = -100;
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};

// TakeBlock copies each block out and frees it, so no block the module hands over stays live after
// a success.
Blocks GetBlocks(const char* buffer, HostLength length, uint32_t flag) {
    Blocks blocks;
    HostBlock info = nullptr;
    HostBlock bits = nullptr;
    blocks.result = CallGetPicture(buffer, length, flag, &info, &bits, nullptr, 0);
    if (blocks.result == ResultSuccess) {
        blocks.info = TakeBlock(info).bytes;
        blocks.bits = TakeBlock(bits).bytes;
    }
    return blocks;
}

// Pictures with what the encoder looks for: repeated rows, blocks that repeat 1 and 4 rows
// up and 8 columns to the left, and noise; widths around multiples of 8 and 32.
std::vector<uint8_t> DrawPicture(int width, int height, int colours, uint32_t seed) {
    // Seeded, so each picture is the same on every run.
    std::mt19937 random(seed);
    std::vector<uint8_t> indexes(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Kinds 0, 1 and 2 copy from above, from 4 rows up or from 8 columns to the left; kinds 3
        // and 4, and any copy with no source row or column yet, give noise in 0 to colours - 1.
        const unsigned kind = random() % 5;
        for (int x = 0; x < width; ++x) {
            uint8_t& pixel = indexes[static_cast<size_t>(y) * width + x];
            if (kind == 0 && y > 0) {
                pixel = indexes[static_cast<size_t>(y - 1) * width + x];
            } else if (kind == 1 && y >= 4 && random() % 4 != 0) {
                pixel = indexes[static_cast<size_t>(y - 4) * width + x];
            } else if (kind == 2 && x >= 8) {
                pixel = indexes[static_cast<size_t>(y) * width + x - 8];
            } else {
                pixel = static_cast<uint8_t>(random() % colours);
            }
        }
    }
    return indexes;
}

TEST(PluginRoundTrip, EncodedPicturesComeBackExactly) {
    const struct {
        int width, height, colours;
    } sizes[] = {{1, 1, 2}, {13, 7, 4}, {31, 9, 16}, {33, 12, 8}, {64, 40, 16}, {97, 5, 3}};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::vector<uint8_t> indexes =
            DrawPicture(size.width, size.height, size.colours, seed++);
        std::vector<uint16_t> palette;
        for (int i = 0; i < size.colours; ++i)
            palette.push_back(ColorWordFromRgb(static_cast<uint8_t>(i * 16),
                                               static_cast<uint8_t>(255 - i * 8),
                                               static_cast<uint8_t>(i * 40)));
        TitleImageContent content = DefaultTitleImageContent();
        content.picture = {indexes.data(), static_cast<size_t>(size.width),
                           static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height)};
        content.palette = palette.data();
        content.paletteLength = palette.size();
        std::vector<uint8_t> stream;
        ASSERT_EQ(EncodeTitleImage(content, &stream), EncodeSuccess) << name;

        const std::string path = WriteTempFile("round_trip_" + name + ".vkt", stream);
        const Blocks byMemory = GetBlocks(reinterpret_cast<const char*>(stream.data()),
                                          static_cast<HostLength>(stream.size()), kMemoryFlag);
        const Blocks byFile = GetBlocks(path.c_str(), 0, kFileFlag);
        // The file is removed before the assertions, so a failing case leaves no temporary file
        // behind.
        std::remove(path.c_str());
        ASSERT_EQ(byMemory.result, ResultSuccess) << name;
        ASSERT_EQ(byFile.result, ResultSuccess) << name;
        EXPECT_EQ(byFile.info, byMemory.info) << name;
        EXPECT_EQ(byFile.bits, byMemory.bits) << name;

        const size_t stride = RowStride(static_cast<uint16_t>(size.width));
        for (int y = 0; y < size.height; ++y) {
            // Bitmap rows run from the bottom up: picture row y sits at bitmap row height - 1 - y.
            const uint8_t* row = byMemory.bits.data() + stride * (size.height - 1 - y);
            for (int x = 0; x < size.width; ++x) {
                // Two pixels per byte with the even x in the high nibble: x = 3 is the low nibble
                // of byte 1.
                const int have = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
                ASSERT_EQ(have, indexes[static_cast<size_t>(y) * size.width + x])
                    << name << " at (" << x << ", " << y << ")";
            }
        }
        for (int i = 0; i < size.colours; ++i) {
            const uint8_t* quad = byMemory.info.data() + kInfoHeaderSize + 4 * i;
            // The colour table holds blue, green, red in that order; the palette word's 5-bit
            // fields at bits 1, 11 and 6 scale by 8, so a field of 31 gives 248.
            EXPECT_EQ(quad[0], (palette[i] >> 1 & 31) << 3) << name << " entry " << i;
            EXPECT_EQ(quad[1], (palette[i] >> 11 & 31) << 3) << name << " entry " << i;
            EXPECT_EQ(quad[2], (palette[i] >> 6 & 31) << 3) << name << " entry " << i;
        }
    }
}

TEST(PluginRoundTrip, SamplesGiveTheBitmapsDrawnForThem) {
    for (const char* sample : {"demo", "boing", "rings", "tiny"}) {
        const std::string base = std::string(VUROVI_SOURCE_DIR "/samples/") + sample;
        const std::vector<uint8_t> stream = ReadWholeFile(base + ".vkt");
        const std::vector<uint8_t> bitmap = ReadWholeFile(base + ".bmp");
        ASSERT_GT(stream.size(), 0u) << sample;
        // The bitmap must be longer than its file header and info block, so the bits block has at
        // least one byte.
        ASSERT_GT(bitmap.size(), kBmpFileHeaderSize + kInfoBlockSize) << sample;
        // The info block is taken right after the 14-byte file header, and the bits block is every
        // byte after that.
        const std::vector<uint8_t> wantInfo(bitmap.begin() + kBmpFileHeaderSize,
                                            bitmap.begin() + kBmpFileHeaderSize + kInfoBlockSize);
        const std::vector<uint8_t> wantBits(bitmap.begin() + kBmpFileHeaderSize + kInfoBlockSize,
                                            bitmap.end());
        const Blocks byFile = GetBlocks((base + ".vkt").c_str(), 0, kFileFlag);
        const Blocks byMemory = GetBlocks(reinterpret_cast<const char*>(stream.data()),
                                          static_cast<HostLength>(stream.size()), kMemoryFlag);
        for (const Blocks* blocks : {&byFile, &byMemory}) {
            const char* way = blocks == &byFile ? "by file" : "as a memory image";
            ASSERT_EQ(blocks->result, ResultSuccess) << sample << " " << way;
            EXPECT_TRUE(blocks->info == wantInfo) << sample << " " << way << ": info block";
            EXPECT_TRUE(blocks->bits == wantBits) << sample << " " << way << ": bits block";
        }
    }
}

}  // namespace
}  // namespace vurovi::testing
