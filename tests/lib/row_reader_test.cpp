// The row reader and the scaled decode through the public API: the reader gives the bytes of
// vurovi_decode in every layout, band size, stride and cut; the scaled decode gives a box
// filter of the whole RGBA decode; and both refuse bad arguments before writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/random_streams.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"
#include "vurovi/vurovi.h"

namespace vurovi {
namespace {

using testing::FromHex;
using testing::kWorkedExample;
using testing::RandomStreams;
using testing::TitleStream;

// Every output buffer starts filled with this byte, so any byte that still holds it afterwards was
// never written; comparisons against untouched buffers rely on it.
constexpr uint8_t kCanary = 0xA5;
// The four layouts every band test cycles through; the layout-change test picks one per band as
// (band index) % 4.
const vurovi_layout kLayouts[] = {VUROVI_LAYOUT_DIB4, VUROVI_LAYOUT_INDEX8, VUROVI_LAYOUT_RGB8,
                                  VUROVI_LAYOUT_RGBA8};

// An exact-size heap copy of the first `available` bytes: one byte too far is a sanitizer
// report.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& stream, size_t available) {
    // A zero-length request still allocates one byte, so the pointer handed to the codec is real
    // even for an empty stream; that byte is never filled and lies outside the given length.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[available > 0 ? available : 1]);
    if (available > 0) std::memcpy(copy.get(), stream.data(), available);
    return copy;
}

// A random picture with random colour words, so that a channel written to the wrong place
// shows (the default palette is grey); when `cut`, cut at a random length one time in four.
std::vector<uint8_t> ColourfulPicture(RandomStreams* random, int width, int height,
                                      bool cut = true) {
    // From 0 to 4 planes; the palette then has 1 << planes colours of two bytes each.
    const int planes = random->Below(5);
    std::vector<uint8_t> stream = random->Picture(planes, width, height);
    // 2 << planes bytes from offset 14 are overwritten: for 3 planes, 16 bytes, that is eight
    // random colour words, so no colour falls back to grey.
    for (int i = 0; i < 2 << planes; ++i) stream[14 + i] = random->Byte();
    // The new length is drawn from 0 to the whole size, so a "cut" may also keep every byte or
    // keep none.
    if (cut && random->Below(4) == 0) stream.resize(random->Below(int(stream.size()) + 1));
    return stream;
}

// A missing file leaves the stream failed and the iterators yield nothing, so the result is empty;
// callers assert it is not.
std::vector<uint8_t> ReadSample(const char* name) {
    std::ifstream file(std::string(VUROVI_SAMPLES_DIR) + "/" + name + ".vkt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// On failure the EXPECT records it and 0 is returned, so the calling test still fails but goes on.
size_t MinStride(uint32_t width, vurovi_layout layout) {
    size_t stride = 0;
    EXPECT_EQ(vurovi_min_stride(width, layout, &stride), VUROVI_OK);
    return stride;
}

// Reads every row in bands of `band` rows (layout `layouts[i % count]` for band i) into
// buffers that end where the band's last row does, rows `extra` bytes past the minimum
// apart; returns them as one picture, top row first, with the stride `extra` past the
// minimum, and checks that no byte past a row's minimum is written.
std::vector<uint8_t> ReadInBands(const uint8_t* data, size_t length, const vurovi_info& info,
                                 vurovi_layout layout, uint32_t band, size_t extra) {
    // The reader's work memory depends only on the picture width.
    size_t memorySize = 0;
    EXPECT_EQ(vurovi_row_reader_size(info.width, &memorySize), VUROVI_OK);
    // One byte more, and the reader placed one byte in: a start of any alignment.
    std::unique_ptr<uint8_t[]> memory(new uint8_t[memorySize + 1]);
    // Stays null if begin fails; the reads that follow then fail their EXPECTs.
    vurovi_row_reader* reader = nullptr;
    EXPECT_EQ(vurovi_row_reader_begin(data, length, memory.get() + 1, memorySize, &reader),
              VUROVI_OK);
    // Bytes a row needs in this layout; the extra bytes after it are padding the reader must leave
    // alone.
    const size_t minimum = MinStride(info.width, layout);
    const size_t stride = minimum + extra;
    std::vector<uint8_t> picture;
    // The loop does not stop at the last row: it ends only after a read returns zero rows, so each
    // pass also checks the read past the end.
    for (uint32_t done = 0;;) {
        // With band 0xFFFFFFFF the first read takes every row, and the next finds none left.
        const uint32_t rows = std::min(band, info.height - done);
        // The size given ends at the last row's pixels, not its padding: stride 15, minimum 10, 3
        // rows gives 15 * 2 + 10 = 40. With no rows left the size is 0.
        const size_t needed = rows == 0 ? 0 : stride * (rows - 1) + minimum;
        // stride * rows + 1 bytes of canary: the last row's padding and one byte past it are both
        // checked, although neither lies inside `needed`.
        std::vector<uint8_t> out(stride * rows + 1, kCanary);  // the byte past the end too
        // A value no read can return, so a reader that leaves the count unset fails the check
        // below.
        uint32_t got = 12345;
        const vurovi_error error =
            vurovi_row_reader_read(reader, layout, out.data(), needed, stride, band, &got);
        EXPECT_EQ(error, VUROVI_OK);
        // An empty picture can never equal the whole decode, so the caller's ASSERT reports the
        // failure.
        if (error != VUROVI_OK) return {};
        EXPECT_EQ(got, rows);
        for (uint32_t y = 0; y < rows; ++y) {
            // For rows above the last, columns from the minimum to the stride are padding; for the
            // last row the loop runs one byte further to include the byte after the buffer.
            for (size_t x = minimum; x < stride + (y + 1 == rows ? 1 : 0); ++x) {
                EXPECT_EQ(out[y * stride + x], kCanary) << "byte " << x << " of row " << y;
            }
        }
        // The zero-row read has been checked above and has no bytes to add.
        if (rows == 0) break;
        // Padding bytes are copied too; they still hold the canary, as do the whole decode's, so
        // the comparison also proves neither call wrote padding.
        picture.insert(picture.end(), out.begin(), out.begin() + stride * rows);
        done += rows;
    }
    return picture;
}

// The whole decode with the same stride, rows top first in every layout.
std::vector<uint8_t> WholeTopFirst(const uint8_t* data, size_t length, const vurovi_info& info,
                                   vurovi_layout layout, size_t extra) {
    // The same stride as the band reads, so both pictures line up byte for byte, padding included.
    const size_t stride = MinStride(info.width, layout) + extra;
    // Padding left at kCanary matches the untouched padding of ReadInBands.
    std::vector<uint8_t> whole(stride * info.height, kCanary);
    EXPECT_EQ(
        vurovi_decode(data, length, layout, whole.data(), whole.size(), stride, nullptr, nullptr),
        VUROVI_OK);
    // DIB4 is the one layout whose rows this test reverses to compare top row first with the
    // reader.
    if (layout != VUROVI_LAYOUT_DIB4) return whole;
    std::vector<uint8_t> flipped(whole.size());
    // With width 0 and no extra the stride is 0 and both vectors are empty, so their data() may be
    // null; the guard keeps memcpy from being called with such pointers.
    for (uint32_t y = 0; y < info.height && stride > 0; ++y) {
        std::memcpy(flipped.data() + stride * y, whole.data() + stride * (info.height - 1 - y),
                    stride);
    }
    return flipped;
}

// Each picture is read through 4 layouts, 2 strides and 5 band sizes: 40 band reads against 8
// whole decodes.
void ExpectBandsMatchTheWholeDecode(const std::vector<uint8_t>& stream, const std::string& name) {
    // An exact-size copy, so a read one byte past the stream is caught by the sanitizer.
    const auto copy = ExactCopy(stream, stream.size());
    vurovi_info info;
    // Streams cut inside the header are left out: there is no size to read bands against.
    if (vurovi_get_info(copy.get(), stream.size(), &info) != VUROVI_OK) return;
    for (vurovi_layout layout : kLayouts) {
        for (size_t extra : {size_t{0}, size_t{5}}) {
            const std::vector<uint8_t> whole =
                WholeTopFirst(copy.get(), stream.size(), info, layout, extra);
            // 0xFFFFFFFF asks for more rows than any picture can hold.
            for (uint32_t band : {1u, 3u, 5u, 7u, 0xFFFFFFFFu}) {
                ASSERT_EQ(ReadInBands(copy.get(), stream.size(), info, layout, band, extra), whole)
                    << name << ", layout " << layout << ", band " << band << ", extra " << extra;
            }
        }
    }
}

// A fixed seed, so the same 300 pictures come up on every run and a failure can be replayed.
TEST(VuroviRowReader, BandsGiveTheWholeDecodeOnRandomPictures) {
    RandomStreams random(20260419);
    for (int i = 0; i < 300; ++i) {
        // One picture in three gets a width from the bottom of the range, zero included; the
        // others are spread below 300.
        const int width = random.Below(3) == 0 ? random.Below(9) : random.Width() % 300;
        // Heights run from 0 upwards, so pictures with no rows are read too.
        const std::vector<uint8_t> stream = ColourfulPicture(&random, width, random.Below(14));
        ExpectBandsMatchTheWholeDecode(stream, "picture " + std::to_string(i) + " (width " +
                                                   std::to_string(width) + ", " +
                                                   std::to_string(stream.size()) + " bytes)");
    }
}

// The four sample files, each read whole and then cut somewhere in its second half.
TEST(VuroviRowReader, BandsGiveTheWholeDecodeOnTheSamplesWholeAndCut) {
    RandomStreams random(5);
    for (const char* name : {"tiny", "demo", "rings", "boing"}) {
        std::vector<uint8_t> stream = ReadSample(name);
        ASSERT_FALSE(stream.empty()) << name;
        ExpectBandsMatchTheWholeDecode(stream, name);
        // At least half the bytes stay: 1000 bytes cut somewhere from 500 upwards, usually inside
        // the pixel rows.
        stream.resize(stream.size() / 2 + random.Below(int(stream.size() / 2)));
        ExpectBandsMatchTheWholeDecode(stream, std::string(name) + " cut");
    }
}

// One reader serves the whole picture, while the layout changes every two rows, so the position
// kept between reads must not depend on the layout.
TEST(VuroviRowReader, TheLayoutMayChangeFromOneBandToTheNext) {
    RandomStreams random(99);
    // Not cut, so every band has its rows.
    const std::vector<uint8_t> stream = ColourfulPicture(&random, 37, 23, false);
    vurovi_info info;
    ASSERT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK);
    size_t memorySize = 0;
    ASSERT_EQ(vurovi_row_reader_size(info.width, &memorySize), VUROVI_OK);
    std::vector<uint8_t> memory(memorySize);
    vurovi_row_reader* reader = nullptr;
    ASSERT_EQ(
        vurovi_row_reader_begin(stream.data(), stream.size(), memory.data(), memorySize, &reader),
        VUROVI_OK);
    // Height 23 gives 12 reads; the last starts at row 22 and has a single row.
    for (uint32_t y = 0; y < info.height; y += 2) {
        // Each layout comes back after four bands: INDEX8 for rows 2 and 3, again for rows 10 and
        // 11.
        const vurovi_layout layout = kLayouts[(y / 2) % 4];
        const std::vector<uint8_t> whole =
            WholeTopFirst(stream.data(), stream.size(), info, layout, 0);
        const size_t stride = MinStride(info.width, layout);
        std::vector<uint8_t> band(2 * stride);
        uint32_t got = 0;
        // Stride 0 and a buffer of exactly two packed rows: rows are taken as the minimum stride
        // apart.
        ASSERT_EQ(vurovi_row_reader_read(reader, layout, band.data(), band.size(), 0, 2, &got),
                  VUROVI_OK);
        // On the last pass of an odd height only one row is left.
        ASSERT_EQ(got, std::min(2u, info.height - y));
        EXPECT_EQ(0, std::memcmp(band.data(), whole.data() + stride * y, stride * got))
            << "rows from " << y << ", layout " << layout;
    }
}

// A header that claims the largest picture, with a few bytes of row 0 and nothing more:
// 65535 rows of colour 0 follow, which must cost no decoding. Colour 0 is not black, so a
// row left unwritten shows.
std::vector<uint8_t> HugeClaim() {
    // Index 0 is given a colour of its own, so rows the reader never writes show up against it.
    std::vector<uint16_t> palette(16, 0);
    palette[0] = 0x4A52;                // green 9, red 9, blue 9
    palette[15] = 0xFFFE;               // white
    palette[7] = 0x003E;                // blue
    // A literal row cut short: 99 bytes are 24 groups of 4 plane bytes (96) plus 3 bytes of the
    // next group, which lacks plane 3.
    std::vector<uint8_t> row(1, 0x00);  // literal, cut short after 99 group bytes
    row.insert(row.end(), 99, 0xFF);
    // The file ends in the first row, while the header claims 65535 x 65535 pixels.
    return TitleStream().Planes(4).Size(65535, 65535).Palette(palette).Raw(row).Bytes();
}

TEST(VuroviRowReader, RowsPastTheDataOfAHugeClaimAreColourZero) {
    const std::vector<uint8_t> stream = HugeClaim();
    // An exact copy, so decoding past the 99 bytes would be a sanitizer report.
    const auto copy = ExactCopy(stream, stream.size());
    size_t memorySize = 0;
    // Width 65535 is the widest the reader is sized for.
    ASSERT_EQ(vurovi_row_reader_size(65535, &memorySize), VUROVI_OK);
    std::vector<uint8_t> memory(memorySize);
    vurovi_row_reader* reader = nullptr;
    ASSERT_EQ(
        vurovi_row_reader_begin(copy.get(), stream.size(), memory.data(), memorySize, &reader),
        VUROVI_OK);
    // Two INDEX8 rows, one byte per pixel: 2 * 65535 bytes.
    std::vector<uint8_t> rows(2 * 65535);
    uint32_t got = 0;
    ASSERT_EQ(
        vurovi_row_reader_read(reader, VUROVI_LAYOUT_INDEX8, rows.data(), rows.size(), 0, 2, &got),
        VUROVI_OK);
    ASSERT_EQ(got, 2u);
    // 24 whole groups of index 15, one of planes 0 to 2 only (index 7), then index 0.
    for (uint32_t x = 0; x < 65535; x += 97) {
        // Groups 0 to 23 cover pixels 0 to 191 with all four planes set (index 15); pixels 192 to
        // 199 have planes 0 to 2 only (index 7); the rest have no data and are 0.
        const uint8_t want = x < 192 ? 15 : x < 200 ? 7 : 0;
        ASSERT_EQ(rows[x], want) << x;
        // The second row has no bytes at all and must be all colour 0.
        ASSERT_EQ(rows[65535 + x], 0) << x;
    }
    // The third row, now read in RGB8 from the same reader, after the two INDEX8 rows.
    std::vector<uint8_t> rgb(3 * 65535);
    ASSERT_EQ(
        vurovi_row_reader_read(reader, VUROVI_LAYOUT_RGB8, rgb.data(), rgb.size(), 0, 1, &got),
        VUROVI_OK);
    for (uint32_t x = 0; x < 65535; x += 101) {
        // Colour 0's expected RGB8 bytes, the same in every column.
        const uint8_t want[3] = {0x48, 0x48, 0x48};
        ASSERT_EQ(std::memcmp(rgb.data() + 3 * x, want, 3), 0) << x;
    }
}

TEST(VuroviRowReader, RefusesBadArgumentsBeforeWritingOrMoving) {
    // The 10 x 5 worked example of 29 bytes; each begin case below passes that length.
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);  // 10 x 5
    size_t memorySize = 0;
    // 65535 is the widest picture; one more is refused.
    EXPECT_EQ(vurovi_row_reader_size(65536, &memorySize), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_row_reader_size(10, nullptr), VUROVI_ERROR_ARGUMENT);
    ASSERT_EQ(vurovi_row_reader_size(10, &memorySize), VUROVI_OK);
    std::vector<uint8_t> memory(memorySize);
    vurovi_row_reader* reader = nullptr;
    // Five bytes that start like a title image but do not match its signature.
    const uint8_t notTitle[5] = {'Q', 'V', '2', '8', 0x1A};
    const struct {
        const char* name;
        const void* data;
        size_t length;
        void* memory;
        size_t size;
        vurovi_row_reader** reader;
        vurovi_error want;
    } begins[] = {
        {"null data", nullptr, 29, memory.data(), memorySize, &reader, VUROVI_ERROR_ARGUMENT},
        {"null memory", stream.data(), 29, nullptr, memorySize, &reader, VUROVI_ERROR_ARGUMENT},
        {"null reader", stream.data(), 29, memory.data(), memorySize, nullptr,
         VUROVI_ERROR_ARGUMENT},
        {"memory one byte short", stream.data(), 29, memory.data(), memorySize - 1, &reader,
         VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"not a title image", notTitle, 5, memory.data(), memorySize, &reader,
         VUROVI_ERROR_NOT_TITLE_IMAGE},
        {"header cut", stream.data(), 13, memory.data(), memorySize, &reader,
         VUROVI_ERROR_HEADER_CUT},
    };
    // Each case must fail with its own error and leave the reader pointer as it was.
    for (const auto& c : begins) {
        EXPECT_EQ(vurovi_row_reader_begin(c.data, c.length, c.memory, c.size, c.reader), c.want)
            << c.name;
        // `reader` is only ever passed to begin and starts null, so any failed begin that writes
        // to it is caught.
        EXPECT_EQ(reader, nullptr) << c.name;
    }
    // Only now is a reader made, at the top of the picture, for the read cases below.
    ASSERT_EQ(
        vurovi_row_reader_begin(stream.data(), stream.size(), memory.data(), memorySize, &reader),
        VUROVI_OK);

    // Every refused read must leave both the buffer (all canary) and `got` (77) as they were.
    std::vector<uint8_t> out(100, kCanary);
    // 77 cannot be a row count of this picture, so a write to it shows.
    uint32_t got = 77;
    const struct {
        const char* name;
        vurovi_row_reader* reader;
        vurovi_layout layout;
        void* pixels;
        size_t size;
        size_t stride;
        uint32_t rows;
        uint32_t* got;
        vurovi_error want;
    } reads[] = {
        {"null reader", nullptr, VUROVI_LAYOUT_INDEX8, out.data(), 100, 0, 2, &got,
         VUROVI_ERROR_ARGUMENT},
        {"null count", reader, VUROVI_LAYOUT_INDEX8, out.data(), 100, 0, 2, nullptr,
         VUROVI_ERROR_ARGUMENT},
        {"no rows asked for", reader, VUROVI_LAYOUT_INDEX8, out.data(), 100, 0, 0, &got,
         VUROVI_ERROR_ARGUMENT},
        {"null pixels", reader, VUROVI_LAYOUT_INDEX8, nullptr, 100, 0, 2, &got,
         VUROVI_ERROR_ARGUMENT},
        {"unknown layout", reader, static_cast<vurovi_layout>(4), out.data(), 100, 0, 2, &got,
         VUROVI_ERROR_LAYOUT},
        {"stride below a row", reader, VUROVI_LAYOUT_RGB8, out.data(), 100, 29, 2, &got,
         VUROVI_ERROR_STRIDE},
        {"one byte short", reader, VUROVI_LAYOUT_RGB8, out.data(), 59, 0, 2, &got,
         VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"the last row up to its pixels", reader, VUROVI_LAYOUT_RGBA8, out.data(), 89, 50, 2, &got,
         VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"stride * rows past size_t", reader, VUROVI_LAYOUT_INDEX8, out.data(), 100, SIZE_MAX / 2,
         3, &got, VUROVI_ERROR_TOO_LARGE},
    };
    // The reader comes from a successful begin, so each case fails only on the argument it names.
    for (const auto& c : reads) {
        EXPECT_EQ(
            vurovi_row_reader_read(c.reader, c.layout, c.pixels, c.size, c.stride, c.rows, c.got),
            c.want)
            << c.name;
        // A refused read writes no count.
        EXPECT_EQ(got, 77u) << c.name;
        // And no pixels.
        EXPECT_EQ(out, std::vector<uint8_t>(100, kCanary)) << c.name;
    }
    // Still at the top: the worked example's first two rows.
    ASSERT_EQ(vurovi_row_reader_read(reader, VUROVI_LAYOUT_INDEX8, out.data(), 20, 0, 2, &got),
              VUROVI_OK);
    EXPECT_EQ(got, 2u);
    // Row 0 of the worked example as indices; row 1 holds the same.
    const std::vector<uint8_t> top = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1};
    EXPECT_TRUE(std::equal(top.begin(), top.end(), out.begin()));
    EXPECT_TRUE(std::equal(top.begin(), top.end(), out.begin() + 10));
    // Three rows are left: a buffer for them is enough when five are asked for, and then
    // nothing is left, with no buffer at all.
    ASSERT_EQ(vurovi_row_reader_read(reader, VUROVI_LAYOUT_INDEX8, out.data(), 30, 0, 5, &got),
              VUROVI_OK);
    EXPECT_EQ(got, 3u);
    // With no rows left a null buffer of size 0 is accepted, while asking for zero rows was
    // refused above.
    ASSERT_EQ(vurovi_row_reader_read(reader, VUROVI_LAYOUT_INDEX8, nullptr, 0, 0, 5, &got),
              VUROVI_OK);
    EXPECT_EQ(got, 0u);
}

