// The largest picture the viewer plug-ins decode at its own size. A title image's header
// can claim 65535 x 65535 pixels in a few bytes, and a program that opens it whole (or
// shows a folder of them) would allocate gigabytes; thumbnails are decoded at their own
// size and need no limit. The environment variable VUROVI_MAX_PIXELS sets another limit, a
// number of pixels; 0 means none.
#pragma once

#include <cstdint>
#include <string>

namespace vurovi::viewers {

// The limit's text: a decimal number of pixels, nothing else. Numbers too large for 64 bits
// are above any picture and saturate. False (and `*limit` unchanged) for anything else.
bool ParsePixelLimit(const char* text, uint64_t* limit);

// VUROVI_MAX_PIXELS when it is a number, else VUROVI_DEFAULT_MAX_PIXELS. 0: no limit.
uint64_t PixelLimit();

// Whether a picture of width x height is above `limit` (0: nothing is).
bool AbovePixelLimit(uint32_t width, uint32_t height, uint64_t limit);

// "Title image of W x H pixels is above the limit of N pixels (VUROVI_MAX_PIXELS)".
std::string PixelLimitMessage(uint32_t width, uint32_t height, uint64_t limit);

}  // namespace vurovi::viewers
