#include "tools/vkt/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace vurovi::vkt {

namespace {

struct ErrorSink {
    char message[256];
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; everything this function owns across setjmp is a plain
// value, so nothing is skipped on the way out but libpng's own state, freed below.
bool WritePngRows(png_structp png, png_infop info, std::FILE* file, const IndexedPicture& p) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < p.colors; ++i) {
        const uint8_t* quad = p.colorTable + 4 * i;
        palette[i].red = quad[2];
        palette[i].green = quad[1];
        palette[i].blue = quad[0];
    }
    png_set_PLTE(png, info, palette, p.colors);
    png_write_info(png, info);
    // A PNG row of 4-bit pixels is the first (width + 1) / 2 bytes of a stored row, in the
    // same nibble order; the surface is bottom-up, the PNG top-down.
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.bits + p.stride * (p.height - 1 - y);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool WritePng(std::FILE* file, const IndexedPicture& picture, std::string* error) {
    ErrorSink sink{};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    const bool written = WritePngRows(png, info, file, picture);
    // A failed write is better told by the system's reason than by libpng's "Write Error".
    const int reason = errno;
    png_destroy_write_struct(&png, &info);
    if (!written) *error = std::ferror(file) ? std::strerror(reason) : sink.message;
    return written;
}

}  // namespace vurovi::vkt