// ---- Scaled decode ----------------------------------------------------------------------

// The box filter written out from the whole RGBA decode: each output pixel the rounded mean
// of the pixels its box covers.
std::vector<uint8_t> ReferenceScaled(const std::vector<uint8_t>& rgba, uint32_t width,
                                     uint32_t height, uint32_t scaledWidth, uint32_t scaledHeight) {
    // Box bounds: first = i * size / scaled, end = (i + 1) * size / scaled, at least one pixel
    // wide. Width 10 to 4: [0,2), [2,5), [5,7), [7,10); width 3 to 7: pixel 2 gets [0,1). Sums in
    // 64 bits keep i * 65535 from overflowing.
    auto box = [](uint32_t i, uint32_t size, uint32_t scaled, uint32_t* first, uint32_t* end) {
        *first = static_cast<uint32_t>(uint64_t{i} * size / scaled);
        *end = std::max(*first + 1, static_cast<uint32_t>(uint64_t{i + 1} * size / scaled));
    };
    std::vector<uint8_t> out(size_t{4} * scaledWidth * scaledHeight);
    for (uint32_t oy = 0; oy < scaledHeight; ++oy) {
        uint32_t y0, y1;
        box(oy, height, scaledHeight, &y0, &y1);
        for (uint32_t ox = 0; ox < scaledWidth; ++ox) {
            uint32_t x0, x1;
            box(ox, width, scaledWidth, &x0, &x1);
            uint64_t sums[3] = {0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    // Only the three colour channels are summed; alpha is set to 255 below.
                    for (int c = 0; c < 3; ++c) sums[c] += rgba[4 * (size_t{y} * width + x) + c];
                }
            }
            // Every box holds at least one pixel, so count is never 0.
            const uint64_t count = uint64_t{y1 - y0} * (x1 - x0);
            uint8_t* pixel = out.data() + 4 * (size_t{oy} * scaledWidth + ox);
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>((2 * sums[c] + count) / (2 * count));
            pixel[3] = 0xFF;
        }
    }
    return out;
}

