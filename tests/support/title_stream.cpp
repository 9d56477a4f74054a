/*
 * Implements the TitleStream builder. The header setters store fields and return *this for
 * chaining, so they can be called in any order and the last call wins. The row methods append
 * encoded bytes to rows_ immediately, so rows appear in the order they were called. Bytes then
 * assembles the magic, comment, terminator, plane count, four big-endian words, palette and rows
 * into one stream. PixelRows goes the other way, rendering a bottom-up 4-bit surface as hex
 * strings.
 */
#include "tests/support/title_stream.h"

#include <stdexcept>

namespace vurovi::testing {

namespace {

// Anything but a hex digit throws, so a typo in a test's pixel or op string stops the test instead
// of encoding a wrong value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a pixel digit: ") + c);
}

}  // namespace

TitleStream& TitleStream::Comment(std::string text) {
    comment_ = std::move(text);
    return *this;
}

TitleStream& TitleStream::Planes(int planeCount) {
    planes_ = planeCount;
    return *this;
}

TitleStream& TitleStream::Size(int width, int height) {
    width_ = width;
    height_ = height;
    return *this;
}

TitleStream& TitleStream::Words(uint16_t wordA, uint16_t wordB) {
    wordA_ = wordA;
    wordB_ = wordB;
    return *this;
}

TitleStream& TitleStream::Palette(std::vector<uint16_t> words) {
    palette_ = std::move(words);
    paletteSet_ = true;
    return *this;
}

// Splits each pixel digit across planes: bit p of the digit goes into plane p's byte, and pixel i
// goes to bit 7 - i. Plane 0's byte comes first. Pixels missing from a short group leave their
// bits 0, and digit bits at or above planes_ are dropped.
void TitleStream::AppendGroup(const std::string& pixels) {
    if (pixels.size() > 8) throw std::invalid_argument("a plane group holds 8 pixels");
    for (int plane = 0; plane < planes_; ++plane) {
        uint8_t byte = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // With one plane, "11110000" gives 0xF0 and "11" gives 0xC0; digit 3 with two planes
            // sets 0x80 in both plane bytes.
            if ((HexDigit(pixels[i]) >> plane) & 1) byte |= static_cast<uint8_t>(0x80 >> i);
        }
        rows_.push_back(byte);
    }
}

TitleStream& TitleStream::Literal(const std::vector<std::string>& groups, uint8_t mode) {
    // The mode byte is written as given, so tests can set its low bits as well as the row kind.
    rows_.push_back(mode);
    for (const std::string& group : groups) AppendGroup(group);
    return *this;
}

TitleStream& TitleStream::Repeat(uint8_t mode) {
    rows_.push_back(mode);
    return *this;
}

TitleStream& TitleStream::Block(const std::string& ops, const std::vector<std::string>& groups,
                                uint8_t mode) {
    rows_.push_back(mode);
    // Packs ops four to a byte with the first op in the top two bits; the unused fields of a
    // trailing partial byte stay 0. For example, "01" gives 0 << 6 | 1 << 4 = 0x10. Only the low
    // two bits of each digit are kept, so "5" packs as 1.
    for (size_t i = 0; i < ops.size(); i += 4) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 4 && i + k < ops.size(); ++k) {
            byte |= static_cast<uint8_t>((HexDigit(ops[i + k]) & 3) << (6 - 2 * k));
        }
        rows_.push_back(byte);
    }
    // Groups are appended exactly as given, with no check against the number of literal ops.
    for (const std::string& group : groups) AppendGroup(group);
    return *this;
}

TitleStream& TitleStream::Raw(const std::vector<uint8_t>& bytes) {
    rows_.insert(rows_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> TitleStream::Bytes() const {
    std::vector<uint8_t> out;
    // 4 magic bytes, the comment, then 10 more: terminator, plane count and four 2-byte words. The
    // extra 32 covers a 16-entry palette.
    out.reserve(4 + comment_.size() + 10 + 32 + rows_.size());
    for (char c : std::string("QV27") + comment_) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0x1A);
    out.push_back(static_cast<uint8_t>(planes_));
    // Each word is written high byte first and truncated to 16 bits: a width of 10 becomes 00 0A,
    // and 65536 becomes 00 00.
    for (int word : {int{wordA_}, int{wordB_}, width_, height_}) {
        out.push_back(static_cast<uint8_t>(word >> 8));
        out.push_back(static_cast<uint8_t>(word));
    }
    std::vector<uint16_t> palette = palette_;
    if (!paletteSet_) {
        // The default palette is written only for 0 to 4 planes; any other plane count gets no
        // palette bytes. Entry i is i * 0x1084, so with 4 planes the ramp runs from 0x0000 to 15 *
        // 0x1084 = 0xF7BC.
        const int entries = planes_ >= 0 && planes_ <= 4 ? 1 << planes_ : 0;
        for (int i = 0; i < entries; ++i) palette.push_back(static_cast<uint16_t>(i * 0x1084));
    }
    for (uint16_t word : palette) {
        out.push_back(static_cast<uint8_t>(word >> 8));
        out.push_back(static_cast<uint8_t>(word));
    }
    out.insert(out.end(), rows_.begin(), rows_.end());
    return out;
}

std::vector<std::string> PixelRows(const uint8_t* bits, size_t stride, int width, int height) {
    static const char kDigits[] = "0123456789abcdef";
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        // The surface stores rows bottom-up, so top row y lives at stored row height - 1 - y.
        const uint8_t* row = bits + stride * static_cast<size_t>(height - 1 - y);
        std::string text;
        for (int x = 0; x < width; ++x) {
            // Two pixels share a byte, with the even x in the high nibble: x = 3 reads the low
            // nibble of row[1].
            text += kDigits[x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F];
        }
        rows.push_back(text);
    }
    return rows;
}

}  // namespace vurovi::testing
