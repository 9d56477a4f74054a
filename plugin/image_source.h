// Where a request's image comes from, and getting its bytes: a memory image the host holds,
// or a file (path plus the offset of the image within it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/result_codes.h"
#include "plugin/host_services.h"

namespace vurovi {

struct ImageSource {
    bool isFile;
    // Memory image: the host's bytes, beginning with the magic. A negative length counts
    // as no bytes at all.
    const uint8_t* bytes;
    size_t length;
    // File: the path and the offset of the image within the file.
    const char* path;
    HostLength offset;
};

// The flag's low 3 bits equal to 1 choose a memory image (buffer and length are the bytes
// and their count); any other value a file (buffer and length are the path and the
// offset). The higher bits are ignored.
ImageSource MakeImageSource(const char* buffer, HostLength length, uint32_t flag);

// The information request looks at no more than this much of a file.
constexpr size_t kHeaderWindowSize = 2048;
// Fewer bytes than this cannot be a title image worth asking about.
constexpr size_t kMinimumInfoLength = 18;

struct HeaderWindow {
    const uint8_t* image;  // the memory image itself, or `window`
    size_t available;
    uint8_t window[kHeaderWindowSize];
};

// The bytes the information request parses: a memory image where it is (at least 18
// bytes), or the first 2048 bytes of the image in a file, zero-filled behind a short file
// (at least 18 bytes must be read). The file is closed again before this returns.
// Results: ResultSuccess; ResultFileError when the file cannot be opened (or the offset is
// negative); ResultUnknownFormat for too few bytes or a failed read.
Result ReadHeaderWindow(const ImageSource& source, HeaderWindow* window);

// The image for the picture request: a memory image where it is, or from a file as many
// bytes as the picture needs. A file stays open, and its bytes in a private heap buffer,
// until ReleaseImage.
struct LoadedImage {
    const uint8_t* image;
    size_t available;
    bool fileOpen;
    HostFile file;
    void* buffer;  // heap buffer holding the file's bytes, or null
};

// A file is read from the offset on in growing steps (64 KiB first, then doubling, never
// past the end of the file) until the bytes read hold the header and every row of the
// picture, the header shows it is no title image, or the file ends. The bytes after the
// picture are never read, so a small picture inside a big file costs what the picture
// costs; a cut picture gets the whole rest of the file, as far as it goes.
// Results: ResultSuccess (then call ReleaseImage); ResultFileError when the file cannot be
// opened or read, or the offset is negative; ResultInternalError when its size cannot be
// had; ResultNoMemory when the offset lies beyond the end, or a buffer of the size needed
// cannot be had (or addressed). On every result but success nothing is left open or
// allocated.
Result LoadImage(const ImageSource& source, LoadedImage* loaded);

// Closes the file and frees the buffer of a loaded image; nothing to do for memory.
void ReleaseImage(LoadedImage* loaded);

}  // namespace vurovi
