// The five functions a viewer calls, exported undecorated (see vurovi.def) with the
// platform's standard calling convention. In the 32-bit module every argument is 32 bits
// wide; where pointers are 64 bits wide, lengths, offsets, the head of IsSupported, the
// user data and the handles are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bitmap_builder.h"
#include "codec/platform.h"
#include "plugin/host_services.h"
#include "plugin/image_source.h"

namespace vurovi {

// IsSupported's second argument: a pointer to the file's first bytes when any bit above the
// low 16 is set, otherwise an open file handle of the host.
using HostHead = uintptr_t;

// The host's record of a picture's size, depth and comment. Packed and little-endian:
// 26 bytes in the 32-bit module; with 64-bit handles the handle moves to offset 24 behind
// 2 bytes of padding (32 bytes).
#pragma pack(push, 1)
struct PictureInfo {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    uint16_t xDensity;
    uint16_t yDensity;
    int16_t colorDepth;
#if INTPTR_MAX > INT32_MAX
    uint8_t padding[2];
#endif
    HostBlock text;  // the comment as a zero-terminated text block, or null
};
#pragma pack(pop)

constexpr size_t kPictureInfoTextOffset = sizeof(void*) == 4 ? 22 : 24;
static_assert(sizeof(PictureInfo) == (sizeof(void*) == 4 ? 26 : 32),
              "PictureInfo is the host's packed record");
static_assert(offsetof(PictureInfo, text) == kPictureInfoTextOffset, "text handle offset");

}  // namespace vurovi

extern "C" {

// Copies information string `index` (0: interface "00IN", 1: about text, 2: file patterns,
// 3: format name) with its terminating zero into `buffer`, cut to `bufferLength` bytes,
// and returns the bytes written. An index out of range or a length of 0 or less: 0,
// nothing written.
int32_t VUROVI_STDCALL GetPluginInfo(int32_t index, char* buffer, int32_t bufferLength);

// 1 when the file begins with the magic of a title image, else 0. The file name is not
// used. A host file handle is read from its current position (up to 2048 bytes), which
// moves on; the handle stays open.
int32_t VUROVI_STDCALL IsSupported(const char* fileName, vurovi::HostHead head);

// Fills `info` for the image in `buffer` (see MakeImageSource for buffer, length and flag),
// reading at most 2048 bytes of a file. The comment comes as a text block the host owns.
int32_t VUROVI_STDCALL GetPictureInfo(const char* buffer, vurovi::HostLength length, uint32_t flag,
                                      vurovi::PictureInfo* info);

// Decodes the image into a bitmap info block and a bits block, stored through `info` and
// `bits` on success only; the host owns them from then on. `progress` (may be null) is
// called after each row with (row, height - 1, userData); non-zero stops the decode.
int32_t VUROVI_STDCALL GetPicture(const char* buffer, vurovi::HostLength length, uint32_t flag,
                                  vurovi::HostBlock* info, vurovi::HostBlock* bits,
                                  vurovi::ProgressCallback progress, intptr_t userData);

// Not offered: always ResultNotImplemented, touching nothing.
int32_t VUROVI_STDCALL GetPreview(const char* buffer, vurovi::HostLength length, uint32_t flag,
                                  vurovi::HostBlock* info, vurovi::HostBlock* bits,
                                  vurovi::ProgressCallback progress, intptr_t userData);

}  // extern "C"

namespace vurovi {

// The exports as function pointer types, for hosts that load the module by name.
using GetPluginInfoFunction = decltype(&GetPluginInfo);
using IsSupportedFunction = decltype(&IsSupported);
using GetPictureInfoFunction = decltype(&GetPictureInfo);
using GetPictureFunction = decltype(&GetPicture);
using GetPreviewFunction = decltype(&GetPreview);

}  // namespace vurovi
