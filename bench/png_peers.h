// Other decoders on the same picture: the title image written as the 4-bit palette PNG that
// vkt convert would write, and that PNG decoded to RGBA by libpng, libspng and stb_image, each
// as its documentation shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vurovi/vurovi.h"

namespace vurovi::bench {

// The PNG of `info`'s picture whose indexes (one a byte, no padding) are `indexes`; empty on
// failure.
std::vector<uint8_t> PalettePng(const vurovi_info& info, const std::vector<uint8_t>& indexes);

// A decoder of PNG bytes to RGBA into `out` (width * height * 4 bytes, where the decoder
// takes a caller's buffer); false when it fails.
struct PngPeer {
    const char* name;
    bool (*decode)(const std::vector<uint8_t>& png, uint8_t* out, size_t size);
};

std::vector<PngPeer> PngPeers();

}  // namespace vurovi::bench
