// The product's row decoder against the per-pixel reference on thousands of random streams:
// every row kind and op, mode bytes with random low bits, plane counts 0 to 4, widths 0 to
// 80 and a few large ones, and streams cut at random lengths. Each implementation behind
// DecodeRow is checked on its own.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "tests/support/random_streams.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/title_stream.h"

namespace vurovi {
namespace {

using testing::RandomStreams;
using testing::ReferenceDecodeRow;
using testing::TitleStream;

using RowDecoder = size_t (*)(int, const TitleHeader&, const uint8_t*, size_t, size_t,
                              PixelSurface*);

const struct {
    const char* name;
    RowDecoder decode;
} kDecoders[] = {
    {"DecodeRow", DecodeRow},
    {"DecodeRowPortable", DecodeRowPortable},
#if VUROVI_HAVE_SSE2_ROW_DECODER
    {"DecodeRowSse2", DecodeRowSse2},
#endif
};

// The first `available` bytes of a stream placed so that they end right where an unreadable
// page begins: a read past the end faults at once, in any build.
class GuardedBytes {
  public:
    GuardedBytes(const std::vector<uint8_t>& stream, size_t available) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (available + page - 1) / page;
        mapped_ = (dataPages + 1) * page;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_ + dataPages * page, page, PROT_NONE);
        data_ = base_ + dataPages * page - available;
        if (available > 0) std::memcpy(data_, stream.data(), available);
    }
    ~GuardedBytes() { munmap(base_, mapped_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* data() const { return data_; }

  private:
    uint8_t* base_;
    size_t mapped_;
    uint8_t* data_;
};

// Decodes every row with both decoders, also rows that start past the end of the stream,
// and compares the positions returned and the whole surface.
void ExpectSameAsReference(RowDecoder decode, const char* name, const std::vector<uint8_t>& stream,
                           size_t available, int streamNumber) {
    const GuardedBytes image(stream, available);
    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(image.data(), available, &header), ResultSuccess);
    // Both surfaces sit between margins of filler, four rows and a block wide: a decoder that
    // reads outside the picture instead of reading 0 picks up filler, and one that writes
    // outside changes it.
    const size_t stride = RowStride(header.width);
    const size_t margin = 4 * stride + 16;
    const size_t size = SurfaceSize(header.width, header.height) + 2 * margin;
    std::vector<uint8_t> want(size, 0xA5), have(size, 0xA5);
    std::fill(want.begin() + margin, want.end() - margin, 0);
    std::fill(have.begin() + margin, have.end() - margin, 0);
    PixelSurface wantSurface{want.data() + margin, stride, header.width, header.height};
    PixelSurface haveSurface{have.data() + margin, stride, header.width, header.height};
    // Small surfaces are compared after every row, so a write into a later row shows too.
    const bool everyRow = size <= 8192;
    size_t wantPosition = header.pixelDataOffset;
    size_t havePosition = header.pixelDataOffset;
    for (int y = 0; y < header.height; ++y) {
        wantPosition =
            ReferenceDecodeRow(y, header, image.data(), available, wantPosition, &wantSurface);
        havePosition = decode(y, header, image.data(), available, havePosition, &haveSurface);
        const std::string where =
            std::string(name) + ", stream " + std::to_string(streamNumber) + ", planes " +
            std::to_string(header.planeCount) + ", " + std::to_string(header.width) + " x " +
            std::to_string(header.height) + ", available " + std::to_string(available) + " of " +
            std::to_string(stream.size()) + ", row " + std::to_string(y);
        ASSERT_EQ(havePosition, wantPosition) << where;
        if (everyRow || y == header.height - 1) {
            ASSERT_EQ(have, want) << where;
        }
    }
}

TEST(RowDecoderDifferential, MatchesTheReferenceOnRandomStreams) {
    RandomStreams random(20240611);
    for (int n = 0; n < 4000; ++n) {
        const int planes = random.Below(5);
        const int width = random.Width();
        const int maxHeight = width > 4096 ? 3 : width > 600 ? 8 : 24;
        const int height = random.Below(maxHeight + 1);
        const std::vector<uint8_t> stream = random.Picture(planes, width, height);
        // Half of the streams are cut somewhere after the fixed header (magic, terminator,
        // plane count and four words), so also in the palette.
        const size_t fixedEnd = 14;
        const size_t available =
            random.Below(2) == 0 ? stream.size()
                                 : fixedEnd + static_cast<size_t>(random.Below(
                                                  static_cast<int>(stream.size() - fixedEnd) + 1));
        for (const auto& decoder : kDecoders) {
            ExpectSameAsReference(decoder.decode, decoder.name, stream, available, n);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Block rows whose op bytes begin with a run of one four-of-a-kind byte, of every length up
// to the whole row, then another op byte: the decoder finds the end of a run 8 op bytes at a
// time, and the last few by a load that overlaps the ones before.
TEST(RowDecoderDifferential, RunsOfOpBytesOfEveryLength) {
    const int width = 8 * 4 * 40;  // 40 op bytes
    for (uint8_t run : {0x00, 0x55, 0xAA, 0xFF}) {
        for (int length = 1; length <= 40; ++length) {
            for (uint8_t after : {0x1B, 0x00, 0x55}) {
                if (after == run) continue;
                std::vector<uint8_t> rows = {0x00};  // a literal first row, for the copies
                for (int i = 0; i < 4 * 40 * 2; ++i) rows.push_back(static_cast<uint8_t>(i * 37));
                rows.push_back(0x80);
                for (int i = 0; i < 40; ++i) rows.push_back(i < length ? run : after);
                for (int i = 0; i < 4 * 40 * 2; ++i) rows.push_back(static_cast<uint8_t>(i * 11));
                const std::vector<uint8_t> stream =
                    TitleStream().Planes(2).Size(width, 2).Raw(rows).Bytes();
                // Whole, and cut inside the op bytes.
                for (int cut : {0, 4 * 40 * 2 + 40 - length / 2}) {
                    for (const auto& decoder : kDecoders) {
                        ExpectSameAsReference(decoder.decode, decoder.name, stream,
                                              stream.size() - static_cast<size_t>(cut),
                                              1000 * run + length);
                        if (::testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vurovi
