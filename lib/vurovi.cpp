// libvurovi: the public C API over the codec. Header, palette and row extent come from
// title_header and row_decoder; pixels are decoded row by row by the same row decoder the
// plug-in uses, into the caller's memory, and widened there to the layout asked for.
#include "vurovi/vurovi.h"

#include <cstring>
#include <new>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_encoder.h"
#include "codec/title_header.h"
#include "lib/library.h"

namespace vurovi {
namespace {

vurovi_error FromHeaderProblem(HeaderProblem problem) {
    switch (problem) {
        case HeaderOk:
            return VUROVI_OK;
        case HeaderTooShort:
            return VUROVI_ERROR_TOO_SHORT;
        case HeaderWrongMagic:
            return VUROVI_ERROR_NOT_TITLE_IMAGE;
        case HeaderNoTerminator:
            return VUROVI_ERROR_NO_COMMENT_END;
        case HeaderFixedFieldsCut:
            return VUROVI_ERROR_HEADER_CUT;
        case HeaderTooManyPlanes:
            return VUROVI_ERROR_TOO_MANY_PLANES;
    }
    return VUROVI_ERROR_NOT_TITLE_IMAGE;
}

}  // namespace

vurovi_error ReadHeader(const void* data, size_t length, TitleHeader* header) {
    if (data == nullptr) return VUROVI_ERROR_ARGUMENT;
    const auto* image = static_cast<const uint8_t*>(data);
    if (ParseTitleHeader(image, length, header) == ResultSuccess) return VUROVI_OK;
    return FromHeaderProblem(DiagnoseTitleHeader(image, length).problem);
}

namespace {

// A colour word at `at`; a word the bytes end inside reads its missing byte as 0.
uint16_t ColourWordAt(const uint8_t* image, size_t available, size_t at) {
    const unsigned high = at < available ? image[at] : 0;
    const unsigned low = at + 1 < available ? image[at + 1] : 0;
    return static_cast<uint16_t>((high << 8) | low);
}

// What a viewer shows for a colour word: red, green and blue, each 5-bit component c as
// c << 3 (the same as the plug-in's colour table).
void ColourOfWord(uint16_t word, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>((word >> 3) & 0xF8);
    rgb[1] = static_cast<uint8_t>((word >> 8) & 0xF8);
    rgb[2] = static_cast<uint8_t>((word << 2) & 0xF8);
}

}  // namespace

void FillInfo(const uint8_t* image, size_t length, const TitleHeader& header, vurovi_info* info) {
    vurovi_info filled{};
    filled.width = header.width;
    filled.height = header.height;
    filled.plane_count = header.planeCount;
    filled.palette_length = header.paletteEntries;
    for (uint32_t i = 0; i < header.paletteEntries; ++i) {
        const uint16_t word = ColourWordAt(image, length, header.paletteOffset + 2 * i);
        filled.palette_words[i] = word;
        ColourOfWord(word, filled.palette_rgb[i]);
    }
    filled.word_a = header.wordA;
    filled.word_b = header.wordB;
    if (header.commentLength > 0) {
        filled.comment = image + header.commentOffset;
        filled.comment_length = static_cast<size_t>(header.commentLength);
    }
    filled.palette_offset = header.paletteOffset;
    filled.pixel_offset = header.pixelDataOffset;
    *info = filled;
}

bool KnownLayout(vurovi_layout layout) {
    return layout == VUROVI_LAYOUT_DIB4 || layout == VUROVI_LAYOUT_INDEX8 ||
           layout == VUROVI_LAYOUT_RGB8 || layout == VUROVI_LAYOUT_RGBA8;
}

size_t BytesPerPixel(vurovi_layout layout) {
    switch (layout) {
        case VUROVI_LAYOUT_RGB8:
            return 3;
        case VUROVI_LAYOUT_RGBA8:
            return 4;
        default:
            return 1;
    }
}

size_t MinStride(uint32_t width, vurovi_layout layout) {
    if (layout == VUROVI_LAYOUT_DIB4) return RowStride(static_cast<uint16_t>(width));
    return BytesPerPixel(layout) * width;
}

namespace {

// stride * height, or false when it does not fit size_t.
bool CheckedProduct(size_t stride, uint32_t height, size_t* product) {
    if (height != 0 && stride > SIZE_MAX / height) return false;
    *product = stride * height;
    return true;
}

}  // namespace

vurovi_error RowsBufferSize(uint32_t width, uint32_t rows, vurovi_layout layout, size_t stride,
                            RowsSize* size) {
    if (!KnownLayout(layout)) return VUROVI_ERROR_LAYOUT;
    const size_t minimum = MinStride(width, layout);
    if (stride == 0) stride = minimum;
    if (stride < minimum) return VUROVI_ERROR_STRIDE;
    size_t whole;
    if (!CheckedProduct(stride, rows, &whole)) return VUROVI_ERROR_TOO_LARGE;
    // Nothing is written past a row's minimum stride, so the last row need not be padded
    // (GdkPixbuf, for one, does not pad it).
    *size = RowsSize{stride, whole, rows == 0 ? 0 : whole - stride + minimum};
    return VUROVI_OK;
}

// Zero bytes would decode as a literal row of index 0, and past the end nothing more needs
// reading.
size_t DecodeOrClearRow(const TitleHeader& header, const uint8_t* image, size_t available,
                        size_t position, const RowPlace& place) {
    if (position < available) return DecodeRowAt(header, image, available, position, place);
    std::memset(place.row, 0, RowStride(header.width));
    return position;
}

namespace {

// Packed rows of at most this many bytes go through a ring on the stack where they do not
// lie in their own output rows: when there is no room for them there (widths 1 to 3 at one
// byte a pixel, width 1 at three), and when the output is written with streaming stores
// (pictures up to 8192 pixels wide).
constexpr size_t kRingRowBytes = 4096;
constexpr int kRingRows = 5;  // a row, and the four above it that copies may read

// The rows from the top that end within the bytes, counted as a decode goes through them: the
// extent vurovi_get_info finds by a walk of its own.
struct RowsWithin {
    uint32_t complete = 0;
    size_t end = 0;  // where the last of them ends

