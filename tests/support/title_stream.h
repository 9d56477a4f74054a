// Builds title-image streams from a readable description, so tests read like the format:
//
//   TitleStream().Planes(1).Size(10, 5).Palette({0x0000, 0xFFFE})
//       .Literal({"11110000", "11"})   // pixels as hex digits, one string per plane group
//       .Repeat()
//       .Block("01", {"00001111"})     // ops: 0 literal, 1 above, 2 left, 3 four above
//       .Bytes();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vurovi::testing {

class TitleStream {
  public:
    // Raw comment bytes between the magic and the 0x1A terminator.
    TitleStream& Comment(std::string text);
    TitleStream& Planes(int planeCount);
    TitleStream& Size(int width, int height);
    TitleStream& Words(uint16_t wordA, uint16_t wordB);
    // Written exactly as given; without a call, 2^planes entries of a grey ramp are written.
    TitleStream& Palette(std::vector<uint16_t> words);

    // A literal row; each string is one plane group of up to 8 pixels (hex digits).
    TitleStream& Literal(const std::vector<std::string>& groups, uint8_t mode = 0x00);
    TitleStream& Repeat(uint8_t mode = 0xC0);
    // A block row: one op digit per block, packed four to a byte; groups of the literal blocks.
    TitleStream& Block(const std::string& ops, const std::vector<std::string>& groups,
                       uint8_t mode = 0x80);
    // Bytes appended as they are (after the rows so far).
    TitleStream& Raw(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> Bytes() const;

  private:
    void AppendGroup(const std::string& pixels);

    std::string comment_;
    int planes_ = 4;
    int width_ = 0;
    int height_ = 0;
    uint16_t wordA_ = 0;
    uint16_t wordB_ = 0;
    bool paletteSet_ = false;
    std::vector<uint16_t> palette_;
    std::vector<uint8_t> rows_;
};

// Pixel rows of a bottom-up 4-bit surface as hex digits, top row first.
std::vector<std::string> PixelRows(const uint8_t* bits, size_t stride, int width, int height);

}  // namespace vurovi::testing
