// The five functions a viewer calls, exported undecorated (see vurovi.def.in) with the
// platform's standard calling convention. One source for both modules: in VUROVI.SPI (32-bit)
// every argument is 32 bits wide; in VUROVI.SPH (64-bit) the handles, the lengths and
// offsets, IsSupported's head and the user data are pointer-sized (the Host* types of
// host_services.h), everything else stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bitmap_builder.h"
#include "codec/platform.h"
#include "plugin/host_services.h"
#include "plugin/image_source.h"

namespace vurovi {

// The host's record of a picture's size, depth and comment. Packed and little-endian:
//   offset  0: left, top, width, height, 4 bytes each
//   offset 16: x density, y density, colour depth, 2 bytes each
//   32-bit module: the text handle (4 bytes) at offset 22, 26 bytes in all
//   64-bit module: 2 bytes of padding at 22, the text handle (8 bytes) at 24, 32 bytes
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
    uint8_t padding[2];  // written as zeros
#endif
    HostBlock text;  // the comment as a zero-terminated text block, or null
};
#pragma pack(pop)

// Both layouts, pinned: whichever width is being built must match its row.
constexpr size_t kPictureInfoSize = sizeof(HostBlock) == 4 ? 26 : 32;
constexpr size_t kPictureInfoTextOffset = sizeof(HostBlock) == 4 ? 22 : 24;
static_assert(sizeof(HostBlock) == 4 || sizeof(HostBlock) == 8, "32-bit or 64-bit handles");
static_assert(sizeof(PictureInfo) == kPictureInfoSize, "PictureInfo is the host's packed record");
static_assert(offsetof(PictureInfo, text) == kPictureInfoTextOffset, "text handle offset");
static_assert(offsetof(PictureInfo, colorDepth) == 20, "the 16-bit fields end at offset 22");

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
                                  vurovi::ProgressCallback progress, vurovi::HostUserData userData);

// Not offered: always ResultNotImplemented, touching nothing.
int32_t VUROVI_STDCALL GetPreview(const char* buffer, vurovi::HostLength length, uint32_t flag,
                                  vurovi::HostBlock* info, vurovi::HostBlock* bits,
                                  vurovi::ProgressCallback progress, vurovi::HostUserData userData);

}  // extern "C"

namespace vurovi {

// The exports as function pointer types, for hosts that load the module by name.
using GetPluginInfoFunction = decltype(&GetPluginInfo);
using IsSupportedFunction = decltype(&IsSupported);
using GetPictureInfoFunction = decltype(&GetPictureInfo);
using GetPictureFunction = decltype(&GetPicture);
using GetPreviewFunction = decltype(&GetPreview);

}  // namespace vurovi
