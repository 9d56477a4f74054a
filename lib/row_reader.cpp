// libvurovi: pictures decoded a band of rows at a time, and straight to another size.
//
// A row reader keeps the last five packed 4-bit rows in a ring: a row's copies read only the
// row above and the row four above. Rows are decoded into the ring and widened from there
// into the caller's band. Once the stream has ended every later row is colour 0, so the
// reader then decodes nothing more, and the scaled decode adds such rows by their count.
#include <cstring>

#include "lib/library.h"

using vurovi::PairTable;
using vurovi::TitleHeader;

// Lives at the start of the caller's memory (aligned there), followed by the ring.
struct vurovi_row_reader {
    TitleHeader header;
    vurovi_info info;  // the palette's colours for the widening tables
    const uint8_t* image;
    size_t length;
    size_t position;     // the mode byte of row nextRow while it lies within the data
    uint32_t nextRow;    // the next row to decode
    uint32_t zeroFrom;   // the first row wholly past the data: it and all below are colour 0
    uint8_t* ring;       // kRingRows rows of packedBytes each
    size_t packedBytes;  // RowStride(width)
    bool zeroRowReady;   // ring row 0 holds zeros, the packed form of every row past the data
    int tableLayout;     // the layout `table` was built for, or -1
    PairTable table;
};

