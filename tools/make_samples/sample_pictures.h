// The sample pictures the project ships, drawn procedurally in 16 colours or fewer.
// tools/make_samples writes them as samples/NAME.vkt; a test checks that the files there
// are still what these functions draw and encode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/title_encoder.h"

namespace vurovi::samples {

struct SamplePicture {
    std::string name;     // the file is NAME.vkt
    std::string comment;  // written as it is, ending in CR LF
    int width;
    int height;
    std::vector<uint8_t> indexes;  // width * height, top row first
    std::vector<uint16_t> palette;
};

// All samples, in a fixed order: demo (320 x 200), boing (640 x 400), rings (320 x 200,
// one plane), tiny (16 x 16, two planes).
std::vector<SamplePicture> DrawSamples();

// Encodes a sample with the plane count its indexes need.
EncodeResult EncodeSample(const SamplePicture& sample, EncodeStyle style,
                          std::vector<uint8_t>* out);

}  // namespace vurovi::samples
