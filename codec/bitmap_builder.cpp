#include "codec/bitmap_builder.h"

#include "codec/row_decoder.h"

namespace vurovi {

namespace {

void StoreLittleEndian16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLittleEndian32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// BITMAPINFOHEADER of a bottom-up BI_RGB bitmap; the block arrives zeroed, so only the
// non-zero fields are stored.
void FillInfoHeader(const TitleHeader& header, uint8_t* info) {
    StoreLittleEndian32(info + 0, kInfoHeaderSize);       // biSize
    StoreLittleEndian32(info + 4, header.width);          // biWidth
    StoreLittleEndian32(info + 8, header.height);         // biHeight, positive: bottom-up
    StoreLittleEndian16(info + 12, 1);                    // biPlanes
    StoreLittleEndian16(info + 14, header.bitsPerPixel);  // biBitCount
    // biCompression (BI_RGB) and biSizeImage stay 0.
    StoreLittleEndian32(info + 24, 1);  // biXPelsPerMeter: 1, as viewers have always seen it
    StoreLittleEndian32(info + 28, 1);  // biYPelsPerMeter
    StoreLittleEndian32(info + 32, 1u << header.bitsPerPixel);  // biClrUsed
}

void ReleaseBlocks(const BlockAllocator& blocks, BitmapBlock info, BitmapBlock bits) {
    if (info != nullptr) blocks.release(info);
    if (bits != nullptr) blocks.release(bits);
}

}  // namespace

void ConvertPalette(const uint8_t* image, size_t available, const TitleHeader& header,
                    uint8_t* colorTable) {
    for (size_t i = 0; i < header.paletteEntries; ++i) {
        const size_t at = header.paletteOffset + 2 * i;
        const uint8_t high = at < available ? image[at] : 0;
        const uint8_t low = at + 1 < available ? image[at + 1] : 0;
        const unsigned word = (static_cast<unsigned>(high) << 8) | low;
        uint8_t* quad = colorTable + 4 * i;
        quad[0] = static_cast<uint8_t>((word << 2) & 0xF8);  // blue: bits 5..1
        quad[1] = static_cast<uint8_t>((word >> 8) & 0xF8);  // green: bits 15..11
        quad[2] = static_cast<uint8_t>((word >> 3) & 0xF8);  // red: bits 10..6
        quad[3] = 0;
    }
}

Result BuildBitmap(const uint8_t* image, size_t available, const TitleHeader& header,
                   const BlockAllocator& blocks, ProgressCallback progress, intptr_t userData,
                   Bitmap* bitmap) {
    // Both allocations are attempted, so a failure of either is handled in one place.
    BitmapBlock info = blocks.allocate(kInfoBlockSize);
    BitmapBlock bits = blocks.allocate(SurfaceSize(header.width, header.height));
    if (info == nullptr || bits == nullptr) {
        ReleaseBlocks(blocks, info, bits);
        return ResultNoMemory;
    }

    uint8_t* infoBytes = static_cast<uint8_t*>(blocks.lock(info));
    FillInfoHeader(header, infoBytes);
    ConvertPalette(image, available, header, infoBytes + kInfoHeaderSize);

    PixelSurface surface{static_cast<uint8_t*>(blocks.lock(bits)), RowStride(header.width),
                         header.width, header.height};
    size_t position = header.pixelDataOffset;
    const int32_t lastRow = static_cast<int32_t>(header.height) - 1;
    Result result = ResultSuccess;
    for (int32_t y = 0; y <= lastRow; ++y) {
        // Past the end the stream reads as zero bytes, which decode as literal rows of
        // index 0: the rows are already zero, so only the progress calls remain.
        if (position < available) {
            position = DecodeRow(y, header, image, available, position, &surface);
        }
        if (progress != nullptr && progress(y, lastRow, userData) != 0) {
            result = ResultAborted;
            break;
        }
    }

    blocks.unlock(info);
    blocks.unlock(bits);
    if (result != ResultSuccess) {
        ReleaseBlocks(blocks, info, bits);
        return result;
    }
    bitmap->info = info;
    bitmap->bits = bits;
    return ResultSuccess;
}

}  // namespace vurovi