// The result of DecodeScaled; `rgba` stays empty when the call fails.
struct Scaled {
    vurovi_error error;
    std::vector<uint8_t> rgba;  // RGB8 output widened with alpha 255, for comparing
};

// vurovi_decode_scaled into a buffer that ends at the last row's pixels, with work memory of
// exactly the size asked for placed at an odd address; checks bytes past each row.
Scaled DecodeScaled(const uint8_t* data, size_t length, uint32_t width, vurovi_layout layout,
                    uint32_t scaledWidth, uint32_t scaledHeight, size_t extra) {
    // The work size depends on the picture width and the scaled width only.
    size_t workSize = 0;
    EXPECT_EQ(vurovi_scaled_work_size(width, scaledWidth, &workSize), VUROVI_OK);
    // Three bytes more, and the work memory starts 3 bytes in: an odd address.
    std::unique_ptr<uint8_t[]> work(new uint8_t[workSize + 3]);
    // Bytes per output pixel: 3 for RGB8, 4 for RGBA8.
    const size_t n = layout == VUROVI_LAYOUT_RGB8 ? 3 : 4;
    const size_t stride = n * scaledWidth + extra;
    // The last row's padding is allocated but not passed: the size given is stride * (height - 1)
    // + n * width.
    std::vector<uint8_t> out(stride * scaledHeight, kCanary);
    Scaled scaled{VUROVI_OK, {}};
    // stride * height - extra bytes, so the buffer ends where the last row's pixels do.
    scaled.error = vurovi_decode_scaled(data, length, layout, scaledWidth, scaledHeight, out.data(),
                                        out.size() - extra, stride, work.get() + 3, workSize,
                                        nullptr, nullptr);
    if (scaled.error != VUROVI_OK) return scaled;
    for (uint32_t y = 0; y < scaledHeight; ++y) {
        for (uint32_t x = 0; x < scaledWidth; ++x) {
            const uint8_t* pixel = out.data() + stride * y + n * x;
            scaled.rgba.insert(scaled.rgba.end(), pixel, pixel + 3);
            // Both layouts compare against one RGBA reference.
            scaled.rgba.push_back(n == 4 ? pixel[3] : 0xFF);
        }
        // The padding of each row, the last row's included, must still hold the canary.
        for (size_t x = n * scaledWidth; x < stride; ++x) {
            EXPECT_EQ(out[stride * y + x], kCanary) << "byte " << x << " of row " << y;
        }
    }
    return scaled;
}

