// Random title images for differential tests: every row kind and op, mode bytes with
// random low bits, sparse and dense plane groups, sometimes bytes after the rows.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "codec/row_decoder.h"
#include "tests/support/title_stream.h"

namespace vurovi::testing {

class RandomStreams {
  public:
    explicit RandomStreams(uint32_t seed) : rng_(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }

    // A random width: mostly 0 to 80, sometimes one of a few large ones.
    int Width() {
        static const int kLarge[] = {255, 640, 1001, 4096, 65535};
        return Below(20) == 0 ? kLarge[Below(5)] : Below(81);
    }

    // A plane group's bytes: random, or sparse, so that runs of equal pixels occur as well.
    void AppendGroups(int count, int planes, std::vector<uint8_t>* out) {
        const bool sparse = Below(3) == 0;
        for (int i = 0; i < count * planes; ++i) {
            out->push_back(sparse && Below(4) != 0 ? 0 : Byte());
        }
    }

    // An op byte: uniformly random; mostly literal fields; or often one of the four-of-a-kind
    // bytes that are decoded as runs.
    uint8_t OpByte(int style) {
        static const uint8_t kUniform[] = {0x00, 0x55, 0xAA, 0xFF};
        if (style == 0) return Byte();
        if (style == 1) {
            uint8_t ops = 0;
            for (int f = 0; f < 4; ++f) {
                ops = static_cast<uint8_t>(ops << 2 | (Below(4) == 0 ? Below(4) : 0));
            }
            return ops;
        }
        return Below(4) == 0 ? Byte() : kUniform[style == 2 ? Below(4) : Below(2) * 2 + 1];
    }

    std::vector<uint8_t> Picture(int planes, int width, int height) {
        const int blocks = (width + 7) / 8;
        std::vector<uint8_t> rows;
        for (int y = 0; y < height; ++y) {
            const int kind = Below(3);
            if (kind == 0) {
                rows.push_back(static_cast<uint8_t>(Below(0x80)));  // literal row
                AppendGroups(blocks, planes, &rows);
            } else if (kind == 1) {
                rows.push_back(static_cast<uint8_t>(0xC0 + Below(0x40)));  // repeat row
            } else {
                rows.push_back(static_cast<uint8_t>(0x80 + Below(0x40)));  // block row
                const int opBytes = static_cast<int>(BlockRowOpBytes(static_cast<uint16_t>(width)));
                const int fields = width == 0 ? 1 : blocks;
                const int style = Below(4);
                int literals = 0;
                for (int i = 0; i < opBytes; ++i) {
                    const uint8_t ops = OpByte(style);
                    rows.push_back(ops);
                    for (int f = 0; f < 4 && 4 * i + f < fields; ++f) {
                        literals += ((ops >> (6 - 2 * f)) & 3) == BlockOpLiteral;
                    }
                }
                AppendGroups(literals, planes, &rows);
            }
        }
        if (Below(4) == 0) {
            for (int i = Below(8); i > 0; --i) rows.push_back(Byte());  // bytes after the rows
        }
        return TitleStream().Planes(planes).Size(width, height).Raw(rows).Bytes();
    }

  private:
    std::mt19937 rng_;
};

}  // namespace vurovi::testing
