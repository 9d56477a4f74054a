// Fuzz target: the codec on an image of exactly the input's length.
// Beyond crashes and sanitizer reports it checks what must always hold: no block survives a
// failed decode, the bits block has the size the header implies, and the padding nibbles
// past the width stay zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "fuzz/invariants.h"
#include "plugin/host_services_portable.h"

namespace {

int32_t VUROVI_STDCALL StopAtRow(int32_t number, int32_t, intptr_t userData) {
    return number == static_cast<int32_t>(userData) ? 1 : 0;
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
    const Result result = BuildBitmap(data, size, header, StopAtRow, stopRow, &bitmap);
    if (result != ResultSuccess) {
        FUZZ_CHECK(result == ResultAborted || result == ResultNoMemory);
        FUZZ_CHECK(GetHostCounts().liveBlocks == 0);
        return 0;
    }
    vurovi::fuzz::CheckBitmap(header, bitmap);
    HostBlockFree(bitmap.info);
    HostBlockFree(bitmap.bits);
    FUZZ_CHECK(GetHostCounts().liveBlocks == 0);
    return 0;
}