    // Row y, which starts at `start` and ends at `rowEnd`.
    void Add(uint32_t y, size_t start, size_t rowEnd, size_t available) {
        if (complete == y && start < available && rowEnd <= available) {
            complete = y + 1;
            end = rowEnd;
        }
    }
};

// Decodes row y at `position` into `place`, counts it in `within`, and returns its end.
size_t DecodeAndCountRow(const TitleHeader& header, const uint8_t* image, size_t available,
                         size_t position, uint32_t y, const RowPlace& place, RowsWithin* within) {
    const size_t end = DecodeOrClearRow(header, image, available, position, place);
    within->Add(y, position, end, available);
    return end;
}

vurovi_error DecodeDib4(const uint8_t* image, size_t length, const TitleHeader& header,
                        uint8_t* pixels, size_t stride, vurovi_progress progress, void* user,
                        RowsWithin* within) {
    size_t position = header.pixelDataOffset;
    const uint32_t height = header.height;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + stride * (height - 1 - y);
        const RowPlace place{row, y >= 1 ? row + stride : nullptr,
                             y >= 4 ? row + 4 * stride : nullptr};
        position = DecodeAndCountRow(header, image, length, position, y, place, within);
        if (progress != nullptr && progress(user, y + 1, height) != 0) return VUROVI_ERROR_ABORTED;
    }
    return VUROVI_OK;
}

// Top-down layouts. Each row is decoded packed, four bits a pixel, and widened four rows
// later, once no row below can copy from it any more. The packed rows lie at the start of
// their own output rows when they fit there, which they do for all but the narrowest widths,
// or else in a ring. An output larger than the caches takes the ring as well: rows decoded
// into it stay in the cache, where in the output each would first be read from memory and
// then written back before the streaming stores of its pixels (twice as long at 4096 x 4096
// for rows that repeat).
vurovi_error DecodeTopDown(const uint8_t* image, size_t length, const TitleHeader& header,
                           const vurovi_info& info, vurovi_layout layout, uint8_t* pixels,
                           size_t stride, vurovi_progress progress, void* user,
                           RowsWithin* within) {
    PairTable table;
    BuildPairTable(info, layout, &table);
    const uint32_t width = header.width;
    const uint32_t height = header.height;
    // The output is in memory already, so its size fits size_t.
    table.stream = stride * height >= kStreamingBytes;
    const size_t packedBytes = RowStride(header.width);
    const bool inPlace = packedBytes > kRingRowBytes ||
                         (packedBytes <= BytesPerPixel(layout) * width && !table.stream);
    alignas(64) uint8_t ring[kRingRows][kRingRowBytes];
    auto packedRow = [&](uint32_t y) -> uint8_t* {
        return inPlace ? pixels + stride * y : ring[y % kRingRows];
    };
    auto widen = [&](uint32_t y) { Widen(packedRow(y), pixels + stride * y, width, table); };

    size_t position = header.pixelDataOffset;
    for (uint32_t y = 0; y < height; ++y) {
        const RowPlace place{packedRow(y), y >= 1 ? packedRow(y - 1) : nullptr,
                             y >= 4 ? packedRow(y - 4) : nullptr};
        position = DecodeAndCountRow(header, image, length, position, y, place, within);
        if (y >= 4) widen(y - 4);
        if (progress != nullptr && progress(user, y + 1, height) != 0) {
            FinishWidening(table);
            return VUROVI_ERROR_ABORTED;
        }
    }
    for (uint32_t y = height >= 4 ? height - 4 : 0; y < height; ++y) widen(y);
    FinishWidening(table);
    return VUROVI_OK;
}

// The extent fields of `info`: `completeRows` rows end within the `length` bytes, the last
// of them at `rowsEnd`.
void SetExtent(const TitleHeader& header, size_t length, uint32_t completeRows, size_t rowsEnd,
               vurovi_info* info) {
    info->complete_rows = completeRows;
    info->truncated = header.pixelDataOffset > length || completeRows < header.height;
    info->image_length = info->truncated ? length : rowsEnd;
}

vurovi_error FromEncodeResult(EncodeResult result) {
    switch (result) {
        case EncodeSuccess:
            return VUROVI_OK;
        case EncodeBadArgument:
            return VUROVI_ERROR_ARGUMENT;
        case EncodeBadPlaneCount:
            return VUROVI_ERROR_PLANE_COUNT;
        case EncodeIndexOutOfRange:
            return VUROVI_ERROR_INDEX_RANGE;
        case EncodeCommentHasTerminator:
            return VUROVI_ERROR_COMMENT_TERMINATOR;
        case EncodeTooManyPaletteWords:
            return VUROVI_ERROR_PALETTE_LENGTH;
        case EncodeNoMemory:
            return VUROVI_ERROR_NO_MEMORY;
    }
    return VUROVI_ERROR_ARGUMENT;
}

}  // namespace
}  // namespace vurovi

