// The public C API against the plug-in's own decode: every layout with tight and padded
// strides on random pictures and on the samples, the info record, sizes and their limits,
// the progress callback, errors, encoding and calls from many threads at once.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/row_decoder.h"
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

// Every output byte starts as this value, so a byte the decoder should not touch can be told apart
// from one it wrote.
constexpr uint8_t kCanary = 0xA5;
// With no comment the colour words start 14 bytes in, as the worked example's palette_offset
// shows; the random tests overwrite the colour words at this offset, so they rely on the random
// pictures having no comment.
constexpr size_t kPaletteOffset = 14;  // of a stream without a comment
// The four output layouts; the decode and progress tests run each one.
const vurovi_layout kLayouts[] = {VUROVI_LAYOUT_DIB4, VUROVI_LAYOUT_INDEX8, VUROVI_LAYOUT_RGB8,
                                  VUROVI_LAYOUT_RGBA8};

// An exact-size heap copy of the first `available` bytes: one byte too far is a sanitizer
// report.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& stream, size_t available) {
    // A cut of zero bytes still gets a one-byte block, so a real pointer is passed; with a length
    // of 0 none of its bytes may be read.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[available > 0 ? available : 1]);
    if (available > 0) std::memcpy(copy.get(), stream.data(), available);
    return copy;
}

// The result of one DecodeWithStride call: the error from get_info or decode, the stride that was
// used, and the whole buffer with the canary padding kept.
struct Output {
    vurovi_error error;
    size_t stride;
    std::vector<uint8_t> bytes;
};

// Decodes with `extra` bytes past the layout's minimum stride, every byte first set to the
// canary, and checks that the bytes past each row's minimum keep it.
Output DecodeWithStride(const uint8_t* data, size_t length, vurovi_layout layout, size_t extra) {
    // If get_info fails, the stride stays 0 and `bytes` stays empty, so callers must check `error`
    // first.
    Output out{VUROVI_OK, 0, {}};
    vurovi_info info;
    out.error = vurovi_get_info(data, length, &info);
    if (out.error != VUROVI_OK) return out;
    size_t minimum = 0;
    EXPECT_EQ(vurovi_min_stride(info.width, layout, &minimum), VUROVI_OK);
    // The padded stride is the layout's minimum plus `extra`; with extra 0 the rows are tight.
    out.stride = minimum + extra;
    size_t size = 0;
    // decoded_size counts every row at the full stride, the last one included: 10 pixels of RGB8
    // at stride 31 over 5 rows is 155.
    EXPECT_EQ(vurovi_decoded_size(info.width, info.height, layout, out.stride, &size), VUROVI_OK);
    // The last row need not be padded: the buffer given ends where its pixels do.
    const size_t tight = info.height == 0 ? 0 : size - extra;
    out.bytes.assign(size, kCanary);
    // In that example `tight` is 155 - 1 = 154, which is 4 rows of 31 plus the last row's 30 pixel
    // bytes, so the decoder must accept a buffer without the last row's padding.
    out.error =
        vurovi_decode(data, length, layout, out.bytes.data(), tight, out.stride, nullptr, nullptr);
    // Only the bytes past each row's minimum are checked. The last row's padding lies past
    // `tight`, so a write there is also a write past the buffer that was given.
    for (uint32_t y = 0; y < info.height; ++y) {
        for (size_t x = minimum; x < out.stride; ++x) {
            if (out.bytes[y * out.stride + x] != kCanary) {
                ADD_FAILURE() << "byte " << x << " of row " << y << " past the row was written";
                // Stops at the first overwritten byte so that one failure is reported, not one for
                // each byte.
                return out;
            }
        }
    }
    return out;
}

// The colour of table entry `index` of the module's info block (blue, green, red, 0).
void ModuleColour(const std::vector<uint8_t>& info, int index, uint8_t rgb[3]) {
    // The colour table follows the 40-byte header of the module's info block in four-byte entries;
    // the bytes are swapped from blue-green-red into red-green-blue order.
    const uint8_t* quad = info.data() + 40 + 4 * index;
    rgb[0] = quad[2];
    rgb[1] = quad[1];
    rgb[2] = quad[0];
}

