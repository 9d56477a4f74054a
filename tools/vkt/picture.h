// A title image read from a file and checked, with what went wrong said in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vurovi/vurovi.h"

namespace vurovi::vkt {

// Reads `path` ("-": standard input) from byte `offset` to its end into `bytes`, sized
// exactly. On failure returns
// false with a message such as "cannot open (No such file or directory)".
bool ReadFileFrom(const std::string& path, uint64_t offset, std::vector<uint8_t>* bytes,
                  std::string* error);

// What the stream holds and how much of it is there.
struct PictureLayout {
    vurovi_info info;
    size_t paletteBytes;     // of 2 * palette_length, those within the stream
    size_t rowBytes;         // bytes of rows within the stream, up to the end of the last row
    size_t trailingBytes;    // after the last row, when the rows are complete
    uint8_t colorTable[64];  // the 16 RGBQUADs of a viewer's colour table: blue, green, red, 0
};

// Parses and measures the stream. On a header the codec refuses, returns false with a
// message saying why and where; offsets in it count from the start of the file, the
// stream starting `fileOffset` bytes into it.
bool ExaminePicture(const std::vector<uint8_t>& stream, uint64_t fileOffset, PictureLayout* layout,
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
