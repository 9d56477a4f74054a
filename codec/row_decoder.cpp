#include "codec/row_decoder.h"

namespace vurovi {

namespace {

constexpr int kBlockPixels = 8;

uint8_t ByteAt(const uint8_t* image, size_t available, size_t position) {
    return position < available ? image[position] : 0;
}

uint8_t* RowBytes(int y, PixelSurface* surface) {
    return surface->bits + surface->stride * static_cast<size_t>(surface->height - 1 - y);
}

// Copies n pixels starting at column x of row y from (x + dx, y + dy), pixel by pixel in
// increasing x, so a source that overlaps pixels written earlier in the same copy reads them.
void CopyPixels(int x, int y, int n, int dx, int dy, PixelSurface* surface) {
    for (int k = 0; k < n; ++k) {
        PutPixel(x + k, y, GetPixel(x + k + dx, y + dy, *surface), surface);
    }
}

}  // namespace

size_t RowStride(uint16_t width) {
    const size_t bytes = (static_cast<size_t>(width) + 1) / 2;
    return (bytes + 3) & ~static_cast<size_t>(3);
}

size_t SurfaceSize(uint16_t width, uint16_t height) {
    return RowStride(width) * static_cast<size_t>(height);
}

size_t BlockRowOpBytes(uint16_t width) {
    // (width - 1) / 32 + 1 with the division truncating toward zero: 1 for width 0.
    return width == 0 ? 1 : (static_cast<size_t>(width) - 1) / 32 + 1;
}

void PutPixel(int x, int y, uint8_t index, PixelSurface* surface) {
    uint8_t* byte = RowBytes(y, surface) + x / 2;
    if (x % 2 == 0) {
        *byte = static_cast<uint8_t>((*byte & 0x0F) | ((index & 0x0F) << 4));
    } else {
        *byte = static_cast<uint8_t>((*byte & 0xF0) | (index & 0x0F));
    }
}

uint8_t GetPixel(int x, int y, const PixelSurface& surface) {
    if (x < 0 || y < 0) return 0;
    const uint8_t byte =
        surface.bits[surface.stride * static_cast<size_t>(surface.height - 1 - y) + x / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

size_t UnpackPlaneGroup(int x, int y, int n, const uint8_t* image, size_t available,
                        size_t position, const TitleHeader& header, PixelSurface* surface) {
    for (int i = 0; i < n; ++i) {
        uint8_t index = 0;
        for (int plane = 0; plane < header.planeCount; ++plane) {
            const uint8_t planeByte = ByteAt(image, available, position + plane);
            index |= static_cast<uint8_t>(((planeByte >> (7 - i)) & 1) << plane);
        }
        PutPixel(x + i, y, index, surface);
    }
    return position + header.planeCount;
}

size_t DecodeRow(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                 size_t position, PixelSurface* surface) {
    const int width = header.width;
    const uint8_t mode = ByteAt(image, available, position) & 0xC0;
    ++position;

    if (mode == kModeRepeatRow) {
        CopyPixels(0, y, width, 0, -1, surface);
        return position;
    }
    if (mode != kModeBlockRow) {
        for (int x = 0; x < width; x += kBlockPixels) {
            const int n = width - x < kBlockPixels ? width - x : kBlockPixels;
            position = UnpackPlaneGroup(x, y, n, image, available, position, header, surface);
        }
        return position;
    }

    const size_t opBytes = BlockRowOpBytes(header.width);
    size_t opPosition = position;
    position += opBytes;
    // Width 0 still has one op field; its block has no pixels but a literal op takes a group.
    const int blocks = width == 0 ? 1 : (width + kBlockPixels - 1) / kBlockPixels;
    uint8_t ops = 0;
    for (int b = 0; b < blocks; ++b) {
        if (b % 4 == 0) ops = ByteAt(image, available, opPosition++);
        const int op = (ops >> (6 - 2 * (b % 4))) & 3;
        const int x = b * kBlockPixels;
        const int n = width - x < kBlockPixels ? width - x : kBlockPixels;
        switch (op) {
            case BlockOpLiteral:
                position = UnpackPlaneGroup(x, y, n, image, available, position, header, surface);
                break;
            case BlockOpCopyAbove:
                CopyPixels(x, y, n, 0, -1, surface);
                break;
            case BlockOpCopyLeft:
                CopyPixels(x, y, n, -kBlockPixels, 0, surface);
                break;
            case BlockOpCopyFourAbove:
                CopyPixels(x, y, n, 0, -4, surface);
                break;
        }
    }
    return position;
}

size_t RowEnd(const TitleHeader& header, const uint8_t* image, size_t available, size_t position) {
    const int width = header.width;
    const size_t groupBytes = header.planeCount;
    const uint8_t mode = ByteAt(image, available, position) & 0xC0;
    ++position;

    if (mode == kModeRepeatRow) return position;
    const int blocks = (width + kBlockPixels - 1) / kBlockPixels;
    if (mode != kModeBlockRow) return position + static_cast<size_t>(blocks) * groupBytes;

    // Width 0 still has one op field, as in DecodeRow.
    const int fields = width == 0 ? 1 : blocks;
    size_t opPosition = position;
    position += BlockRowOpBytes(header.width);
    uint8_t ops = 0;
    for (int b = 0; b < fields; ++b) {
        if (b % 4 == 0) ops = ByteAt(image, available, opPosition++);
        if (((ops >> (6 - 2 * (b % 4))) & 3) == BlockOpLiteral) position += groupBytes;
    }
    return position;
}

RowExtent MeasureRows(const TitleHeader& header, const uint8_t* image, size_t available) {
    RowExtent extent{0, 0};
    if (header.pixelDataOffset >= available) return extent;
    size_t position = header.pixelDataOffset;
    for (uint32_t y = 0; y < header.height; ++y) {
        const size_t end =
            position < available ? RowEnd(header, image, available, position) : available + 1;
        if (end > available) {
            // The stream ends before this row does: the decoder reads all that is left.
            extent.rowBytes = available - header.pixelDataOffset;
            return extent;
        }
        position = end;
        extent.completeRows = y + 1;
    }
    extent.rowBytes = position - header.pixelDataOffset;
    return extent;
}

}  // namespace vurovi
