// Draws the sample pictures and writes them as title images:
//
//   make_samples DIR     writes DIR/NAME.vkt for every sample
//
// and prints each one's size against the same picture with every row literal.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/make_samples/sample_pictures.h"

namespace {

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
        if (!WriteFile(path, smallest)) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
        const std::string size = std::to_string(sample.width) + "x" + std::to_string(sample.height);
        std::printf("%-12s %9s %6d %9zu %9zu %5.1f%%\n", (sample.name + ".vkt").c_str(),
                    size.c_str(), smallest[4 + sample.comment.size() + 1], smallest.size(),
                    literal.size(), 100.0 * smallest.size() / literal.size());
    }
    return 0;
}