// What a layout must hold, made from the module's bits and colour table.
std::vector<uint8_t> Expected(const testing::DecodedPicture& module, uint32_t width,
                              uint32_t height, vurovi_layout layout, size_t stride) {
    // Sized and filled like DecodeWithStride's buffer, so padding the decoder must leave alone
    // compares equal to the canary.
    std::vector<uint8_t> want(stride * height, kCanary);
    const size_t moduleStride = RowStride(static_cast<uint16_t>(width));
    for (uint32_t y = 0; y < height; ++y) {
        // The module's rows run bottom-up, so output row y comes from module row height - 1 - y.
        const uint8_t* moduleRow = module.bits.data() + moduleStride * (height - 1 - y);
        // DIB4 keeps the module's bottom-up order and its bytes: each module row is copied to the
        // same row position, and bytes past moduleStride stay canary. A width of 0 gives a stride
        // of 0, and then nothing is copied.
        if (layout == VUROVI_LAYOUT_DIB4) {
            if (moduleStride > 0) {
                std::memcpy(want.data() + stride * (height - 1 - y), moduleRow, moduleStride);
            }
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            // The high nibble holds the even pixel: x = 0 is the high nibble of byte 0, and x = 5
            // is the low nibble of byte 2.
            const uint8_t index = x % 2 == 0 ? moduleRow[x / 2] >> 4 : moduleRow[x / 2] & 0x0F;
            uint8_t* pixel = want.data() + stride * y;
            if (layout == VUROVI_LAYOUT_INDEX8) {
                pixel[x] = index;
            } else {
                // RGB8 takes three bytes a pixel and RGBA8 four, with alpha always 0xFF.
                const size_t n = layout == VUROVI_LAYOUT_RGB8 ? 3 : 4;
                ModuleColour(module.info, index, pixel + n * x);
                if (n == 4) pixel[4 * x + 3] = 0xFF;
            }
        }
    }
    return want;
}

// vurovi_get_header gives what vurovi_get_info gives, but no extent of the rows.
void ExpectHeaderIsInfoWithoutExtent(const uint8_t* data, size_t available, const vurovi_info& info,
                                     const std::string& name) {
    vurovi_info header;
    // Filled with 0xAB so that a field get_header leaves unwritten does not match info by chance.
    std::memset(&header, 0xAB, sizeof header);
    ASSERT_EQ(vurovi_get_header(data, available, &header), VUROVI_OK) << name;
    // Every field except the three extent fields must equal what get_info gave.
    EXPECT_EQ(std::tie(header.width, header.height, header.plane_count, header.palette_length,
                       header.word_a, header.word_b, header.comment, header.comment_length,
                       header.palette_offset, header.pixel_offset),
              std::tie(info.width, info.height, info.plane_count, info.palette_length, info.word_a,
                       info.word_b, info.comment, info.comment_length, info.palette_offset,
                       info.pixel_offset))
        << name;
    EXPECT_EQ(std::memcmp(header.palette_words, info.palette_words, sizeof info.palette_words), 0)
        << name;
    EXPECT_EQ(std::memcmp(header.palette_rgb, info.palette_rgb, sizeof info.palette_rgb), 0)
        << name;
    // get_header does not read the rows, so the extent fields are zeroed rather than left unset.
    EXPECT_EQ(std::tie(header.complete_rows, header.truncated, header.image_length),
              std::make_tuple(0u, 0, size_t{0}))
        << name;
}

// vurovi_decode_with_info writes the pixels vurovi_decode writes, and the info
// vurovi_get_info gives: the extent of the rows found by the decode, not by a walk.
void ExpectDecodeWithInfoIsDecodeAndInfo(const uint8_t* data, size_t available,
                                         const vurovi_info& info, vurovi_layout layout,
                                         const std::vector<uint8_t>& pixels,
                                         const std::string& name) {
    std::vector<uint8_t> out(pixels.size(), kCanary);
    vurovi_info got;
    // Filled so that a field the decode fails to set shows up in the comparisons below.
    std::memset(&got, 0xAB, sizeof got);
    // A stride of 0 asks for the minimum stride, and the buffer is exactly the size of the tight
    // output in `pixels`.
    ASSERT_EQ(vurovi_decode_with_info(data, available, layout, out.data(), out.size(), 0, nullptr,
                                      nullptr, &got),
              VUROVI_OK)
        << name;
    EXPECT_EQ(out, pixels) << name << ", layout " << layout;
    // The extent fields must equal get_info's, even though here they come from the decode.
    EXPECT_EQ(std::tie(got.complete_rows, got.truncated, got.image_length),
              std::tie(info.complete_rows, info.truncated, info.image_length))
        << name << ", layout " << layout;
    // Checks that `got`'s other fields are the header's, which compares them with get_info's
    // indirectly.
    ExpectHeaderIsInfoWithoutExtent(data, available, got, name);
}

