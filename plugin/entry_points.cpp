// The five entry points. Each turns its arguments into an ImageSource, gets the image's
// bytes, runs the codec and turns the outcome into a result code and blocks for the host.
// Nothing is kept between calls.
#include "plugin/entry_points.h"

#include <cstring>

#include "codec/result_codes.h"
#include "codec/title_header.h"
#include "plugin/host_blocks.h"

namespace vurovi {

namespace {

const char* const kPluginInfo[] = {
    "00IN",                                     // an import filter of the host's interface
    "Corvanth to DIB filter Ver 0.03 by lumo",  // about text
    "*.VKT;*.TFT",                              // file patterns
    "Vesk Title(4bit)",                         // name of the format of those patterns
};
constexpr uint32_t kPluginInfoCount = sizeof kPluginInfo / sizeof kPluginInfo[0];

// Values above the low 16 bits cannot be file handles of the host.
constexpr HostHead kHandleLimit = 0x10000;

// The comment as a zero-terminated text block for the host; null when there is no comment
// or no block could be had (the request still succeeds without its text).
HostBlock MakeCommentBlock(const uint8_t* image, const TitleHeader& header) {
    if (header.commentLength <= 0) return nullptr;
    const size_t length = static_cast<size_t>(header.commentLength);
    HostBlock block = HostBlockAllocate(length + 1);
    if (block == nullptr) return nullptr;
    auto* text = static_cast<uint8_t*>(HostBlockLock(block));
    if (text == nullptr) {
        HostBlockFree(block);
        return nullptr;
    }
    std::memcpy(text, image + header.commentOffset, length);  // the zero is already there
    HostBlockUnlock(block);
    return block;
}

}  // namespace

}  // namespace vurovi

using namespace vurovi;

extern "C" int32_t VUROVI_STDCALL GetPluginInfo(int32_t index, char* buffer, int32_t bufferLength) {
    if (static_cast<uint32_t>(index) >= kPluginInfoCount) return 0;
    if (buffer == nullptr || bufferLength <= 0) return 0;
    const char* text = kPluginInfo[index];
    size_t count = std::strlen(text) + 1;
    if (count > static_cast<size_t>(bufferLength)) count = static_cast<size_t>(bufferLength);
    // A buffer that is too small gets a cut string without its zero: hosts rely on that.
    std::memcpy(buffer, text, count);
    return static_cast<int32_t>(count);
}

extern "C" int32_t VUROVI_STDCALL IsSupported(const char* /*fileName*/, HostHead head) {
    if (head >= kHandleLimit) {
        return HasTitleMagic(reinterpret_cast<const uint8_t*>(head), kMagicLength) ? 1 : 0;
    }
    // A short file leaves zeros behind its bytes; only the first 4 bytes are looked at.
    uint8_t window[kHeaderWindowSize] = {};
    uint32_t bytesRead = 0;
    if (!HostFileRead(static_cast<HostFile>(head), window, sizeof window, &bytesRead)) return 0;
    return HasTitleMagic(window, sizeof window) ? 1 : 0;
}

extern "C" int32_t VUROVI_STDCALL GetPictureInfo(const char* buffer, HostLength length,
                                                 uint32_t flag, PictureInfo* info) {
    HeaderWindow window;
    Result result = ReadHeaderWindow(MakeImageSource(buffer, length, flag), &window);
    if (result != ResultSuccess) return result;
    TitleHeader header;
    result = ParseTitleHeader(window.image, window.available, &header);
    if (result != ResultSuccess) return result;

    // Filled whole, so that the padding of the 64-bit record is zeros too.
    PictureInfo filled{};
    filled.left = 0;
    filled.top = 0;
    filled.width = header.width;
    filled.height = header.height;
    filled.xDensity = 1;
    filled.yDensity = 1;
    filled.colorDepth = static_cast<int16_t>(header.bitsPerPixel);
    filled.text = MakeCommentBlock(window.image, header);
    *info = filled;
    return ResultSuccess;
}

extern "C" int32_t VUROVI_STDCALL GetPicture(const char* buffer, HostLength length, uint32_t flag,
                                             HostBlock* info, HostBlock* bits,
                                             ProgressCallback progress, HostUserData userData) {
    LoadedImage image;
    Result result = LoadImage(MakeImageSource(buffer, length, flag), &image);
    if (result != ResultSuccess) return result;

    TitleHeader header;
    result = ParseTitleHeader(image.image, image.available, &header);
    Bitmap bitmap;
    if (result == ResultSuccess) {
        result = BuildBitmap(image.image, image.available, header, kHostBlocks, progress, userData,
                             &bitmap);
    }
    if (result == ResultSuccess) {
        *info = bitmap.info;
        *bits = bitmap.bits;
    }
    ReleaseImage(&image);
    return result;
}

extern "C" int32_t VUROVI_STDCALL GetPreview(const char* /*buffer*/, HostLength /*length*/,
                                             uint32_t /*flag*/, HostBlock* /*info*/,
                                             HostBlock* /*bits*/, ProgressCallback /*progress*/,
                                             HostUserData /*userData*/) {
    return ResultNotImplemented;
}