// Widths and heights start at 1: a scaled decode of a picture with no width or height is refused.
TEST(VuroviScaled, IsTheBoxFilterOfTheWholeDecode) {
    RandomStreams random(4242);
    for (int i = 0; i < 150; ++i) {
        const uint32_t width = 1 + random.Below(40);
        const uint32_t height = 1 + random.Below(30);
        const std::vector<uint8_t> stream = ColourfulPicture(&random, int(width), int(height));
        const auto copy = ExactCopy(stream, stream.size());
        vurovi_info info;
        // Cuts that break the header are left out; a cut past the header must still decode whole,
        // as the ASSERT below requires.
        if (vurovi_get_info(copy.get(), stream.size(), &info) != VUROVI_OK) continue;
        std::vector<uint8_t> rgba(size_t{4} * width * height);
        ASSERT_EQ(vurovi_decode(copy.get(), stream.size(), VUROVI_LAYOUT_RGBA8, rgba.data(),
                                rgba.size(), 0, nullptr, nullptr),
                  VUROVI_OK);
        // Smaller, equal, larger, odd ratios and a single pixel.
        const uint32_t sizes[][2] = {
            {1, 1},
            {width, height},
            {1 + uint32_t(random.Below(int(width))), 1 + uint32_t(random.Below(int(height)))},
            {width + 1 + uint32_t(random.Below(50)), height * 3 - 1},
            {(width * 2 + 2) / 3, (height * 5 + 6) / 7},
            {width * 2 / 3 + 1, height + uint32_t(random.Below(9))}};
        // Width 10 x height 5 gives sizes such as 1 x 1, 10 x 5, 7 x 4 from the two-thirds and
        // five-sevenths lines, and wider ones.
        for (const auto& size : sizes) {
            const std::vector<uint8_t> want =
                ReferenceScaled(rgba, width, height, size[0], size[1]);
            for (vurovi_layout layout : {VUROVI_LAYOUT_RGB8, VUROVI_LAYOUT_RGBA8}) {
                const Scaled got = DecodeScaled(copy.get(), stream.size(), width, layout, size[0],
                                                size[1], size_t(random.Below(3) * 3));
                ASSERT_EQ(got.error, VUROVI_OK);
                ASSERT_EQ(got.rgba, want)
                    << "picture " << i << " (" << width << " x " << height << ") to " << size[0]
                    << " x " << size[1] << ", layout " << layout;
            }
        }
    }
}

