// Pictures for the encoder's tests: plain index arrays, random and structured.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/title_encoder.h"

namespace vurovi::testing {

// One byte per pixel, top row first, no padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indexes;

    uint8_t& At(int x, int y) { return indexes[static_cast<size_t>(y) * width + x]; }
    uint8_t At(int x, int y) const { return indexes[static_cast<size_t>(y) * width + x]; }
    IndexedPicture View() const;
    // Rows as hex digits, top first, as Decode() gives them.
    std::vector<std::string> Rows() const;
};

Picture BlankPicture(int width, int height);

// Rows as hex digits ("0123", "3210") to a picture.
Picture PictureFromRows(const std::vector<std::string>& rows);

// Every pixel drawn from 0 .. colors - 1.
Picture RandomPicture(int width, int height, int colors, std::mt19937* random);

// Rows made the way the encoder can shorten them, mixed with noise: repeated rows, rows
// from four up, blocks copied from above, four above and the left, zero blocks, rows
// shifted sideways, stripes; indexes from 0 .. colors - 1.
Picture StructuredPicture(int width, int height, int colors, std::mt19937* random);

}  // namespace vurovi::testing
