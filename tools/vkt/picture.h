// A title image read from a file and checked, with what went wrong said in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vurovi/vurovi.h"

namespace vurovi::vkt {

// Reads `path` ("-": standard input) from byte `offset` to its end into `bytes`, sized
// exactly. A pipe or device whose first bytes are not `start` (a file type's signature) is
// read no further than that shows, so /dev/zero is not read endlessly. On failure returns
// false with a message such as "cannot open (No such file or directory)".
bool ReadFileFrom(const std::string& path, uint64_t offset, const std::string& start,
                  std::vector<uint8_t>* bytes, std::string* error);

// The bytes of a title image in a file, read no further than its header lets it reach.
struct TitleBytes {
    std::vector<uint8_t> stream;  // from the offset, at most the largest image the header allows
    // The input's bytes from the offset: its size for a regular file (more than `stream`
    // holds when bytes follow the image), else the bytes read.
    uint64_t inputLength = 0;
};

// The first comment bytes looked through for the 0x1A in a pipe or device, which has no
// end to stop at; a regular file is looked through to its end.
constexpr size_t kMaxStreamComment = 1 << 20;

// The largest title image, in bytes, a header with the fixed fields given can describe:
// every row in its longest form. Saturates at UINT64_MAX (never in practice).
uint64_t LargestImage(uint64_t pixelOffset, uint32_t width, uint32_t height, uint32_t planes);

// Reads the title image of `path` ("-": standard input) from byte `offset`: the header
// first, then on to the end of the input or to the largest image the header allows,
// whichever comes first, so a device such as /dev/zero is never read endlessly. A wrong
// magic or plane count stops the reading at once. With `regularOnly` anything but a
// regular file (a pipe, a device, a socket) is refused without being read or waited for.
// On failure returns false with a message such as "cannot open (No such file or directory)".
bool ReadTitleImage(const std::string& path, uint64_t offset, bool regularOnly, TitleBytes* bytes,
                    std::string* error);

// "a named pipe (FIFO)", "a character device", ... for a file that is not regular, or ""
// for a regular file or directory.
std::string SpecialFileKind(unsigned mode);

// What the stream holds and how much of it is there.
struct PictureLayout {
    vurovi_info info;
    size_t paletteBytes;     // of 2 * palette_length, those within the stream
    size_t rowBytes;         // bytes of rows within the stream, up to the end of the last row
    uint64_t trailingBytes;  // after the last row, when the rows are complete
    uint8_t colorTable[64];  // the 16 RGBQUADs of a viewer's colour table: blue, green, red, 0
};

// Parses and measures the image read. On a header the codec refuses, returns false with a
// message saying why and where; offsets in it count from the start of the file, the
// stream starting `fileOffset` bytes into it.
bool ExaminePicture(const TitleBytes& bytes, uint64_t fileOffset, PictureLayout* layout,
                    std::string* error);

// Palette entries that lie wholly within the stream.
inline size_t PresentPaletteEntries(const PictureLayout& layout) {
    return layout.paletteBytes / 2;
}

bool IsCutShort(const PictureLayout& layout);

// The warning for a stream that ends before its last row, or "" for a complete one, e.g.
// "cut short after row 37 of 400 — rest left black".
std::string CutShortWarning(const PictureLayout& layout);

}  // namespace vurovi::vkt