// Every layout, tight and padded, equals what the module hands a viewer for the same bytes.
void ExpectLayoutsMatchTheModule(const std::vector<uint8_t>& stream, size_t available,
                                 const std::string& name) {
    // Both the info and the decodes read from the exact-size copy, so a read past `available` is
    // caught by the sanitizer.
    const auto copy = ExactCopy(stream, available);
    const testing::DecodedPicture module = testing::Decode(stream, available);
    vurovi_info info;
    const vurovi_error infoError = vurovi_get_info(copy.get(), available, &info);
    // The API and the module must agree on whether the bytes form a picture; cut streams may fail
    // on both sides, and then there is nothing more to compare.
    ASSERT_EQ(infoError == VUROVI_OK, module.result == ResultSuccess) << name;
    if (infoError != VUROVI_OK) return;
    ExpectHeaderIsInfoWithoutExtent(copy.get(), available, info, name);
    for (vurovi_layout layout : kLayouts) {
        // Five extra bytes give padded strides that are not a multiple of four wherever the tight
        // one is, as for DIB4 and RGBA8.
        for (size_t extra : {size_t{0}, size_t{5}}) {
            const Output out = DecodeWithStride(copy.get(), available, layout, extra);
            ASSERT_EQ(out.error, VUROVI_OK) << name;
            ASSERT_EQ(out.bytes, Expected(module, info.width, info.height, layout, out.stride))
                << name << ", layout " << layout << ", stride " << out.stride;
            // ExpectDecodeWithInfoIsDecodeAndInfo decodes at stride 0, so it is only compared with
            // the tight output.
            if (extra == 0) {
                ExpectDecodeWithInfoIsDecodeAndInfo(copy.get(), available, info, layout, out.bytes,
                                                    name);
            }
        }
    }
}

TEST(VuroviDecode, EveryLayoutMatchesTheModuleOnRandomPictures) {
    // A fixed seed makes the pictures, and so any failure, the same on every run.
    RandomStreams random(20261212);
    for (int i = 0; i < 400; ++i) {
        // Narrow pictures often: widths 1 to 3 are the ones whose 4-bit rows do not fit an
        // output row of one byte a pixel.
        const int width = random.Below(3) == 0 ? random.Below(9) : random.Width() % 300;
        const int height = random.Below(12);
        // Random colour words: in the default grey palette a channel written to the wrong
        // place would not show.
        const int planes = random.Below(5);
        std::vector<uint8_t> stream = random.Picture(planes, width, height);
        // Each colour word is two bytes and a picture has 1 << planes of them, so 2 << planes
        // bytes: 2 for 0 planes, 32 for 4.
        for (int b = 0; b < 2 << planes; ++b) stream[kPaletteOffset + b] = random.Byte();
        // One picture in four is cut at a random length from 0 up to its full size, inclusive.
        const size_t available = random.Below(4) == 0
                                     ? static_cast<size_t>(random.Below(int(stream.size()) + 1))
                                     : stream.size();
        ExpectLayoutsMatchTheModule(stream, available,
                                    "picture " + std::to_string(i) + " (" + std::to_string(width) +
                                        " x " + std::to_string(height) + ", " +
                                        std::to_string(available) + " bytes)");
    }
}

// Outputs of 8 MB and more are written another way (streaming stores, on rows aligned for
// them, the packed rows in a ring on the stack up to 8192 pixels wide, in place beyond):
// pictures that large, with odd widths on both sides of that, in rows aligned and not.
TEST(VuroviDecode, OutputsLargerThanTheCachesMatchTheModule) {
    RandomStreams random(20261213);
    // In RGBA8, 2001 x 1400 is 11,204,000 bytes and 8251 x 260 is 8,581,040. Both widths are odd,
    // and 8251 is past 8192 while 2001 is below it.
    for (auto [width, height] : {std::pair{2001, 1400}, std::pair{8251, 260}}) {
        std::vector<uint8_t> stream = random.Picture(4, width, height);
        // 32 bytes are all sixteen colour words of a four-plane picture.
        for (int b = 0; b < 32; ++b) stream[kPaletteOffset + b] = random.Byte();
        ExpectLayoutsMatchTheModule(stream, stream.size(),
                                    std::to_string(width) + " x " + std::to_string(height));
    }
}

TEST(VuroviDecode, SamplesDecodeToTheirBitmaps) {
    for (const char* name : {"tiny", "demo", "rings", "boing"}) {
        // Each sample name has a stream and a bitmap of the same picture in the samples directory.
        const std::string base = std::string(VUROVI_SAMPLES_DIR) + "/" + name;
        std::ifstream vkt(base + ".vkt", std::ios::binary), bmp(base + ".bmp", std::ios::binary);
        const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(vkt), {}};
        const std::vector<uint8_t> bitmap{std::istreambuf_iterator<char>(bmp), {}};
        // 118 is the 14-byte file header plus the 40-byte info header plus sixteen four-byte
        // colours, so the bits start there.
        ASSERT_GT(bitmap.size(), 118u) << name;
        vurovi_info info;
        ASSERT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK) << name;
        EXPECT_FALSE(info.truncated) << name;
        EXPECT_EQ(info.complete_rows, info.height) << name;
        EXPECT_EQ(info.image_length, stream.size()) << name;

        // The file's bits are the DIB rows; its colour table is the module's.
        const Output dib = DecodeWithStride(stream.data(), stream.size(), VUROVI_LAYOUT_DIB4, 0);
        // The bitmap's bits, taken from byte 118 on, must equal the DIB4 output at the minimum
        // stride.
        EXPECT_EQ(dib.bytes, std::vector<uint8_t>(bitmap.begin() + 118, bitmap.end())) << name;
        const Output rgba = DecodeWithStride(stream.data(), stream.size(), VUROVI_LAYOUT_RGBA8, 0);
        for (uint32_t y = 0; y < info.height; ++y) {
            for (uint32_t x = 0; x < info.width; ++x) {
                // The DIB rows run bottom-up, so top row y sits at row height - 1 - y, and pixel x
                // is in byte x / 2.
                const uint8_t byte = dib.bytes[dib.stride * (info.height - 1 - y) + x / 2];
                const uint8_t index = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
                // The bitmap's colour table starts after its two headers, at 14 + 40 = 54.
                const uint8_t* quad = bitmap.data() + 54 + 4 * index;
                const uint8_t want[4] = {quad[2], quad[1], quad[0], 0xFF};
                ASSERT_EQ(std::memcmp(rgba.bytes.data() + rgba.stride * y + 4 * x, want, 4), 0)
                    << name << " pixel " << x << ", " << y;
            }
        }
    }
}

