// Fuzz target: the codec on an image of exactly the input's length.
// Beyond crashes and sanitizer reports it checks what must always hold: no block survives a
// failed decode, the bits block has the size the header implies, and the padding nibbles
// past the width stay zero. Where DecodeRow is the SSE2 decoder, the portable decoder runs
// on the same input too and must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "fuzz/invariants.h"
#include "plugin/host_blocks.h"
#include "plugin/host_services_portable.h"

namespace {

int32_t VUROVI_STDCALL StopAtRow(int32_t number, int32_t, intptr_t userData) {
    return number == static_cast<int32_t>(userData) ? 1 : 0;
}

// The picture decoded by DecodeRowPortable, row by row as BuildBitmap decodes it, compared
// with the bits block that DecodeRow filled.
void CheckPortableDecoderAgrees(const uint8_t* data, size_t size, const vurovi::TitleHeader& header,
                                vurovi::HostBlock bits) {
    using namespace vurovi;
    std::vector<uint8_t> pixels(SurfaceSize(header.width, header.height));
    PixelSurface surface{pixels.data(), RowStride(header.width), header.width, header.height};
    size_t position = header.pixelDataOffset;
    for (int y = 0; y < header.height && position < size; ++y) {
        position = DecodeRowPortable(y, header, data, size, position, &surface);
    }
    const void* decoded = HostBlockLock(bits);
    FUZZ_CHECK(pixels.empty() || std::memcmp(decoded, pixels.data(), pixels.size()) == 0);
    HostBlockUnlock(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vurovi;
    vurovi::fuzz::CapAllocations();

    TitleHeader header;
    if (ParseTitleHeader(data, size, &header) != ResultSuccess) return 0;

    // The last byte picks a row to stop at; values past the height never stop.
    const intptr_t stopRow = size > 0 ? data[size - 1] * 4 : -1;
    Bitmap bitmap;
    const Result result = BuildBitmap(data, size, header, kHostBlocks, StopAtRow, stopRow, &bitmap);
    if (result != ResultSuccess) {
        FUZZ_CHECK(result == ResultAborted || result == ResultNoMemory);
        FUZZ_CHECK(GetHostCounts().liveBlocks == 0);
        return 0;
    }
    vurovi::fuzz::CheckBitmap(header, bitmap);
#if VUROVI_HAVE_SSE2_ROW_DECODER
    CheckPortableDecoderAgrees(data, size, header, bitmap.bits);
#endif
    HostBlockFree(bitmap.info);
    HostBlockFree(bitmap.bits);
    FUZZ_CHECK(GetHostCounts().liveBlocks == 0);
    return 0;
}