namespace vurovi {
namespace {

constexpr size_t kAlign = 16;
constexpr uint32_t kRingRows = 5;  // a row, and the four above it that copies may read
constexpr uint32_t kNoRow = 0xFFFFFFFF;

constexpr size_t RoundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// Bytes from the aligned start of a reader to the end of its ring: at most a few kilobytes
// and 5 * 32768, so no sum here or below can overflow a 32-bit size_t.
size_t ReaderSpan(uint32_t width) {
    return RoundUp(sizeof(vurovi_row_reader)) + kRingRows * RowStride(static_cast<uint16_t>(width));
}

uint8_t* AlignUp(void* memory) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
    return static_cast<uint8_t*>(memory) + (RoundUp(at) - at);
}

vurovi_row_reader* PlaceReader(uint8_t* aligned, const uint8_t* image, size_t length,
                               const TitleHeader& header) {
    auto* reader = reinterpret_cast<vurovi_row_reader*>(aligned);
    reader->header = header;
    FillInfo(image, length, header, &reader->info);
    reader->image = image;
    reader->length = length;
    reader->position = header.pixelDataOffset;
    reader->nextRow = 0;
    // Without planes every pixel is index 0, whatever the rows say.
    reader->zeroFrom = header.pixelDataOffset >= length || header.planeCount == 0 ? 0 : kNoRow;
    reader->ring = aligned + RoundUp(sizeof(vurovi_row_reader));
    reader->packedBytes = RowStride(header.width);
    reader->zeroRowReady = false;
    reader->tableLayout = -1;
    return reader;
}

uint8_t* RingRow(const vurovi_row_reader& reader, uint32_t y) {
    return reader.ring + (y % kRingRows) * reader.packedBytes;
}

// Row nextRow as packed 4-bit pixels; the reader moves on to the row below. Rows past the
// data share one zero row, and nothing is decoded for them.
const uint8_t* NextPackedRow(vurovi_row_reader* reader) {
    const uint32_t y = reader->nextRow++;
    if (y >= reader->zeroFrom) {
        if (!reader->zeroRowReady) {
            std::memset(reader->ring, 0, reader->packedBytes);
            reader->zeroRowReady = true;
        }
        return reader->ring;
    }
    uint8_t* row = RingRow(*reader, y);
    const RowPlace place{row, y >= 1 ? RingRow(*reader, y - 1) : nullptr,
                         y >= 4 ? RingRow(*reader, y - 4) : nullptr};
    reader->position =
        DecodeRowAt(reader->header, reader->image, reader->length, reader->position, place);
    if (reader->position >= reader->length) reader->zeroFrom = y + 1;
    return row;
}

// Whether row nextRow, which lies within the data, is a repeat of the row above.
bool NextRowRepeats(const vurovi_row_reader& reader) {
    return (reader.image[reader.position] & 0xC0) == kModeRepeatRow;
}

void EnsureTable(vurovi_row_reader* reader, vurovi_layout layout) {
    if (reader->tableLayout == static_cast<int>(layout)) return;
    BuildPairTable(reader->info, layout, &reader->table);
    reader->tableLayout = static_cast<int>(layout);
}

// ---- Scaled decode --------------------------------------------------------------------

// Where the parts of the scaled decode's work memory lie, from its aligned start.
struct ScaledWork {
    size_t sumsOffset;     // 3 uint64_t a scaled column: the colour sums of its box
    size_t rowSumsOffset;  // 3 uint32_t a scaled column: one picture row's share of them
    size_t startsOffset;   // scaled_width + 1 uint32_t: the first picture column of each box
    size_t bytes;          // all of it, with the room to align
};

// At most ReaderSpan + 65535 * 36 + 65536 * 4 bytes, under 3 MB: fits any size_t.
ScaledWork ScaledWorkLayout(uint32_t width, uint32_t scaledWidth) {
    ScaledWork work;
    work.sumsOffset = RoundUp(ReaderSpan(width));
    work.rowSumsOffset = work.sumsOffset + size_t{3} * sizeof(uint64_t) * scaledWidth;
    work.startsOffset = work.rowSumsOffset + size_t{3} * sizeof(uint32_t) * scaledWidth;
    work.bytes = kAlign - 1 + work.startsOffset + sizeof(uint32_t) * (size_t{scaledWidth} + 1);
    return work;
}

// The first of the `size` picture rows or columns that scaled row or column i covers, of
// `scaled` in all: floor(i * size / scaled).
uint32_t BoxStart(uint32_t i, uint32_t size, uint32_t scaled) {
    return static_cast<uint32_t>(uint64_t{i} * size / scaled);
}

// The box of each scaled column: columns [starts[i], max(starts[i] + 1, starts[i + 1])).
uint32_t BoxEnd(const uint32_t* starts, uint32_t i) {
    return starts[i + 1] > starts[i] ? starts[i + 1] : starts[i] + 1;
}

struct ScaledPass {
    const uint32_t* starts;
    uint64_t (*sums)[3];
    uint32_t (*rowSums)[3];  // the share of picture row summedRow
    uint32_t summedRow;      // kNoRow before the first
    uint32_t scaledWidth;
    uint32_t colours[16][3];  // red, green, blue of each index
};

// The share of one packed picture row in every scaled column's sums. A box is at most 65535
// pixels of at most 248 a channel, so a row's share fits 32 bits.
void SumPackedRow(const uint8_t* packed, ScaledPass* pass) {
    for (uint32_t ox = 0; ox < pass->scaledWidth; ++ox) {
        uint32_t red = 0, green = 0, blue = 0;
        const uint32_t end = BoxEnd(pass->starts, ox);
        for (uint32_t x = pass->starts[ox]; x < end; ++x) {
            const uint8_t byte = packed[x / 2];
            const uint32_t* colour = pass->colours[x % 2 == 0 ? byte >> 4 : byte & 0x0F];
            red += colour[0];
            green += colour[1];
            blue += colour[2];
        }
        pass->rowSums[ox][0] = red;
        pass->rowSums[ox][1] = green;
        pass->rowSums[ox][2] = blue;
    }
}

// Adds `rows` picture rows of colour 0 to every scaled column, without visiting a pixel.
void AddZeroRows(uint32_t rows, ScaledPass* pass) {
    for (uint32_t ox = 0; ox < pass->scaledWidth; ++ox) {
        const uint64_t pixels = uint64_t{rows} * (BoxEnd(pass->starts, ox) - pass->starts[ox]);
        for (int c = 0; c < 3; ++c) pass->sums[ox][c] += pixels * pass->colours[0][c];
    }
}

// The sums of a scaled row as means rounded to nearest (halves up): `rows` picture rows tall.
void StoreScaledRow(const ScaledPass& pass, uint32_t rows, size_t pixelBytes, uint8_t* out) {
    for (uint32_t ox = 0; ox < pass.scaledWidth; ++ox) {
        const uint64_t count = uint64_t{rows} * (BoxEnd(pass.starts, ox) - pass.starts[ox]);
        uint8_t* pixel = out + pixelBytes * ox;
        for (int c = 0; c < 3; ++c) {
            pixel[c] = static_cast<uint8_t>((pass.sums[ox][c] + count / 2) / count);
        }
        if (pixelBytes == 4) pixel[3] = 0xFF;
    }
}

// Adds picture rows [first, end) to the sums. The reader stands at `first`, or `first` is
// the row last summed (a larger size covers a row more than once). Only rows with data that
// differ from the row above cost work per pixel: a repeat row adds the share of the row
// above again, and rows past the data add colour 0 by their count.
void AddPictureRows(vurovi_row_reader* reader, uint32_t first, uint32_t end, ScaledPass* pass) {
    for (uint32_t y = first; y < end; ++y) {
        if (y >= reader->zeroFrom) {
            AddZeroRows(end - y, pass);
            if (reader->nextRow < end) reader->nextRow = end;
            return;
        }
        if (y != pass->summedRow) {
            const bool repeat =
                pass->summedRow != kNoRow && pass->summedRow + 1 == y && NextRowRepeats(*reader);
            const uint8_t* packed = NextPackedRow(reader);  // later rows may copy from it
            if (!repeat) SumPackedRow(packed, pass);
            pass->summedRow = y;
        }
        for (uint32_t ox = 0; ox < pass->scaledWidth; ++ox) {
            for (int c = 0; c < 3; ++c) pass->sums[ox][c] += pass->rowSums[ox][c];
        }
    }
}

vurovi_error CheckScaledArguments(vurovi_layout layout, uint32_t scaledWidth,
                                  uint32_t scaledHeight) {
    if (layout != VUROVI_LAYOUT_RGB8 && layout != VUROVI_LAYOUT_RGBA8) {
        return VUROVI_ERROR_LAYOUT;
    }
    if (scaledWidth == 0 || scaledHeight == 0 || scaledWidth > kMaxDimension ||
        scaledHeight > kMaxDimension) {
        return VUROVI_ERROR_ARGUMENT;
    }
    return VUROVI_OK;
}

}  // namespace
}  // namespace vurovi