// With one plane and two colour words of two bytes each, the pixels start at 14 + 4 = 18.
TEST(VuroviInfo, WorkedExample) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    vurovi_info info;
    ASSERT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK);
    EXPECT_EQ(info.width, 10u);
    EXPECT_EQ(info.height, 5u);
    EXPECT_EQ(info.plane_count, 1u);
    EXPECT_EQ(info.palette_length, 2u);
    EXPECT_EQ(info.palette_words[0], 0x0000);
    EXPECT_EQ(info.palette_words[1], 0xFFFE);
    // Entries past palette_length read as zero.
    EXPECT_EQ(info.palette_words[2], 0);
    const uint8_t white[3] = {0xF8, 0xF8, 0xF8};
    // The white word 0xFFFE gives 0xF8 in each channel, which is 31 shifted left by three.
    EXPECT_EQ(std::memcmp(info.palette_rgb[1], white, 3), 0);
    EXPECT_EQ(info.comment, nullptr);
    EXPECT_EQ(info.comment_length, 0u);
    EXPECT_EQ(info.palette_offset, 14u);
    EXPECT_EQ(info.pixel_offset, 18u);
    EXPECT_EQ(info.complete_rows, 5u);
    EXPECT_EQ(info.truncated, 0);
    EXPECT_EQ(info.image_length, stream.size());
}

TEST(VuroviInfo, CommentWordsColoursAndExtent) {
    // Colour words split into their components; the comment loses one line end.
    std::vector<uint8_t> stream = TitleStream()
                                      .Comment("Title\r\n")
                                      .Words(0x1234, 0xABCD)
                                      .Planes(2)
                                      .Size(3, 2)
                                      .Palette({0xF800, 0x07C0, 0x003E, 0x1234})
                                      .Literal({"012"})
                                      .Repeat()
                                      .Bytes();
    // The extent is taken before the extra byte is added, because that byte must not count as part
    // of the image.
    const size_t imageLength = stream.size();
    stream.push_back(0x77);  // data after the image, as in an archive
    vurovi_info info;
    ASSERT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK);
    // "Title\r\n" is reported as "Title": CR LF counts as one line end and is dropped. The pointer
    // goes into the caller's bytes at offset 4.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.comment), info.comment_length),
              "Title");
    EXPECT_EQ(info.comment, stream.data() + 4);
    EXPECT_EQ(info.word_a, 0x1234);
    EXPECT_EQ(info.word_b, 0xABCD);
    // The words put green in bits 15 to 11, red in 10 to 6 and blue in 5 to 1, each times 8.
    // 0x1234 gives green 2, red 8 and blue 26, so 0x40, 0x10, 0xD0 in RGB order.
    const uint8_t want[4][3] = {{0, 0xF8, 0}, {0xF8, 0, 0}, {0, 0, 0xF8}, {0x40, 0x10, 0xD0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(info.palette_rgb[i], want[i], 3), 0) << i;
    }
    // The trailing byte is not part of image_length.
    EXPECT_EQ(info.image_length, imageLength);

    // Cut inside the second colour word, then inside the rows.
    const struct {
        size_t available;
        uint16_t word1;
        uint32_t completeRows;
    } cuts[] = {
        {info.palette_offset + 3, 0x0700, 0},
        {info.pixel_offset + 1, 0x07C0, 0},
        {info.pixel_offset + 2, 0x07C0, 0},
        {imageLength - 1, 0x07C0, 1},
    };
    for (const auto& cut : cuts) {
        const auto copy = ExactCopy(stream, cut.available);
        vurovi_info cutInfo;
        // Every cut still succeeds but is marked truncated, and the extent is then the number of
        // bytes available.
        ASSERT_EQ(vurovi_get_info(copy.get(), cut.available, &cutInfo), VUROVI_OK) << cut.available;
        EXPECT_EQ(cutInfo.palette_words[1], cut.word1) << cut.available;
        EXPECT_EQ(cutInfo.complete_rows, cut.completeRows) << cut.available;
        EXPECT_EQ(cutInfo.truncated, 1) << cut.available;
        EXPECT_EQ(cutInfo.image_length, cut.available) << cut.available;
    }
}

