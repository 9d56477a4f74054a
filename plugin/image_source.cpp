#include "plugin/image_source.h"

#include <cstring>

namespace vurovi {

namespace {

constexpr uint32_t kSourceMask = 0x7;
constexpr uint32_t kSourceMemory = 0x1;

}  // namespace

ImageSource MakeImageSource(const char* buffer, HostLength length, uint32_t flag) {
    ImageSource source{};
    source.isFile = (flag & kSourceMask) != kSourceMemory;
    if (source.isFile) {
        source.path = buffer;
        source.offset = length;
    } else {
        source.bytes = reinterpret_cast<const uint8_t*>(buffer);
        // No bytes at all for a negative length, or for no buffer.
        source.length = buffer != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
    }
    return source;
}

Result ReadHeaderWindow(const ImageSource& source, HeaderWindow* window) {
    if (!source.isFile) {
        if (source.length < kMinimumInfoLength) return ResultUnknownFormat;
        window->image = source.bytes;
        window->available = source.length;
        return ResultSuccess;
    }

    // A negative offset is the caller's error; the file is not even opened.
    HostFile file;
    if (source.offset < 0 || source.path == nullptr || !HostFileOpen(source.path, &file)) {
        return ResultFileError;
    }
    if (source.offset != 0) HostFileSeek(file, source.offset);
    std::memset(window->window, 0, sizeof window->window);
    uint32_t bytesRead = 0;
    const bool read = HostFileRead(file, window->window, sizeof window->window, &bytesRead);
    HostFileClose(file);
    // A failed or very short read means there is no header to look at, not a file error.
    if (!read || bytesRead < kMinimumInfoLength) return ResultUnknownFormat;
    // The zeros behind a short file count as data: the header is looked for in the whole
    // window.
    window->image = window->window;
    window->available = sizeof window->window;
    return ResultSuccess;
}

Result LoadImage(const ImageSource& source, LoadedImage* loaded) {
    *loaded = LoadedImage{};
    if (!source.isFile) {
        // Used where it is; there is no minimum length here.
        loaded->image = source.bytes;
        loaded->available = source.length;
        return ResultSuccess;
    }

    HostFile file;
    if (source.offset < 0 || source.path == nullptr || !HostFileOpen(source.path, &file)) {
        return ResultFileError;
    }
    uint64_t fileSize = 0;
    if (!HostFileSize(file, &fileSize)) {
        HostFileClose(file);
        return ResultInternalError;
    }
    if (source.offset != 0) HostFileSeek(file, source.offset);
    // The offset is not negative here, so an offset beyond the end shows as a file size below it.
    const auto offset = static_cast<uint64_t>(source.offset);
    // The image is read with one read, whose count is 32 bits wide: a longer rest of the file
    // is more than the module can hold (a 32-bit process could not have it anyway).
    if (fileSize < offset || fileSize - offset > UINT32_MAX) {
        HostFileClose(file);
        return ResultNoMemory;
    }
    const auto count = static_cast<uint32_t>(fileSize - offset);
    void* buffer = HeapAllocate(count);
    if (buffer == nullptr) {
        HostFileClose(file);
        return ResultNoMemory;
    }
    uint32_t bytesRead = 0;
    if (!HostFileRead(file, buffer, count, &bytesRead)) {
        HostFileClose(file);
        HeapFree(buffer);
        return ResultFileError;
    }
    loaded->fileOpen = true;
    loaded->file = file;
    loaded->buffer = buffer;
    loaded->image = static_cast<const uint8_t*>(buffer);
    // A file that shrank after its size was taken reads short: only the bytes read count,
    // so no byte of the buffer that was never written is decoded.
    loaded->available = bytesRead < count ? bytesRead : count;
    return ResultSuccess;
}

void ReleaseImage(LoadedImage* loaded) {
    if (loaded->fileOpen) HostFileClose(loaded->file);
    HeapFree(loaded->buffer);
    *loaded = LoadedImage{};
}

}  // namespace vurovi
