#include "tools/vkt/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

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
bool WritePngRows(png_structp png, png_infop info, std::FILE* file, const IndexedPicture& p,
                  png_textp texts, int textCount, bool* sourceFailed) {
    *sourceFailed = false;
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
    png_set_compression_level(png, p.compressionLevel);
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    // A PNG row of 4-bit pixels is the first (width + 1) / 2 bytes of a DIB row, in the
    // same nibble order.
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.rows(p.rowsUser, y);
        if (row == nullptr) {
            *sourceFailed = true;
            return false;
        }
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
    // Set up before the setjmp, so that only plain pointers live across it.
    std::vector<png_text> texts(picture.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const PngText& text = picture.texts[i];
        texts[i] = png_text{};
        texts[i].compression =
            text.international ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(text.keyword.c_str());
        texts[i].text = const_cast<char*>(text.text.c_str());
        texts[i].text_length = text.international ? 0 : text.text.size();
        texts[i].itxt_length = text.international ? text.text.size() : 0;
        texts[i].lang = const_cast<char*>("");
        texts[i].lang_key = const_cast<char*>("");
    }
    bool sourceFailed = false;
    const bool written = WritePngRows(png, info, file, picture, texts.data(),
                                      static_cast<int>(texts.size()), &sourceFailed);
    // A failed write is better told by the system's reason than by libpng's "Write Error".
    const int reason = errno;
    png_destroy_write_struct(&png, &info);
    if (!written) {
        *error = sourceFailed        ? std::string()
                 : std::ferror(file) ? std::strerror(reason)
                                     : sink.message;
    }
    return written;
}

namespace {

struct MemoryReader {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->size - reader->at < length) png_error(png, "the file ends early");
    std::memcpy(out, reader->bytes + reader->at, length);
    reader->at += length;
}

// What the header says and how the rows will come out after the transformations.
struct ReadLayout {
    uint32_t width;
    uint32_t height;
    bool indexed;
    int passes;  // 7 for an interlaced PNG, else 1
    size_t rowBytes;
    png_colorp palette;  // points into libpng's info, valid until it is destroyed
    int paletteEntries;
    png_bytep alphas;  // tRNS alpha of the first alphaEntries palette entries
    int alphaEntries;
};

// Both reading steps keep only plain values across setjmp, so a longjmp out of libpng
// skips no destructor; libpng's own state is freed by the caller.
bool ReadHeader(png_structp png, png_infop info, ReadLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    // libpng's own limit (a million) would come first with a message of its own; the
    // caller's limit is the one that counts.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    layout->indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    layout->palette = nullptr;
    layout->paletteEntries = 0;
    layout->alphas = nullptr;
    layout->alphaEntries = 0;
    if (layout->indexed) {
        png_set_packing(png);  // indexes of 1, 2 and 4 bits one byte each
        png_get_PLTE(png, info, &layout->palette, &layout->paletteEntries);
        png_get_tRNS(png, info, &layout->alphas, &layout->alphaEntries, nullptr);
    } else {
        png_set_expand(png);  // grey of 1, 2 and 4 bits to 8, a tRNS colour to alpha
        if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
        if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 &&
            png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        }
    }
    layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, const ReadLayout& layout, uint8_t* pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    // An interlaced PNG fills every row once per pass, so the whole picture is needed.
    for (int pass = 0; pass < layout.passes; ++pass) {
        for (uint32_t y = 0; y < layout.height; ++y) {
            png_read_row(png, pixels + layout.rowBytes * y, nullptr);
        }
    }
    png_read_end(png, info);
    return true;
}

PngReadResult ReadWith(png_structp png, png_infop info, PngPicture* picture, uint32_t maxSide,
                       uint64_t maxPixels, std::string* error) {
    const auto* sink = static_cast<const ErrorSink*>(png_get_error_ptr(png));
    const auto damaged = [&](const std::string& why) {
        *error = "damaged PNG (" + why + ")";
        return PngReadResult::Failed;
    };
    ReadLayout layout;
    if (!ReadHeader(png, info, &layout)) return damaged(sink->message);
    picture->width = layout.width;
    picture->height = layout.height;
    picture->indexed = layout.indexed;
    if (layout.width > maxSide || layout.height > maxSide) return PngReadResult::TooLarge;
    if (maxPixels != 0 && uint64_t{layout.width} * layout.height > maxPixels) {
        return PngReadResult::OverPixelLimit;
    }
    if (layout.rowBytes != size_t{layout.width} * (layout.indexed ? 1 : 4)) {
        return damaged("unexpected row layout");
    }
    picture->palette.clear();
    for (int i = 0; i < layout.paletteEntries; ++i) {
        const png_color& color = layout.palette[i];
        const uint8_t alpha = i < layout.alphaEntries ? layout.alphas[i] : 0xFF;
        picture->palette.push_back({color.red, color.green, color.blue, alpha});
    }
    try {
        picture->pixels.assign(layout.rowBytes * layout.height, 0);
    } catch (const std::bad_alloc&) {
        *error = "out of memory (" + std::to_string(layout.width) + " x " +
                 std::to_string(layout.height) + " pixels)";
        return PngReadResult::Failed;
    }
    if (!ReadRows(png, info, layout, picture->pixels.data())) return damaged(sink->message);
    png_textp texts = nullptr;
    const int textCount = png_get_text(png, info, &texts, nullptr);
    picture->texts.clear();
    for (int i = 0; i < textCount; ++i) {
        const bool international = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                   texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        const size_t length = international ? texts[i].itxt_length : texts[i].text_length;
        picture->texts.push_back({texts[i].key, std::string(texts[i].text, length), international});
    }
    if (layout.indexed) {
        for (size_t i = 0; i < picture->pixels.size(); ++i) {
            if (picture->pixels[i] >= picture->palette.size()) {
                return damaged("index " + std::to_string(picture->pixels[i]) + " at pixel " +
                               std::to_string(i % layout.width) + ", " +
                               std::to_string(i / layout.width) + ", past the palette of " +
                               std::to_string(picture->palette.size()) + " entries");
            }
        }
    }
    return PngReadResult::Read;
}

}  // namespace

PngReadResult ReadPng(const uint8_t* bytes, size_t size, uint32_t maxSide, uint64_t maxPixels,
                      PngPicture* picture, std::string* error) {
    if (size == 0) {
        *error = "empty file";
        return PngReadResult::Failed;
    }
    if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        *error = "not a PNG file";
        return PngReadResult::Failed;
    }
    ErrorSink sink{};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return PngReadResult::Failed;
    }
    MemoryReader reader{bytes, size, 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    const PngReadResult result = ReadWith(png, info, picture, maxSide, maxPixels, error);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

const std::string* FindPngText(const std::vector<PngText>& texts, const std::string& keyword) {
    for (const PngText& text : texts) {
        if (text.keyword == keyword) return &text.text;
    }
    return nullptr;
}

}  // namespace vurovi::vkt