TEST(VuroviInfo, PicturesWithoutRowsEndWithTheirPalette) {
    // Seven wide with no rows: the image is the header and its four colour words.
    const std::vector<uint8_t> stream =
        TitleStream().Planes(2).Size(7, 0).Palette({1, 2, 3, 4}).Bytes();
    // 14 header bytes plus four two-byte words is 22.
    ASSERT_EQ(stream.size(), kPaletteOffset + 8);
    std::vector<uint8_t> followed = stream;
    followed.push_back(0xC0);  // another file's byte, not a row
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        size_t available;
        int truncated;
        size_t imageLength;
    } cases[] = {
        {"ends with the palette", &stream, stream.size(), 0, stream.size()},
        {"cut in the last colour word", &stream, stream.size() - 1, 1, stream.size() - 1},
        {"more bytes follow", &followed, followed.size(), 0, stream.size()},
    };
    // A picture without rows never has complete rows; it is truncated only when its last colour
    // word is cut.
    for (const auto& c : cases) {
        const auto copy = ExactCopy(*c.bytes, c.available);
        vurovi_info info;
        ASSERT_EQ(vurovi_get_info(copy.get(), c.available, &info), VUROVI_OK) << c.name;
        EXPECT_EQ(info.truncated, c.truncated) << c.name;
        EXPECT_EQ(info.image_length, c.imageLength) << c.name;
        EXPECT_EQ(info.complete_rows, 0u) << c.name;
    }
}

TEST(VuroviInfo, HeaderErrorsSayWhatIsWrong) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        vurovi_error want;
    } cases[] = {
        {"empty", {}, VUROVI_ERROR_TOO_SHORT},
        {"three bytes of the magic", {'Q', 'V', '2'}, VUROVI_ERROR_TOO_SHORT},
        {"byte 0 differs", {'q', 'V', '2', '7', 0x1A}, VUROVI_ERROR_NOT_TITLE_IMAGE},
        {"byte 1 differs", {'Q', 'v', '2', '7', 0x1A}, VUROVI_ERROR_NOT_TITLE_IMAGE},
        {"byte 2 differs", {'Q', 'V', '3', '7', 0x1A}, VUROVI_ERROR_NOT_TITLE_IMAGE},
        {"byte 3 differs", {'Q', 'V', '2', '8', 0x1A}, VUROVI_ERROR_NOT_TITLE_IMAGE},
        {"no terminator", {'Q', 'V', '2', '7', 'a', 'b'}, VUROVI_ERROR_NO_COMMENT_END},
        {"cut in the size",
         {'Q', 'V', '2', '7', 0x1A, 1, 0, 0, 0, 0, 0, 1, 0},
         VUROVI_ERROR_HEADER_CUT},
        {"five planes",
         {'Q', 'V', '2', '7', 0x1A, 5, 0, 0, 0, 0, 0, 1, 0, 1},
         VUROVI_ERROR_TOO_MANY_PLANES},
    };
    for (const auto& c : cases) {
        // The empty case also gets a one-byte block and a length of 0.
        const auto copy = ExactCopy(c.bytes, c.bytes.size());
        vurovi_info info;
        // get_info, get_header and decode must each give the same error for the same bad header.
        EXPECT_EQ(vurovi_get_info(copy.get(), c.bytes.size(), &info), c.want) << c.name;
        EXPECT_EQ(vurovi_get_header(copy.get(), c.bytes.size(), &info), c.want) << c.name;
        uint8_t pixel[4];
        EXPECT_EQ(vurovi_decode(copy.get(), c.bytes.size(), VUROVI_LAYOUT_RGBA8, pixel, 4, 0,
                                nullptr, nullptr),
                  c.want)
            << c.name;
        // probe returns 1 as soon as the four magic bytes match, even when a later part of the
        // header is wrong.
        const bool magic =
            c.want != VUROVI_ERROR_TOO_SHORT && c.want != VUROVI_ERROR_NOT_TITLE_IMAGE;
        EXPECT_EQ(vurovi_probe(copy.get(), c.bytes.size()), magic ? 1 : 0) << c.name;
    }
    // Null data is refused by probe rather than read.
    EXPECT_EQ(vurovi_probe(nullptr, 4), 0);
}

