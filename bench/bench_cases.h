// What the decode benchmarks measure, shared by the Google Benchmark program and the
// self-timed one (which also builds for Win32): 4-plane pictures of one row kind each, the
// decoders that run on them, the memcpy baseline, and the summary table of ratios.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_header.h"

namespace vurovi::bench {

enum class PictureKind {
    Literal,    // every row a literal row of random plane groups
    CopyAbove,  // a literal first row, then block rows whose blocks all copy from above
    Repeat,     // a literal first row, then repeat rows
    RandomOps,  // block rows with uniformly random ops and random literal groups
};

const char* PictureKindName(PictureKind kind);

// A 4-plane title image of one kind, made with a fixed seed.
std::vector<uint8_t> MakePicture(PictureKind kind, uint16_t width, uint16_t height);

using RowDecoder = size_t (*)(int, const TitleHeader&, const uint8_t*, size_t, size_t,
                              PixelSurface*);

struct Decoder {
    const char* name;
    RowDecoder decode;
};

// DecodeRow (the product), the portable path on its own, and the per-pixel reference.
std::vector<Decoder> Decoders();

// One benchmark case: something that produces an output of `pixels` pixels per Run().
// Names: kind/WxH/decoder, memcpy/WxH, end-to-end/WxH/kind, read+fill/WxH/kind.
class Case {
  public:
    virtual ~Case() = default;
    virtual void Run() = 0;
    std::string name;
    double pixels = 0;
};

// Decodes all rows once; kept out of line so an instruction counter can single it out.
size_t DecodePictureOnce(const TitleHeader& header, const uint8_t* image, size_t available,
                         RowDecoder decode, PixelSurface* surface);

// Every decode case (each kind with each decoder) and the memcpy baseline for each size,
// pictures shared between decoders, buffers allocated and touched before the first Run().
std::vector<std::unique_ptr<Case>> MakeDecodeCases(const std::vector<std::pair<int, int>>& sizes);

// GetPicture on a file of each kind (natively, with the portable host services): read the
// file, parse, decode into fresh zeroed host blocks, hand them over; the benchmark frees them.
// Its baseline reads the same file into a fresh buffer the same way and fills a fresh zeroed
// block of the output's size. Native builds only; empty elsewhere.
std::vector<std::unique_ptr<Case>> MakeEndToEndCases(uint16_t width, uint16_t height,
                                                     const std::string& directory);

struct Measurement {
    std::string name;
    double seconds;  // median time of one Run()
    double pixels;
};

// The summary table: pixels per second of every case; for decoders the ratios to memcpy of
// the same output size and to the per-pixel reference on the same picture; for the end-to-end
// cases the time relative to reading the file and filling the output.
void PrintSummary(const std::vector<Measurement>& measurements, std::FILE* out);

}  // namespace vurovi::bench
