// The widening loops of libvurovi against its table loops, level by level: each vector loop
// the processor can run (SSSE3, AVX2, AVX-512 VBMI) must give the table loops' bytes for every
// width, output alignment and palette, with the packed row at the start of its own output row
// as the decoder places it, and must not write past the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/library.h"

namespace vurovi {
namespace {

struct Level {
    const char* name;
    bool ssse3, avx2, vbmi;
};

// The levels this processor runs, as the library finds them; the first, the table loops, is
// the reference.
std::vector<Level> Levels() {
    vurovi_info info{};
    PairTable widest;
    BuildPairTable(info, VUROVI_LAYOUT_RGBA8, &widest);
    std::vector<Level> levels{{"table", false, false, false}};
    if (widest.ssse3) levels.push_back({"ssse3", true, false, false});
    if (widest.avx2) levels.push_back({"avx2", true, true, false});
    if (widest.vbmi) levels.push_back({"vbmi", true, true, true});
    return levels;
}

constexpr uint8_t kCanary = 0xA5;

// One row widened in place: the packed bytes copied to the start of a row at `offset` bytes
// past a 64-byte boundary, with canaries after it.
std::vector<uint8_t> WidenInPlace(const std::vector<uint8_t>& packed, uint32_t width, size_t offset,
                                  const PairTable& table) {
    const size_t rowBytes = std::max(table.pixelBytes * width, packed.size());
    std::vector<uint8_t> memory(rowBytes + offset + 64 + 128, kCanary);
    uint8_t* base = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64) % 64;
    uint8_t* row = base + offset;
    if (!packed.empty()) std::memcpy(row, packed.data(), packed.size());
    Widen(row, row, width, table);
    FinishWidening(table);
    for (const uint8_t* after = row + rowBytes; after < memory.data() + memory.size(); ++after) {
        if (*after != kCanary) {
            ADD_FAILURE() << "written past the row, at byte " << (after - row);
            break;
        }
    }
    return std::vector<uint8_t>(row, row + table.pixelBytes * width);
}

TEST(Widening, EveryVectorLoopGivesTheTableLoopsBytes) {
    const std::vector<Level> levels = Levels();
    std::mt19937 random(7);
    const uint32_t widths[] = {0,  1,  2,  3,  15, 16,  17,  31,  32,  33,  63,  64,
                               65, 94, 95, 96, 97, 127, 128, 129, 191, 192, 640, 1001};
    for (const vurovi_layout layout :
         {VUROVI_LAYOUT_INDEX8, VUROVI_LAYOUT_RGB8, VUROVI_LAYOUT_RGBA8}) {
        for (const bool stream : {false, true}) {
            for (const uint32_t width : widths) {
                vurovi_info info{};
                for (auto& colour : info.palette_rgb) {
                    for (auto& channel : colour) channel = static_cast<uint8_t>(random());
                }
                std::vector<uint8_t> packed(RowStride(static_cast<uint16_t>(width)));
                for (auto& byte : packed) byte = static_cast<uint8_t>(random());
                for (size_t offset = 0; offset < 64; offset += stream ? 16 : 1) {
                    PairTable table;
                    BuildPairTable(info, layout, &table);
                    table.stream = stream;
                    std::vector<uint8_t> expected;
                    for (const Level& level : levels) {
                        table.ssse3 = level.ssse3;
                        table.avx2 = level.avx2;
                        table.vbmi = level.vbmi;
                        const std::vector<uint8_t> got = WidenInPlace(packed, width, offset, table);
                        if (&level == &levels.front()) {
                            expected = got;
                            continue;
                        }
                        ASSERT_EQ(got, expected)
                            << level.name << ", layout " << layout << ", width " << width
                            << ", offset " << offset << (stream ? ", streaming" : "");
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vurovi