// Pixels of one index over columns [x0, x1) and rows [y0, y1); all others are index 0.
struct Patch {
    // Half-open bounds: x0 included, x1 not.
    uint32_t x0, x1, y0, y1;
    int index;
};

// One channel of the box filter of a picture made of patches, from the areas they share
// with the box: a reference that costs nothing per pixel.
uint8_t PatchedMean(const std::vector<Patch>& patches, const vurovi_info& info, int channel,
                    uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    // Sums areas instead of pixels; the patches passed must not overlap, or area shared between
    // two would be counted twice.
    const uint64_t area = uint64_t{x1 - x0} * (y1 - y0);
    uint64_t rest = area, sum = 0;
    for (const Patch& p : patches) {
        const uint32_t w =
            std::min(x1, p.x1) > std::max(x0, p.x0) ? std::min(x1, p.x1) - std::max(x0, p.x0) : 0;
        const uint32_t h =
            std::min(y1, p.y1) > std::max(y0, p.y0) ? std::min(y1, p.y1) - std::max(y0, p.y0) : 0;
        sum += uint64_t{w} * h * info.palette_rgb[p.index][channel];
        rest -= uint64_t{w} * h;
    }
    // Whatever no patch covers counts as colour 0.
    sum += rest * info.palette_rgb[0][channel];
    // The same round-half-up as ReferenceScaled.
    return static_cast<uint8_t>((2 * sum + area) / (2 * area));
}

