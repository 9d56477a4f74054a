/*
 * Reads the pixel limit from VUROVI_MAX_PIXELS, keeping the compiled default when the variable is
 * unset or not a plain decimal number, and tests a picture's area against it. PixelLimit relies on
 * ParsePixelLimit writing `*limit` only on success.
 */
#include "viewers/common/pixel_limit.h"

#include <cstdlib>

#include "vurovi/vurovi.h"

namespace vurovi::viewers {

bool ParsePixelLimit(const char* text, uint64_t* limit) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        const auto digit = static_cast<uint64_t>(*c - '0');
        // Saturates instead of wrapping: 20 nines give UINT64_MAX, and value then stays there.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    *limit = value;
    return true;
}

uint64_t PixelLimit() {
    uint64_t limit = VUROVI_DEFAULT_MAX_PIXELS;
    ParsePixelLimit(std::getenv("VUROVI_MAX_PIXELS"), &limit);
    return limit;
}

bool AbovePixelLimit(uint32_t width, uint32_t height, uint64_t limit) {
    // Widened first, so 65535 x 65535 cannot wrap.
    return limit != 0 && uint64_t{width} * height > limit;
}

std::string PixelLimitMessage(uint32_t width, uint32_t height, uint64_t limit) {
    return "Title image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is above the limit of " + std::to_string(limit) + " pixels (VUROVI_MAX_PIXELS)";
}

}  // namespace vurovi::viewers