using namespace vurovi;

extern "C" {

const char* vurovi_strerror(vurovi_error error) {
    switch (error) {
        case VUROVI_OK:
            return "success";
        case VUROVI_ERROR_ARGUMENT:
            return "invalid argument";
        case VUROVI_ERROR_TOO_SHORT:
            return "fewer than 4 bytes: too short for a title image";
        case VUROVI_ERROR_NOT_TITLE_IMAGE:
            return "not a title image: the first 4 bytes are not \"QV27\"";
        case VUROVI_ERROR_NO_COMMENT_END:
            return "no 0x1A ends the comment: the data ends inside the comment";
        case VUROVI_ERROR_HEADER_CUT:
            return "the data ends inside the header (plane count, header words or size)";
        case VUROVI_ERROR_TOO_MANY_PLANES:
            return "more than 4 planes: not a title image this library reads";
        case VUROVI_ERROR_LAYOUT:
            return "unknown pixel layout";
        case VUROVI_ERROR_STRIDE:
            return "the stride is smaller than a row of the layout";
        case VUROVI_ERROR_BUFFER_TOO_SMALL:
            return "the output buffer is too small";
        case VUROVI_ERROR_TOO_LARGE:
            return "the picture is too large for this system's memory sizes";
        case VUROVI_ERROR_ABORTED:
            return "stopped by the progress callback";
        case VUROVI_ERROR_INDEX_RANGE:
            return "a palette index does not fit the plane count";
        case VUROVI_ERROR_PLANE_COUNT:
            return "the plane count must be 0 to 4";
        case VUROVI_ERROR_COMMENT_TERMINATOR:
            return "the comment contains the byte 0x1A, which would end it";
        case VUROVI_ERROR_PALETTE_LENGTH:
            return "more colour words than the plane count addresses";
        case VUROVI_ERROR_NO_MEMORY:
            return "out of memory";
        case VUROVI_ERROR_MAX_ENUM:
            break;
    }
    return "unknown error";
}

uint32_t vurovi_version(void) {
    return VUROVI_VERSION_NUMBER;
}

const char* vurovi_version_string(void) {
    return VUROVI_VERSION_STRING;
}

int vurovi_probe(const void* data, size_t length) {
    return data != nullptr && HasTitleMagic(static_cast<const uint8_t*>(data), length) ? 1 : 0;
}

vurovi_error vurovi_get_header(const void* data, size_t length, vurovi_info* info) {
    if (info == nullptr) return VUROVI_ERROR_ARGUMENT;
    TitleHeader header;
    const vurovi_error error = ReadHeader(data, length, &header);
    if (error != VUROVI_OK) return error;
    FillInfo(static_cast<const uint8_t*>(data), length, header, info);
    return VUROVI_OK;
}

vurovi_error vurovi_get_info(const void* data, size_t length, vurovi_info* info) {
    if (info == nullptr) return VUROVI_ERROR_ARGUMENT;
    TitleHeader header;
    const vurovi_error error = ReadHeader(data, length, &header);
    if (error != VUROVI_OK) return error;
    const auto* image = static_cast<const uint8_t*>(data);
    vurovi_info filled;
    FillInfo(image, length, header, &filled);
    // The extent of the rows takes a walk through them, which decoding has no need of.
    const RowExtent rows = MeasureRows(header, image, length);
    SetExtent(header, length, rows.completeRows, header.pixelDataOffset + rows.rowBytes, &filled);
    *info = filled;
    return VUROVI_OK;
}

vurovi_error vurovi_min_stride(uint32_t width, vurovi_layout layout, size_t* stride) {
    if (stride == nullptr || width > kMaxDimension) return VUROVI_ERROR_ARGUMENT;
    if (!KnownLayout(layout)) return VUROVI_ERROR_LAYOUT;
    *stride = MinStride(width, layout);
    return VUROVI_OK;
}

vurovi_error vurovi_decoded_size(uint32_t width, uint32_t height, vurovi_layout layout,
                                 size_t stride, size_t* size) {
    if (size == nullptr || width > kMaxDimension || height > kMaxDimension) {
        return VUROVI_ERROR_ARGUMENT;
    }
    RowsSize rows;
    const vurovi_error error = RowsBufferSize(width, height, layout, stride, &rows);
    if (error == VUROVI_OK) *size = rows.whole;
    return error;
}

vurovi_error vurovi_decode(const void* data, size_t length, vurovi_layout layout, void* pixels,
                           size_t pixels_size, size_t stride, vurovi_progress progress,
                           void* user_data) {
    return vurovi_decode_with_info(data, length, layout, pixels, pixels_size, stride, progress,
                                   user_data, nullptr);
}

vurovi_error vurovi_decode_with_info(const void* data, size_t length, vurovi_layout layout,
                                     void* pixels, size_t pixels_size, size_t stride,
                                     vurovi_progress progress, void* user_data,
                                     vurovi_info* info_out) {
    TitleHeader header;
    vurovi_error error = ReadHeader(data, length, &header);
    if (error != VUROVI_OK) return error;
    const auto* image = static_cast<const uint8_t*>(data);
    vurovi_info info;
    FillInfo(image, length, header, &info);
    RowsSize rows;
    error = RowsBufferSize(info.width, info.height, layout, stride, &rows);
    if (error != VUROVI_OK) return error;
    if (pixels_size < rows.needed) return VUROVI_ERROR_BUFFER_TOO_SMALL;
    if (pixels == nullptr && rows.needed > 0) return VUROVI_ERROR_ARGUMENT;
    stride = rows.stride;

    RowsWithin within;
    if (rows.needed == 0) {
        // No pixel to write (width or height 0); the rows are still reported.
        for (uint32_t y = 0; y < info.height; ++y) {
            if (progress != nullptr && progress(user_data, y + 1, info.height) != 0) {
                return VUROVI_ERROR_ABORTED;
            }
        }
        if (info_out != nullptr) {
            const RowExtent extent = MeasureRows(header, image, length);
            within.complete = extent.completeRows;
            within.end = header.pixelDataOffset + extent.rowBytes;
        }
    } else {
        auto* out = static_cast<uint8_t*>(pixels);
        error = layout == VUROVI_LAYOUT_DIB4
                    ? DecodeDib4(image, length, header, out, stride, progress, user_data, &within)
                    : DecodeTopDown(image, length, header, info, layout, out, stride, progress,
                                    user_data, &within);
        if (error != VUROVI_OK) return error;
    }
    if (info_out != nullptr) {
        SetExtent(header, length, within.complete, within.end, &info);
        *info_out = info;
    }
    return VUROVI_OK;
}

vurovi_error vurovi_encode(const vurovi_encode_input* input, void* out, size_t capacity,
                           size_t* written) {
    if (input == nullptr || written == nullptr) return VUROVI_ERROR_ARGUMENT;
    if (out == nullptr && capacity != 0) return VUROVI_ERROR_ARGUMENT;
    if (input->width > kMaxDimension || input->height > kMaxDimension) {
        return VUROVI_ERROR_ARGUMENT;
    }
    if (input->plane_count != VUROVI_PLANES_AUTO &&
        (input->plane_count < 0 || input->plane_count > 4)) {
        return VUROVI_ERROR_PLANE_COUNT;
    }
    TitleImageContent content = DefaultTitleImageContent();
    content.picture =
        IndexedPicture{input->indexes, input->stride, static_cast<uint16_t>(input->width),
                       static_cast<uint16_t>(input->height)};
    content.palette = input->palette_words;
    content.paletteLength = input->palette_length;
    content.comment = input->comment;
    content.commentLength = input->comment_length;
    content.planeCount =
        input->plane_count == VUROVI_PLANES_AUTO ? kPlaneCountFromPicture : input->plane_count;
    content.wordA = input->word_a;
    content.wordB = input->word_b;

    try {
        std::vector<uint8_t> stream;
        const vurovi_error error = FromEncodeResult(EncodeTitleImage(content, &stream));
        if (error != VUROVI_OK) return error;
        *written = stream.size();
        if (out == nullptr) return VUROVI_OK;
        if (capacity < stream.size()) return VUROVI_ERROR_BUFFER_TOO_SMALL;
        std::memcpy(out, stream.data(), stream.size());
        return VUROVI_OK;
    } catch (...) {
        return VUROVI_ERROR_NO_MEMORY;
    }
}

uint16_t vurovi_colour_word(uint8_t red, uint8_t green, uint8_t blue) {
    return ColorWordFromRgb(red, green, blue);
}

}  // extern "C"