using namespace vurovi;

extern "C" {

vurovi_error vurovi_row_reader_size(uint32_t width, size_t* size) {
    if (size == nullptr || width > kMaxDimension) return VUROVI_ERROR_ARGUMENT;
    *size = kAlign - 1 + ReaderSpan(width);
    return VUROVI_OK;
}

vurovi_error vurovi_row_reader_begin(const void* data, size_t length, void* memory,
                                     size_t memory_size, vurovi_row_reader** reader) {
    if (reader == nullptr) return VUROVI_ERROR_ARGUMENT;
    TitleHeader header;
    const vurovi_error error = ReadHeader(data, length, &header);
    if (error != VUROVI_OK) return error;
    if (memory_size < kAlign - 1 + ReaderSpan(header.width)) return VUROVI_ERROR_BUFFER_TOO_SMALL;
    if (memory == nullptr) return VUROVI_ERROR_ARGUMENT;
    *reader = PlaceReader(AlignUp(memory), static_cast<const uint8_t*>(data), length, header);
    return VUROVI_OK;
}

vurovi_error vurovi_row_reader_read(vurovi_row_reader* reader, vurovi_layout layout, void* pixels,
                                    size_t pixels_size, size_t stride, uint32_t max_rows,
                                    uint32_t* rows_read) {
    if (reader == nullptr || rows_read == nullptr || max_rows == 0) return VUROVI_ERROR_ARGUMENT;
    const uint32_t left = reader->header.height - reader->nextRow;
    const uint32_t rows = max_rows < left ? max_rows : left;
    const uint32_t width = reader->header.width;
    RowsSize size;
    const vurovi_error error = RowsBufferSize(width, rows, layout, stride, &size);
    if (error != VUROVI_OK) return error;
    if (pixels_size < size.needed) return VUROVI_ERROR_BUFFER_TOO_SMALL;
    if (pixels == nullptr && size.needed > 0) return VUROVI_ERROR_ARGUMENT;

    if (width == 0) {
        reader->nextRow += rows;  // rows of no pixels: nothing to decode or write
    } else {
        if (layout != VUROVI_LAYOUT_DIB4) EnsureTable(reader, layout);
        auto* out = static_cast<uint8_t*>(pixels);
        for (uint32_t i = 0; i < rows; ++i, out += size.stride) {
            const uint8_t* packed = NextPackedRow(reader);
            if (layout == VUROVI_LAYOUT_DIB4) {
                std::memcpy(out, packed, reader->packedBytes);
            } else {
                Widen(packed, out, width, reader->table);
            }
        }
    }
    *rows_read = rows;
    return VUROVI_OK;
}

vurovi_error vurovi_scaled_work_size(uint32_t width, uint32_t scaled_width, size_t* size) {
    if (size == nullptr || width > kMaxDimension || scaled_width == 0 ||
        scaled_width > kMaxDimension) {
        return VUROVI_ERROR_ARGUMENT;
    }
    *size = ScaledWorkLayout(width, scaled_width).bytes;
    return VUROVI_OK;
}

vurovi_error vurovi_decode_scaled(const void* data, size_t length, vurovi_layout layout,
                                  uint32_t scaled_width, uint32_t scaled_height, void* pixels,
                                  size_t pixels_size, size_t stride, void* work, size_t work_size,
                                  vurovi_progress progress, void* user_data) {
    vurovi_error error = CheckScaledArguments(layout, scaled_width, scaled_height);
    if (error != VUROVI_OK) return error;
    TitleHeader header;
    error = ReadHeader(data, length, &header);
    if (error != VUROVI_OK) return error;
    const uint32_t width = header.width;
    const uint32_t height = header.height;
    if (width == 0 || height == 0) return VUROVI_ERROR_ARGUMENT;
    RowsSize size;
    error = RowsBufferSize(scaled_width, scaled_height, layout, stride, &size);
    if (error != VUROVI_OK) return error;
    if (pixels_size < size.needed) return VUROVI_ERROR_BUFFER_TOO_SMALL;
    const ScaledWork workLayout = ScaledWorkLayout(width, scaled_width);
    if (work_size < workLayout.bytes) return VUROVI_ERROR_BUFFER_TOO_SMALL;
    if (pixels == nullptr || work == nullptr) return VUROVI_ERROR_ARGUMENT;

    uint8_t* base = AlignUp(work);
    vurovi_row_reader* reader =
        PlaceReader(base, static_cast<const uint8_t*>(data), length, header);
    ScaledPass pass;
    pass.sums = reinterpret_cast<uint64_t(*)[3]>(base + workLayout.sumsOffset);
    pass.rowSums = reinterpret_cast<uint32_t(*)[3]>(base + workLayout.rowSumsOffset);
    pass.summedRow = kNoRow;
    auto* starts = reinterpret_cast<uint32_t*>(base + workLayout.startsOffset);
    for (uint32_t ox = 0; ox <= scaled_width; ++ox) starts[ox] = BoxStart(ox, width, scaled_width);
    pass.starts = starts;
    pass.scaledWidth = scaled_width;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) pass.colours[i][c] = reader->info.palette_rgb[i][c];
    }

    const size_t pixelBytes = BytesPerPixel(layout);
    auto* out = static_cast<uint8_t*>(pixels);
    for (uint32_t oy = 0; oy < scaled_height; ++oy, out += size.stride) {
        const uint32_t first = BoxStart(oy, height, scaled_height);
        const uint32_t next = BoxStart(oy + 1, height, scaled_height);
        const uint32_t end = next > first ? next : first + 1;
        std::memset(pass.sums, 0, sizeof(uint64_t) * 3 * scaled_width);
        AddPictureRows(reader, first, end, &pass);
        StoreScaledRow(pass, end - first, pixelBytes, out);
        if (progress != nullptr && progress(user_data, oy + 1, scaled_height) != 0) {
            return VUROVI_ERROR_ABORTED;
        }
    }
    return VUROVI_OK;
}

}  // extern "C"
