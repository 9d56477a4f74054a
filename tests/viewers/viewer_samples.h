// Files the viewer plug-in tests read: the samples with the bitmaps a viewer must show for
// them, the hostile inputs (tests/hostile/crashers, fuzz/corpus), and cut copies of the
// samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vurovi::testing {

struct Sample {
    std::string name;     // samples/<name>.vkt, samples/<name>.bmp
    std::string comment;  // the comment as the viewers show it
};

const std::vector<Sample>& Samples();

std::string SamplePath(const std::string& name, const char* extension);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A picture as 8-bit RGB, rows top first, no padding.
struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The colours of a 4-bit bottom-up BMP (the samples' bitmaps); an empty picture when the
// file is not one.
RgbPicture ReadBmp4(const std::string& path);

// What libvurovi decodes from `bytes` as RGB: for a cut stream, the documented picture
// with its missing part as colour 0. An empty picture when the header is not valid.
RgbPicture DecodeRgb(const std::vector<uint8_t>& bytes);

struct HostileInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every file in tests/hostile/crashers and fuzz/corpus, and every sample cut inside its
// magic, comment, header, palette and rows.
std::vector<HostileInput> HostileInputs();

// Bytes a decoded picture of the stream takes as RGB; pictures above what the tests let a
// loader allocate must fail cleanly instead.
size_t RgbBytes(const std::vector<uint8_t>& bytes);

// A title image made by the encoder with the given comment bytes: 4 x 2, two colours.
std::vector<uint8_t> SmallPictureWithComment(const std::string& comment);

// A writable temporary folder for one test program.
std::string ScratchDir();

}  // namespace vurovi::testing
