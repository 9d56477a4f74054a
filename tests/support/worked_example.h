// The 10 x 5, one-plane picture that exercises every row kind and three of the ops (the
// worked example of docs/format.md), and the pixels every decoder must make of it.
#pragma once

namespace vurovi::testing {

inline constexpr char kWorkedExample[] =
    "51 56 32 37 1A 01 00 00 00 00 00 0A 00 05"  // magic, terminator, N, A, B, 10 x 5
    "00 00 FF FE"                                // palette
    "00 F0 C0"                                   // literal row
    "C0"                                         // repeat row
    "80 10 0F"                                   // block row: literal, copy from above
    "80 E0"                                      // copy from 4 rows above, copy from the left
    "80 E0";

// Palette indexes, one hex digit a pixel, top row first.
inline constexpr const char* kWorkedExampleRows[] = {
    "1111000011", "1111000011", "0000111111", "0000000000", "1111000011",
};

}  // namespace vurovi::testing
