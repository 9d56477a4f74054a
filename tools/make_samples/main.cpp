// Draws the sample pictures and writes them as title images:
//
//   make_samples DIR     writes DIR/NAME.vkt and DIR/NAME.bmp for every sample
//
// and prints each one's size against the same picture with every row literal. NAME.bmp is
// the bitmap a viewer must get from NAME.vkt, made straight from the drawing and the
// palette without the decoder, so tests of the module can compare against it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/make_samples/sample_pictures.h"
#include "tools/vkt/bmp_file.h"

namespace {

void Store32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 4-bit bottom-up DIB of a drawing: BITMAPINFOHEADER, 16 colour-table entries of which
// the first 2^planes hold the palette (5-bit components scaled by 8), and the pixel rows
// with their stride padded to 4 bytes.
std::vector<uint8_t> ExpectedBitmap(const vurovi::samples::SamplePicture& sample, int planes) {
    std::vector<uint8_t> info(40 + 16 * 4, 0);
    Store32(&info, 0, 40);
    Store32(&info, 4, static_cast<uint32_t>(sample.width));
    Store32(&info, 8, static_cast<uint32_t>(sample.height));
    info[12] = 1;  // biPlanes
    info[14] = 4;  // biBitCount
    Store32(&info, 24, 1);
    Store32(&info, 28, 1);
    Store32(&info, 32, 16);
    for (size_t i = 0; i < (size_t{1} << planes) && i < sample.palette.size(); ++i) {
        const uint16_t word = sample.palette[i];
        info[40 + 4 * i + 0] = static_cast<uint8_t>(((word >> 1) & 31) << 3);   // blue
        info[40 + 4 * i + 1] = static_cast<uint8_t>(((word >> 11) & 31) << 3);  // green
        info[40 + 4 * i + 2] = static_cast<uint8_t>(((word >> 6) & 31) << 3);   // red
    }
    const size_t stride = ((static_cast<size_t>(sample.width) + 1) / 2 + 3) / 4 * 4;
    std::vector<uint8_t> bits(stride * sample.height, 0);
    for (int y = 0; y < sample.height; ++y) {
        uint8_t* row = bits.data() + stride * (sample.height - 1 - y);
        for (int x = 0; x < sample.width; ++x) {
            const uint8_t index = sample.indexes[static_cast<size_t>(y) * sample.width + x];
            row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return vurovi::vkt::BmpFileBytes(info.data(), info.size(), bits.data(), bits.size());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    const std::string directory = argv[1];
    std::printf("%-12s %9s %6s %9s %9s %6s\n", "file", "size", "planes", "bytes", "literal",
                "ratio");
    for (const vurovi::samples::SamplePicture& sample : vurovi::samples::DrawSamples()) {
        std::vector<uint8_t> smallest;
        std::vector<uint8_t> literal;
        vurovi::EncodeResult result =
            vurovi::samples::EncodeSample(sample, vurovi::EncodeSmallest, &smallest);
        if (result == vurovi::EncodeSuccess) {
            result = vurovi::samples::EncodeSample(sample, vurovi::EncodeLiteralRows, &literal);
        }
        if (result != vurovi::EncodeSuccess) {
            std::fprintf(stderr, "make_samples: %s: %s\n", sample.name.c_str(),
                         vurovi::EncodeResultText(result));
            return 1;
        }
        const std::string path = directory + "/" + sample.name + ".vkt";
        const int planes = smallest[4 + sample.comment.size() + 1];
        const std::string bitmapPath = directory + "/" + sample.name + ".bmp";
        if (!WriteFile(path, smallest) || !WriteFile(bitmapPath, ExpectedBitmap(sample, planes))) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
        const std::string size = std::to_string(sample.width) + "x" + std::to_string(sample.height);
        std::printf("%-12s %9s %6d %9zu %9zu %5.1f%%\n", (sample.name + ".vkt").c_str(),
                    size.c_str(), planes, smallest.size(), literal.size(),
                    100.0 * smallest.size() / literal.size());
    }
    return 0;
}
