// Runs the codec on a stream and copies what it hands out, freeing the blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/result_codes.h"

namespace vurovi::testing {

struct DecodedPicture {
    Result result = ResultUnknownFormat;
    std::vector<uint8_t> info;               // the info block's bytes
    std::vector<uint8_t> bits;               // the bits block's bytes
    std::vector<std::string> rows;           // pixel rows as hex digits, top first
    std::vector<std::pair<int, int>> calls;  // progress calls: (number, denominator)
};

// Parses and decodes the first `available` bytes of `stream` (all of it by default) from a
// heap copy of exactly that size, so a sanitizer catches any read past the end. The
// progress callback records every call and asks to stop at row `stopAtRow` (-1: never).
DecodedPicture Decode(const std::vector<uint8_t>& stream, size_t available = SIZE_MAX,
                      int stopAtRow = -1);

std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace vurovi::testing