// Both cases need a reference without decoding 65535 x 65535 pixels; PatchedMean gives it from a
// few rectangles.
TEST(VuroviScaled, AHugeClaimCostsWhatTheFileHolds) {
    // 65535 x 65535 to 256 x 256 and 300 x 7. Without the rows past the data added by their
    // count, and a repeat row by the share of the row above, these take minutes.
    std::vector<uint8_t> repeats(1, 0x00);  // a literal row of one plane: 8 pixels of index 1
    // One plane: the byte 0xFF sets pixels 0 to 7 to index 1.
    repeats.push_back(0xFF);
    // A row of one plane is 8192 bytes (65535 pixels rounded up to whole bytes), so 8191 zero
    // bytes complete it after 0xFF.
    repeats.resize(1 + 8192, 0x00);
    // Row 0 and 600 repeats make 601 rows of the same row; the 64934 rows after them have no data.
    repeats.resize(repeats.size() + 600, 0xC0);  // 600 repeat rows, then the data ends
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<Patch> patches;
    } cases[] = {
        {"a cut row", HugeClaim(), {{0, 192, 0, 1, 15}, {192, 200, 0, 1, 7}}},
        {"repeat rows",
         TitleStream().Planes(1).Size(65535, 65535).Palette({0x4A52, 0xFFFE}).Raw(repeats).Bytes(),
         {{0, 8, 0, 601, 1}}},
    };
    // Each case is scaled twice: to a square and to a strip only 7 rows high.
    for (const auto& c : cases) {
        const auto copy = ExactCopy(c.stream, c.stream.size());
        vurovi_info info;
        ASSERT_EQ(vurovi_get_info(copy.get(), c.stream.size(), &info), VUROVI_OK);
        for (const auto& size : {std::make_pair(256u, 256u), std::make_pair(300u, 7u)}) {
            // The width passed sizes the work memory for the full 65535 columns.
            const Scaled got = DecodeScaled(copy.get(), c.stream.size(), 65535, VUROVI_LAYOUT_RGBA8,
                                            size.first, size.second, 0);
            ASSERT_EQ(got.error, VUROVI_OK) << c.name;
            for (uint32_t oy = 0; oy < size.second; ++oy) {
                // No one-pixel minimum is needed: shrinking 65535 to 300 or fewer leaves each box
                // over 200 pixels wide.
                const uint32_t y0 = uint32_t(uint64_t{oy} * 65535 / size.second);
                const uint32_t y1 = uint32_t(uint64_t{oy + 1} * 65535 / size.second);
                for (uint32_t ox = 0; ox < size.first; ++ox) {
                    const uint32_t x0 = uint32_t(uint64_t{ox} * 65535 / size.first);
                    const uint32_t x1 = uint32_t(uint64_t{ox + 1} * 65535 / size.first);
                    const uint8_t* pixel = got.rgba.data() + 4 * (size_t{oy} * size.first + ox);
                    for (int channel = 0; channel < 3; ++channel) {
                        ASSERT_EQ(pixel[channel],
                                  PatchedMean(c.patches, info, channel, x0, x1, y0, y1))
                            << c.name << ", " << size.first << " x " << size.second << ", pixel "
                            << ox << ", " << oy << ", channel " << channel;
                    }
                }
            }
        }
    }
}