TEST(VuroviSizes, MinimumStridesAndTheirLimits) {
    const struct {
        uint32_t width;
        vurovi_layout layout;
        size_t want;
    } strides[] = {
        {0, VUROVI_LAYOUT_DIB4, 0},           {1, VUROVI_LAYOUT_DIB4, 4},
        {9, VUROVI_LAYOUT_DIB4, 8},           {65535, VUROVI_LAYOUT_DIB4, 32768},
        {3, VUROVI_LAYOUT_INDEX8, 3},         {3, VUROVI_LAYOUT_RGB8, 9},
        {65535, VUROVI_LAYOUT_RGBA8, 262140},
    };
    for (const auto& c : strides) {
        size_t stride = 0;
        EXPECT_EQ(vurovi_min_stride(c.width, c.layout, &stride), VUROVI_OK);
        EXPECT_EQ(stride, c.want) << c.width << " " << c.layout;
    }
    size_t size = 0;
    // Widths past 65535 are refused as arguments, whatever the layout.
    EXPECT_EQ(vurovi_min_stride(65536, VUROVI_LAYOUT_RGBA8, &size), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_min_stride(1, static_cast<vurovi_layout>(4), &size), VUROVI_ERROR_LAYOUT);
    // Ten RGB8 pixels need 30 bytes, so a stride of 29 is too small, and 31 over five rows gives
    // 155.
    EXPECT_EQ(vurovi_decoded_size(10, 5, VUROVI_LAYOUT_RGB8, 29, &size), VUROVI_ERROR_STRIDE);
    EXPECT_EQ(vurovi_decoded_size(10, 5, VUROVI_LAYOUT_RGB8, 31, &size), VUROVI_OK);
    EXPECT_EQ(size, 155u);
    // A height past 65535 is refused even though the size would fit.
    EXPECT_EQ(vurovi_decoded_size(10, 70000, VUROVI_LAYOUT_RGB8, 0, &size), VUROVI_ERROR_ARGUMENT);
    // The largest picture: 65535 x 65535 x 4 bytes is 2^34 bytes, too large for 32-bit
    // targets; a stride the caller picks may overflow on any target.
    const vurovi_error largest = vurovi_decoded_size(65535, 65535, VUROVI_LAYOUT_RGBA8, 0, &size);
    // The outcome depends on the width of size_t, so each target checks its own case.
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(largest, VUROVI_ERROR_TOO_LARGE);
    } else {
        EXPECT_EQ(largest, VUROVI_OK);
        EXPECT_EQ(size, 262140ull * 65535ull);
    }
    // SIZE_MAX / 2 times 65535 rows does not fit in size_t.
    EXPECT_EQ(vurovi_decoded_size(1, 65535, VUROVI_LAYOUT_RGBA8, SIZE_MAX / 2, &size),
              VUROVI_ERROR_TOO_LARGE);
    // Two rows of the largest stride: one more than fits.
    EXPECT_EQ(vurovi_decoded_size(1, 2, VUROVI_LAYOUT_INDEX8, SIZE_MAX, &size),
              VUROVI_ERROR_TOO_LARGE);
    // One row of SIZE_MAX bytes fits exactly, which shows the limit is inclusive.
    EXPECT_EQ(vurovi_decoded_size(1, 1, VUROVI_LAYOUT_INDEX8, SIZE_MAX, &size), VUROVI_OK);
    EXPECT_EQ(size, SIZE_MAX);
}

TEST(VuroviDecode, RefusesBadArgumentsBeforeWriting) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    // After each refused call all 200 bytes must still be the canary.
    std::vector<uint8_t> out(200, kCanary);
    const struct {
        const char* name;
        const void* data;
        vurovi_layout layout;
        void* pixels;
        size_t size;
        size_t stride;
        vurovi_error want;
    } cases[] = {
        {"null data", nullptr, VUROVI_LAYOUT_INDEX8, out.data(), 50, 0, VUROVI_ERROR_ARGUMENT},
        {"null pixels", stream.data(), VUROVI_LAYOUT_INDEX8, nullptr, 50, 0, VUROVI_ERROR_ARGUMENT},
        {"unknown layout", stream.data(), static_cast<vurovi_layout>(9), out.data(), 200, 0,
         VUROVI_ERROR_LAYOUT},
        {"stride below a row", stream.data(), VUROVI_LAYOUT_INDEX8, out.data(), 200, 9,
         VUROVI_ERROR_STRIDE},
        {"one byte short", stream.data(), VUROVI_LAYOUT_INDEX8, out.data(), 49, 0,
         VUROVI_ERROR_BUFFER_TOO_SMALL},
        {"padded rows: the last one up to its pixels", stream.data(), VUROVI_LAYOUT_INDEX8,
         out.data(), 61, 13, VUROVI_ERROR_BUFFER_TOO_SMALL},
    };
    // The picture is 10 x 5 in INDEX8, so stride 0 needs 50 bytes, 49 is one short and 9 is below
    // a row. At stride 13 the need is 4 x 13 + 10 = 62, so 61 is one short.
    for (const auto& c : cases) {
        EXPECT_EQ(vurovi_decode(c.data, stream.size(), c.layout, c.pixels, c.size, c.stride,
                                nullptr, nullptr),
                  c.want)
            << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(200, kCanary)) << c.name;
    }
    // A null info pointer is refused rather than written.
    EXPECT_EQ(vurovi_get_info(stream.data(), stream.size(), nullptr), VUROVI_ERROR_ARGUMENT);
    EXPECT_EQ(vurovi_get_header(stream.data(), stream.size(), nullptr), VUROVI_ERROR_ARGUMENT);
}

