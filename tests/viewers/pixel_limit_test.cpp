// The pixel limit both viewer plug-ins share: what VUROVI_MAX_PIXELS may say, and which
// pictures are above it.
#include "viewers/common/pixel_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vurovi/vurovi.h"

namespace vurovi::viewers {
namespace {

// Only plain decimal digits count, leading zeros included; null or empty text, a sign, spaces on
// either side, an exponent or anything after the digits is refused, and values past UINT64_MAX
// saturate instead of wrapping.
TEST(PixelLimit, ReadsADecimalNumberAndNothingElse) {
    struct Case {
        const char* text;
        bool number;
        uint64_t limit;  // when it is a number
    };
    const Case cases[] = {
        {"16777216", true, 16777216},
        {"0", true, 0},
        {"007", true, 7},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", true, UINT64_MAX},  // saturates rather than wrapping
        {"99999999999999999999999", true, UINT64_MAX},
        {nullptr, false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {" 100", false, 0},
        {"100 ", false, 0},
        {"1e6", false, 0},
        {"4096x4096", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        // Preset so the next check shows that refused text leaves the output untouched.
        uint64_t limit = 12345;
        EXPECT_EQ(ParsePixelLimit(c.text, &limit), c.number);
        EXPECT_EQ(limit, c.number ? c.limit : 12345u);
    }
}

// setenv overwrites any earlier value, unparsable text falls back to the default rather than to 0,
// and the closing unsetenv leaves the variable unset for the tests after this one.
TEST(PixelLimit, ComesFromTheEnvironmentOrTheDefault) {
    setenv("VUROVI_MAX_PIXELS", "1000", 1);
    EXPECT_EQ(PixelLimit(), 1000u);
    setenv("VUROVI_MAX_PIXELS", "lots", 1);
    EXPECT_EQ(PixelLimit(), VUROVI_DEFAULT_MAX_PIXELS);
    unsetenv("VUROVI_MAX_PIXELS");
    EXPECT_EQ(PixelLimit(), VUROVI_DEFAULT_MAX_PIXELS);
}

// 65535 x 65535 is 4294836225 pixels, so a limit one below it is passed and an equal one is not.
// 4096 x 4096 equals the 16777216 default and is allowed, while 4097 x 4096 = 16781312 is above
// it. A limit of 0 refuses nothing.
TEST(PixelLimit, PicturesAboveItAreThoseWithMorePixels) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint64_t limit;
        bool above;
    };
    const Case cases[] = {
        {4096, 4096, VUROVI_DEFAULT_MAX_PIXELS, false},
        {4097, 4096, VUROVI_DEFAULT_MAX_PIXELS, true},
        {65535, 65535, 4294836224, true},
        {65535, 65535, 4294836225, false},
        {65535, 65535, 0, false},  // no limit
        {1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " against " +
                     std::to_string(c.limit));
        EXPECT_EQ(AbovePixelLimit(c.width, c.height, c.limit), c.above);
    }
    // The message gives both dimensions and the limit in decimal and names the variable that sets
    // the limit.
    EXPECT_EQ(PixelLimitMessage(65535, 65535, VUROVI_DEFAULT_MAX_PIXELS),
              "Title image of 65535 x 65535 pixels is above the limit of 16777216 pixels "
              "(VUROVI_MAX_PIXELS)");
}

}  // namespace
}  // namespace vurovi::viewers