// The progress callback's log: each row count reported, and the count at which to ask for a stop.
struct ProgressLog {
    std::vector<uint32_t> rows;
    uint32_t stopAt;
};

// Returns nonzero, asking for a stop, when `done` reaches stopAt; stopAt 0 never matches, since
// counts start at 1.
int LogProgress(void* user, uint32_t done, uint32_t height) {
    auto* log = static_cast<ProgressLog*>(user);
    log->rows.push_back(done);
    // Here the callback is given the scaled height, 3, not the picture's 5.
    EXPECT_EQ(height, 3u);
    return done == log->stopAt;
}

TEST(VuroviScaled, ReportsEachOutputRowAndStopsWhenAsked) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    size_t workSize = 0;
    ASSERT_EQ(vurovi_scaled_work_size(10, 4, &workSize), VUROVI_OK);
    // Four RGBA pixels over three rows: 48 bytes.
    std::vector<uint8_t> work(workSize), out(4 * 4 * 3);
    // 0 runs to the end; 2 stops after the second row; 3 stops on the last row.
    for (uint32_t stopAt : {0u, 2u, 3u}) {
        ProgressLog log{{}, stopAt};
        EXPECT_EQ(vurovi_decode_scaled(stream.data(), stream.size(), VUROVI_LAYOUT_RGBA8, 4, 3,
                                       out.data(), out.size(), 0, work.data(), work.size(),
                                       LogProgress, &log),
                  stopAt == 0 ? VUROVI_OK : VUROVI_ERROR_ABORTED);
        const std::vector<uint32_t> want =
            stopAt == 2 ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{1, 2, 3};
        EXPECT_EQ(log.rows, want) << stopAt;
    }
}

