#include "tests/support/reference_decoder.h"

namespace vurovi::testing {

namespace {

constexpr int kBlockPixels = 8;

uint8_t ByteAt(const uint8_t* image, size_t available, size_t position) {
    return position < available ? image[position] : 0;
}

// Copies n pixels starting at column x of row y from (x + dx, y + dy), pixel by pixel in
// increasing x, so a source that overlaps pixels written earlier in the same copy reads them.
void CopyPixels(int x, int y, int n, int dx, int dy, PixelSurface* surface) {
    for (int k = 0; k < n; ++k) {
        PutPixel(x + k, y, GetPixel(x + k + dx, y + dy, *surface), surface);
    }
}

}  // namespace

size_t ReferenceDecodeRow(int y, const TitleHeader& header, const uint8_t* image, size_t available,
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

void ReferenceDecodePicture(const TitleHeader& header, const uint8_t* image, size_t available,
                            PixelSurface* surface) {
    size_t position = header.pixelDataOffset;
    for (int y = 0; y < header.height; ++y) {
        if (position < available) {
            position = ReferenceDecodeRow(y, header, image, available, position, surface);
        }
    }
}

}  // namespace vurovi::testing
