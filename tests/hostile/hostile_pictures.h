// Small title images for the hostile-input tests and the fuzzers' seed corpus: every row
// kind, every block op, every plane count, odd widths and comments with each line end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vurovi::testing {

struct NamedStream {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The 10 x 5 example of the row format (one plane, all three row kinds, 29 bytes).
std::vector<uint8_t> WorkedExampleStream();

// A 37 x 9 four-plane picture written row by row: literal, repeat and block rows with the
// lowest and highest mode byte of each kind, and all four block ops.
std::vector<uint8_t> EveryRowKindStream();

// Pictures drawn with runs, copies and noise and written by the encoder, one per plane
// count from 0 to 4, with odd widths (up to three op bytes per block row) and comments.
std::vector<NamedStream> EncodedPictures();

// The worked example, the every-row-kind stream and the encoded pictures: a few hundred
// bytes each, small enough to cut at every length and change at every byte.
std::vector<NamedStream> SweepPictures();

}  // namespace vurovi::testing