// Every case is refused before any output byte is written, checked against the canary.
TEST(VuroviScaled, RefusesBadArgumentsBeforeWriting) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);  // 10 x 5
    // Headers alone, with a width or a height of 0.
    const std::vector<uint8_t> noWidth = TitleStream().Planes(1).Size(0, 5).Bytes();
    const std::vector<uint8_t> noHeight = TitleStream().Planes(1).Size(10, 0).Bytes();
    size_t workSize = 0;
    // Picture widths above 65535 and scaled widths of 0 or above 65535 are refused.
    EXPECT_EQ(vurovi_scaled_work_size(65536, 4, &workSize), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_scaled_work_size(10, 0, &workSize), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_scaled_work_size(10, 65536, &workSize), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_scaled_work_size(10, 4, nullptr), VUROVI_ERROR_ARGUMENT);
    ASSERT_EQ(vurovi_scaled_work_size(10, 4, &workSize), VUROVI_OK);
    std::vector<uint8_t> work(workSize);
    std::vector<uint8_t> out(100, kCanary);
    const struct {
        const char* name;
        const std::vector<uint8_t>* data;
        vurovi_layout layout;
        uint32_t width, height;
        void* pixels;
        size_t size, stride;
        void* work;
        size_t workSize;
        vurovi_error want;
    } cases[] = {
        {"DIB4", &stream, VUROVI_LAYOUT_DIB4, 4, 3, out.data(), 100, 0, work.data(), workSize,
         VUROVI_ERROR_LAYOUT},
        {"INDEX8", &stream, VUROVI_LAYOUT_INDEX8, 4, 3, out.data(), 100, 0, work.data(), workSize,
         VUROVI_ERROR_LAYOUT},
        {"unknown layout", &stream, static_cast<vurovi_layout>(4), 4, 3, out.data(), 100, 0,
         work.data(), workSize, VUROVI_ERROR_LAYOUT},
        {"scaled width 0", &stream, VUROVI_LAYOUT_RGB8, 0, 3, out.data(), 100, 0, work.data(),
         workSize, VUROVI_ERROR_ARGUMENT},
        {"scaled height 0", &stream, VUROVI_LAYOUT_RGB8, 4, 0, out.data(), 100, 0, work.data(),
         workSize, VUROVI_ERROR_ARGUMENT},
        {"scaled height 65536", &stream, VUROVI_LAYOUT_RGB8, 4, 65536, out.data(), 100, 0,
         work.data(), workSize, VUROVI_ERROR_ARGUMENT},
        {"picture width 0", &noWidth, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 100, 0, work.data(),
         workSize, VUROVI_ERROR_ARGUMENT},
        {"picture height 0", &noHeight, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 100, 0, work.data(),
         workSize, VUROVI_ERROR_ARGUMENT},
        {"stride below a row", &stream, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 100, 11, work.data(),
         workSize, VUROVI_ERROR_STRIDE},
        {"pixels one byte short", &stream, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 35, 0, work.data(),
         workSize, VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"work one byte short", &stream, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 36, 0, work.data(),
         workSize - 1, VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"null pixels", &stream, VUROVI_LAYOUT_RGB8, 4, 3, nullptr, 100, 0, work.data(), workSize,
         VUROVI_ERROR_ARGUMENT},
        {"null work", &stream, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 100, 0, nullptr, workSize,
         VUROVI_ERROR_ARGUMENT},
        {"null data", nullptr, VUROVI_LAYOUT_RGB8, 4, 3, out.data(), 100, 0, work.data(), workSize,
         VUROVI_ERROR_ARGUMENT},
    };
    // With no data the length 29 is still passed, so only the null pointer is wrong.
    for (const auto& c : cases) {
        EXPECT_EQ(
            vurovi_decode_scaled(c.data ? c.data->data() : nullptr, c.data ? c.data->size() : 29,
                                 c.layout, c.width, c.height, c.pixels, c.size, c.stride, c.work,
                                 c.workSize, nullptr, nullptr),
            c.want)
            << c.name;
        // The buffer is refilled nowhere, so all 100 bytes must still be canary after every case.
        EXPECT_EQ(out, std::vector<uint8_t>(100, kCanary)) << c.name;
    }
    // Exactly enough: 3 rows of 4 RGB pixels.
    EXPECT_EQ(vurovi_decode_scaled(stream.data(), stream.size(), VUROVI_LAYOUT_RGB8, 4, 3,
                                   out.data(), 36, 0, work.data(), workSize, nullptr, nullptr),
              VUROVI_OK);
}

}  // namespace
}  // namespace vurovi
