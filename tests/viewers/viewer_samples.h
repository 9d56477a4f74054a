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

// The picture shrunk to width x height by the box filter vurovi_decode_scaled documents:
// each output pixel the rounded mean of the pixels it covers.
RgbPicture BoxFilter(const RgbPicture& picture, uint32_t width, uint32_t height);

// What libvurovi's scaled decode gives for `bytes` at width x height, as RGB; an empty
// picture when it fails.
RgbPicture DecodeScaledRgb(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height);

// 155 bytes claiming a picture of width x height: one plane, colour 0 kClaimColour, and 100
// repeat rows, so every pixel is colour 0 (the rows past them too). At 65535 x 65535 it is
// the file that made viewers allocate some 13 GB.
constexpr uint8_t kClaimColour[3] = {0xF8, 0x80, 0x40};
std::vector<uint8_t> ClaimedPicture(uint16_t width, uint16_t height);

// A picture of one colour.
RgbPicture Plain(uint32_t width, uint32_t height, const uint8_t (&colour)[3]);

struct HostileInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every file in tests/hostile/crashers and fuzz/corpus, and every sample cut inside its
// magic, comment, header, palette and rows.
std::vector<HostileInput> HostileInputs();

// A title image made by the encoder with the given comment bytes: 4 x 2, two colours.
std::vector<uint8_t> SmallPictureWithComment(const std::string& comment);

// A writable temporary folder for one test program.
std::string ScratchDir();

}  // namespace vurovi::testing
