// The length of the shortest encoding of a tiny picture's rows, found by trying every
// encoding there is: the yardstick for the encoder and for the tools' choices around it.
#pragma once

#include <cstddef>

#include "tests/encoder/pictures.h"

namespace vurovi::testing {

// The rows' share of the shortest encoding of `picture` with `planes` planes; `encodings`
// grows by the number of encodings tried, (2 + 4^blocks)^rows.
size_t ShortestRows(const Picture& picture, int planes, long* encodings);

}  // namespace vurovi::testing