// Records each progress call. The callback returns stopWith once `done` equals stopAt; a stopAt of
// 0 never matches, because `done` starts at 1.
struct ProgressLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    uint32_t stopAt;
    int stopWith;
};

int LogProgress(void* user, uint32_t done, uint32_t height) {
    auto* log = static_cast<ProgressLog*>(user);
    log->calls.emplace_back(done, height);
    return done == log->stopAt ? log->stopWith : 0;
}

TEST(VuroviDecode, ProgressIsCalledAfterEachRowAndAnyNonZeroStops) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    for (vurovi_layout layout : kLayouts) {
        // 200 bytes hold the largest layout of the 10 x 5 example, 5 rows of 40 RGBA8 bytes.
        uint8_t out[200];
        ProgressLog all{{}, 0, 0};
        ASSERT_EQ(vurovi_decode(stream.data(), stream.size(), layout, out, sizeof out, 0,
                                LogProgress, &all),
                  VUROVI_OK);
        // One call after each row, with the count of rows done and the height.
        const std::vector<std::pair<uint32_t, uint32_t>> want = {
            {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
        EXPECT_EQ(all.calls, want) << layout;
        // Stopped in the middle, or after the last row: both are a stop.
        for (uint32_t stopAt : {2u, 5u}) {
            // Any non-zero return stops the decode, including the extreme values.
            for (int stopWith : {1, -1, INT_MIN, INT_MAX}) {
                ProgressLog log{{}, stopAt, stopWith};
                EXPECT_EQ(vurovi_decode(stream.data(), stream.size(), layout, out, sizeof out, 0,
                                        LogProgress, &log),
                          VUROVI_ERROR_ABORTED)
                    << layout << " " << stopAt << " " << stopWith;
                // No call follows the one that stopped the decode.
                EXPECT_EQ(log.calls.size(), stopAt);
            }
        }
        // A stopped decode leaves the info as it was.
        ProgressLog stop{{}, 2, 1};
        vurovi_info info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(vurovi_decode_with_info(stream.data(), stream.size(), layout, out, sizeof out, 0,
                                          LogProgress, &stop, &info),
                  VUROVI_ERROR_ABORTED);
        // The width still holds the fill pattern, so nothing in the info was written.
        EXPECT_EQ(info.width, 0xABABABABu);
    }
}

TEST(VuroviDecode, ManyThreadsAtOnceGiveTheSamePixels) {
    RandomStreams random(7);
    const std::vector<uint8_t> stream = random.Picture(4, 640, 200);
    // The single-threaded decode is the reference every thread must match.
    const Output want = DecodeWithStride(stream.data(), stream.size(), VUROVI_LAYOUT_RGBA8, 0);
    ASSERT_EQ(want.error, VUROVI_OK);
    std::vector<std::vector<uint8_t>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        // Only `stream` and `want` are shared, and they are only read; each thread writes its own
        // result vector.
        threads.emplace_back([&stream, &result, &want] {
            result.assign(want.bytes.size(), 0);
            for (int i = 0; i < 20; ++i) {
                vurovi_decode(stream.data(), stream.size(), VUROVI_LAYOUT_RGBA8, result.data(),
                              result.size(), 0, nullptr, nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The results are compared only after every thread has joined.
    for (const auto& result : results) EXPECT_EQ(result, want.bytes);
}

TEST(VuroviEncode, SamplesEncodeBackToTheirBytes) {
    for (const char* name : {"tiny", "demo", "rings", "boing"}) {
        std::ifstream file(std::string(VUROVI_SAMPLES_DIR) + "/" + name + ".vkt", std::ios::binary);
        const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), {}};
        vurovi_info info;
        ASSERT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK);
        // INDEX8 at stride 0 is one byte a pixel, so the buffer holds width x height bytes.
        std::vector<uint8_t> indexes(size_t{info.width} * info.height);
        ASSERT_EQ(vurovi_decode(stream.data(), stream.size(), VUROVI_LAYOUT_INDEX8, indexes.data(),
                                indexes.size(), 0, nullptr, nullptr),
                  VUROVI_OK);
        vurovi_encode_input input{};
        input.indexes = indexes.data();
        input.stride = info.width;
        input.width = info.width;
        input.height = info.height;
        input.palette_words = info.palette_words;
        input.palette_length = info.palette_length;
        // The stored comment: the info's loses its line end, the file keeps it.
        input.comment = stream.data() + 4;
        // With no comment the fixed header is 14 bytes, so palette_offset - 14 is the stored
        // comment length, line end included.
        input.comment_length = info.palette_offset - 14;
        input.plane_count = static_cast<int>(info.plane_count);
        input.word_a = info.word_a;
        input.word_b = info.word_b;

        size_t needed = 0;
        // A null buffer of size 0 asks only for the size needed.
        ASSERT_EQ(vurovi_encode(&input, nullptr, 0, &needed), VUROVI_OK) << name;
        EXPECT_EQ(needed, stream.size()) << name;
        // One byte short: the call fails, still reports the full size, and leaves the buffer
        // untouched.
        std::vector<uint8_t> small(needed - 1, kCanary);
        size_t written = 0;
        EXPECT_EQ(vurovi_encode(&input, small.data(), small.size(), &written),
                  VUROVI_ERROR_BUFFER_TOO_SMALL);
        EXPECT_EQ(written, needed);
        EXPECT_EQ(small, std::vector<uint8_t>(needed - 1, kCanary));
        std::vector<uint8_t> out(needed);
        ASSERT_EQ(vurovi_encode(&input, out.data(), out.size(), &written), VUROVI_OK);
        // The round trip must give the file back byte for byte.
        EXPECT_EQ(out, stream) << name;
    }
}

TEST(VuroviEncode, ErrorsOfTheInput) {
    // Width 4 reaches the 17, while width 3 stops at index 2.
    const uint8_t indexes[4] = {0, 1, 2, 17};
    // The one-byte comment, used when commentLength is 1, is the terminator itself.
    const uint8_t terminator[1] = {0x1A};
    // Seventeen zero words; paletteLength picks how many are passed.
    const uint16_t palette[17] = {};
    const struct {
        const char* name;
        int planes;
        size_t paletteLength;
        size_t commentLength;
        uint32_t width;
        vurovi_error want;
    } cases[] = {
        {"index above 15", VUROVI_PLANES_AUTO, 0, 0, 4, VUROVI_ERROR_INDEX_RANGE},
        {"index above the planes", 1, 0, 0, 3, VUROVI_ERROR_INDEX_RANGE},
        {"plane count 5", 5, 0, 0, 3, VUROVI_ERROR_PLANE_COUNT},
        {"0x1A in the comment", VUROVI_PLANES_AUTO, 0, 1, 3, VUROVI_ERROR_COMMENT_TERMINATOR},
        {"17 colour words", VUROVI_PLANES_AUTO, 17, 0, 3, VUROVI_ERROR_PALETTE_LENGTH},
        {"width above 65535", VUROVI_PLANES_AUTO, 0, 0, 65536, VUROVI_ERROR_ARGUMENT},
        {"fits", 2, 4, 0, 3, VUROVI_OK},
    };
    for (const auto& c : cases) {
        vurovi_encode_input input{};
        input.indexes = indexes;
        input.stride = 4;
        input.width = c.width;
        // Height 0 for the too-wide case, so the four index bytes are never taken for a row of
        // 65536.
        input.height = c.width > 4 ? 0 : 1;
        input.palette_words = palette;
        input.palette_length = c.paletteLength;
        input.comment = terminator;
        input.comment_length = c.commentLength;
        input.plane_count = c.planes;
        size_t written = 0;
        // Each bad input is reported from a size query, and the fitting input gives VUROVI_OK
        // there too.
        EXPECT_EQ(vurovi_encode(&input, nullptr, 0, &written), c.want) << c.name;
    }
}

TEST(VuroviTexts, EveryCodeHasItsOwnSentenceAndTheVersionMatches) {
    std::vector<std::string> seen;
    // The codes from VUROVI_OK through VUROVI_ERROR_NO_MEMORY are walked as consecutive numbers;
    // each needs its own text, different from every one before it.
    for (int code = VUROVI_OK; code <= VUROVI_ERROR_NO_MEMORY; ++code) {
        const std::string text = vurovi_strerror(static_cast<vurovi_error>(code));
        EXPECT_NE(text, "unknown error") << code;
        for (const std::string& other : seen) EXPECT_NE(text, other) << code;
        seen.push_back(text);
    }
    // A value outside the codes gets the generic text.
    EXPECT_STREQ(vurovi_strerror(static_cast<vurovi_error>(99)), "unknown error");
    // The run-time version must equal the header's number and string.
    EXPECT_EQ(vurovi_version(), static_cast<uint32_t>(VUROVI_VERSION_NUMBER));
    EXPECT_STREQ(vurovi_version_string(), VUROVI_VERSION_STRING);
}

}  // namespace
}  // namespace vurovi
