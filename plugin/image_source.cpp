#include "plugin/image_source.h"

#include <cstring>

#include "codec/row_decoder.h"
#include "codec/title_header.h"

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

namespace {

// The picture request reads a file in steps: this much first, which holds most pictures
// whole, then twice what it holds each time the bytes end inside the picture.
constexpr uint64_t kFirstReadSize = 64 * 1024;
// One platform read takes a 32-bit count; longer reads go in pieces of this size.
constexpr size_t kReadPieceSize = size_t{1} << 30;

// True when the bytes end inside the header or the rows, so that more of the file would
// decode differently. A header that can never parse (wrong magic, too many planes) needs
// nothing more.
bool EndsInsidePicture(const uint8_t* image, size_t available) {
    const HeaderDiagnosis diagnosis = DiagnoseTitleHeader(image, available);
    if (diagnosis.problem == HeaderWrongMagic || diagnosis.problem == HeaderTooManyPlanes) {
        return false;
    }
    if (diagnosis.problem != HeaderOk) return true;
    TitleHeader header;
    ParseTitleHeader(image, available, &header);
    return MeasureRows(header, image, available).completeRows < header.height;
}

// The buffer size after `capacity`: doubled, but never past the rest of the file.
uint64_t NextCapacity(uint64_t capacity, uint64_t rest) {
    return capacity > rest / 2 ? rest : capacity * 2;
}

// Reads `count` bytes at `buffer` from the file's position on, piece by piece; `*got` is
// how many arrived. A piece that comes back short ends the reading: the file ends there.
bool ReadBytes(HostFile file, uint8_t* buffer, size_t count, size_t* got) {
    *got = 0;
    while (*got < count) {
        const size_t left = count - *got;
        const auto piece = static_cast<uint32_t>(left < kReadPieceSize ? left : kReadPieceSize);
        uint32_t bytesRead = 0;
        if (!HostFileRead(file, buffer + *got, piece, &bytesRead)) return false;
        // A read never reports more than it was asked for; if one did, it would not count.
        *got += bytesRead < piece ? bytesRead : piece;
        if (bytesRead < piece) break;
    }
    return true;
}

// A heap buffer of `capacity` bytes holding the first `kept` bytes of `old`, which is then
// freed; null, with `old` still held, when it cannot be had. A capacity the process cannot
// address is refused like one the heap refuses: never cut to what size_t holds.
uint8_t* GrowBuffer(uint8_t* old, size_t kept, uint64_t capacity) {
    const auto bytes = static_cast<size_t>(capacity);
    if (static_cast<uint64_t>(bytes) != capacity) return nullptr;
    auto* grown = static_cast<uint8_t*>(HeapAllocate(bytes));
    if (grown == nullptr) return nullptr;
    if (old != nullptr) {
        std::memcpy(grown, old, kept);
        HeapFree(old);
    }
    return grown;
}

// Reads the picture from the file's position on into a heap buffer that grows until the
// picture's header and rows are all in it, or the rest of the file (`rest` bytes) is.
// On any result but success nothing is left allocated.
Result ReadPicture(HostFile file, uint64_t rest, uint8_t** buffer, size_t* available) {
    uint8_t* bytes = nullptr;
    size_t held = 0;
    uint64_t capacity = rest < kFirstReadSize ? rest : kFirstReadSize;
    Result failure = ResultSuccess;
    for (;;) {
        uint8_t* grown = GrowBuffer(bytes, held, capacity);
        if (grown == nullptr) {
            failure = ResultNoMemory;
            break;
        }
        bytes = grown;
        // The buffer holds `capacity` bytes, so it fits size_t.
        const size_t wanted = static_cast<size_t>(capacity) - held;
        size_t got = 0;
        if (!ReadBytes(file, bytes + held, wanted, &got)) {
            failure = ResultFileError;
            break;
        }
        held += got;
        // A short read means the file ended sooner than its size said (it shrank): the
        // bytes read are all there is.
        if (got < wanted || capacity == rest || !EndsInsidePicture(bytes, held)) {
            *buffer = bytes;
            *available = held;
            return ResultSuccess;
        }
        capacity = NextCapacity(capacity, rest);
    }
    HeapFree(bytes);
    return failure;
}

}  // namespace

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
    if (fileSize < offset) {
        HostFileClose(file);
        return ResultNoMemory;
    }
    uint8_t* buffer = nullptr;
    size_t available = 0;
    const Result result = ReadPicture(file, fileSize - offset, &buffer, &available);
    if (result != ResultSuccess) {
        HostFileClose(file);
        return result;
    }
    loaded->fileOpen = true;
    loaded->file = file;
    loaded->buffer = buffer;
    loaded->image = buffer;
    loaded->available = available;
    return ResultSuccess;
}

void ReleaseImage(LoadedImage* loaded) {
    if (loaded->fileOpen) HostFileClose(loaded->file);
    HeapFree(loaded->buffer);
    *loaded = LoadedImage{};
}

}  // namespace vurovi
