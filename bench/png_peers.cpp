/*
 * Writes a title image's palette indexes as a palette PNG with libpng's simplified write API, once
 * per picture before timing, and puts three PNG decoders to RGBA behind one function-pointer type.
 * PngPeers lists them; the benchmark registers one case per entry, in that order, and times each
 * decode in a loop.
 */
#include "bench/png_peers.h"

#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>

namespace vurovi::bench {

std::vector<uint8_t> PalettePng(const vurovi_info& info, const std::vector<uint8_t>& indexes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = info.width;
    image.height = info.height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = info.palette_length;  // 16 or fewer: libpng writes 4 bits or fewer
    // A first write with no buffer only reports, in `size`, how many bytes the PNG needs; a row
    // stride of 0 means rows of `width` index bytes with no padding.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, indexes.data(), 0,
                                   info.palette_rgb)) {
        return {};
    }
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, indexes.data(), 0,
                                   info.palette_rgb)) {
        return {};
    }
    // The second write leaves in `size` the bytes it actually wrote, which may be fewer than the
    // estimate.
    png.resize(size);
    return png;
}

namespace {

// libpng's simplified API, into the caller's buffer.
bool DecodeLibpng(const std::vector<uint8_t>& png, uint8_t* out, size_t size) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    // Set after the header is read, so the output is RGBA whatever the file stores.
    image.format = PNG_FORMAT_RGBA;
    if (PNG_IMAGE_SIZE(image) > size) {
        // finish_read will not run, so the image is freed here.
        png_image_free(&image);
        return false;
    }
    return png_image_finish_read(&image, nullptr, out, 0, nullptr) != 0;
}

// libspng, into the caller's buffer.
bool DecodeLibspng(const std::vector<uint8_t>& png, uint8_t* out, size_t size) {
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) return false;
    size_t need = 0;
    // The && chain stops at the first failure, and the context is freed on every path.
    const bool ok = spng_set_png_buffer(context, png.data(), png.size()) == 0 &&
                    spng_decoded_image_size(context, SPNG_FMT_RGBA8, &need) == 0 && need <= size &&
                    spng_decode_image(context, out, need, SPNG_FMT_RGBA8, 0) == 0;
    spng_ctx_free(context);
    return ok;
}

// stb_image allocates the pixels itself and takes no buffer: they are freed, as a caller does
// once it has used them.
bool DecodeStb(const std::vector<uint8_t>& png, uint8_t*, size_t) {
    int width = 0, height = 0, channels = 0;
    // The 4 asks for RGBA whatever the file holds; the caller's buffer goes unused.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) return false;
    stbi_image_free(pixels);
    return true;
}

}  // namespace

std::vector<PngPeer> PngPeers() {
    return {{"libpng", DecodeLibpng}, {"libspng", DecodeLibspng}, {"stb_image", DecodeStb}};
}

}  // namespace vurovi::bench
