// Looks for a sample picture, pixel for pixel, in a screenshot: exit 0 and its position
// when it is there at 100 % anywhere in the screenshot, 1 when it is not, 2 on bad use.
// usage: find_picture SCREENSHOT.png SAMPLE.bmp
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>

#include "tests/viewers/viewer_samples.h"

namespace {

// True when every sample pixel equals the first three bytes of the screenshot pixel at the same
// offset from (left, top); a fourth channel is skipped by stepping `channels` bytes. The caller
// keeps the window inside the screenshot, so nothing is bounds-checked here.
bool MatchesAt(const guint8* screen, size_t rowstride, size_t channels,
               const vurovi::testing::RgbPicture& picture, size_t left, size_t top) {
    for (size_t y = 0; y < picture.height; ++y) {
        // Screenshot rows are rowstride bytes apart, which can be more than width times channels.
        const guint8* row = screen + (top + y) * rowstride + left * channels;
        // Sample rows are packed at 3 bytes a pixel: row 2 of a 10-wide picture starts at byte 60.
        const uint8_t* expected = picture.rgb.data() + y * picture.width * 3;
        for (size_t x = 0; x < picture.width; ++x) {
            if (std::memcmp(row + x * channels, expected + x * 3, 3) != 0) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: find_picture SCREENSHOT.png SAMPLE.bmp\n");
        return 2;
    }
    const vurovi::testing::RgbPicture picture = vurovi::testing::ReadBmp4(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* screenshot = gdk_pixbuf_new_from_file(argv[1], &error);
    // Both reads happen before this check, so either failure gets one message and one cleanup
    // path.
    if (picture.rgb.empty() || screenshot == nullptr) {
        std::fprintf(stderr, "find_picture: cannot read %s\n",
                     screenshot == nullptr ? argv[1] : argv[2]);
        if (error != nullptr) g_error_free(error);
        if (screenshot != nullptr) g_object_unref(screenshot);
        return 2;
    }
    const auto width = static_cast<size_t>(gdk_pixbuf_get_width(screenshot));
    const auto height = static_cast<size_t>(gdk_pixbuf_get_height(screenshot));
    const auto rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(screenshot));
    const auto channels = static_cast<size_t>(gdk_pixbuf_get_n_channels(screenshot));
    const guint8* pixels = gdk_pixbuf_read_pixels(screenshot);
    int result = 1;
    // The scan runs top to bottom, then left to right, so the match reported is the topmost, then
    // leftmost. Writing top + height <= height avoids unsigned underflow: a sample larger than the
    // screenshot skips both loops and gives 1.
    for (size_t top = 0; result == 1 && top + picture.height <= height; ++top) {
        for (size_t left = 0; left + picture.width <= width; ++left) {
            if (MatchesAt(pixels, rowstride, channels, picture, left, top)) {
                std::printf("found the %ux%u picture at (%zu, %zu) in the %zux%zu screenshot\n",
                            picture.width, picture.height, left, top, width, height);
                result = 0;
                // This leaves only the inner loop; the result == 1 test in the outer condition
                // ends the scan.
                break;
            }
        }
    }
    if (result != 0) std::printf("the picture is not in the screenshot\n");
    g_object_unref(screenshot);
    return result;
}
