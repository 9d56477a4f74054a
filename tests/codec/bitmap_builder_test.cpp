/*
 * Tests for BuildBitmap and ConvertPalette: a title stream is parsed by ParseTitleHeader, then
 * decoded into two host blocks, an info block (a BITMAPINFOHEADER followed by a 16-entry colour
 * table) and a bits block of 4-bit rows. Most tests go through the Decode helper, which also
 * records each progress call as a pair of row index and last row index. The tests also cover
 * stopping through the progress callback, a null callback, failed allocations and streams cut
 * short. The fixture checks that no test leaves a host block behind.
 */
#include "codec/bitmap_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/row_decoder.h"
#include "plugin/host_blocks.h"
#include "plugin/host_services_portable.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"

namespace vurovi {
namespace {

using testing::Decode;
using testing::FromHex;
using testing::kWorkedExample;
using testing::PixelRows;
using testing::TitleStream;

// Clears injected host faults around each test. TearDown then fails any test that leaves a host
// block allocated or still locked.
class BitmapTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearHostFaults(); }
    void TearDown() override {
        ClearHostFaults();
        const HostCounts counts = GetHostCounts();
        EXPECT_EQ(counts.liveBlocks, 0u) << "a block was left allocated";
        EXPECT_EQ(counts.lockedBlocks, 0u);
    }
};

TEST_F(BitmapTest, WorkedExampleGivesTheExactBlocks) {
    const testing::DecodedPicture picture = Decode(FromHex(kWorkedExample));
    ASSERT_EQ(picture.result, ResultSuccess);
    // The header reads as: size 40, width 10, height 5, one plane, 4 bits per pixel, two zero
    // fields, 1 and 1, and 16 colours used. Then comes the last zero header field, entry 0 of the
    // colour table (all zero) and entry 1 (F8F8F800).
    std::vector<uint8_t> wantInfo = FromHex(
        "28000000 0A000000 05000000 0100 0400 00000000 00000000 01000000 01000000 10000000"
        "00000000 00000000 F8F8F800");
    // 104 is 40 header bytes plus 16 four-byte colours, so the other 14 entries must be zero.
    wantInfo.resize(104, 0);
    EXPECT_EQ(picture.info, wantInfo);
    // Ten 4-bit pixels fill 5 bytes, and each row is padded to an 8-byte stride.
    EXPECT_EQ(picture.bits, FromHex("1111000011000000"
                                    "0000000000000000"
                                    "0000111111000000"
                                    "1111000011000000"
                                    "1111000011000000"));
    // One call per row, each giving the row index and the last row index (height 5, so 4).
    const std::vector<std::pair<int, int>> wantCalls = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
    EXPECT_EQ(picture.calls, wantCalls);
}

// Worked case 0x1234: green is bits 15..11 = 2, which becomes 0x10; red is bits 10..6 = 8, which
// becomes 0x40; blue is bits 5..1 = 26, which becomes 0xD0. Bit 0 is dropped, as the 0x0001 case
// shows.
TEST(ConvertPalette, MovesEachFiveBitComponentToTheTopOfItsByte) {
    const struct {
        uint16_t word;
        uint8_t blue, green, red;
    } cases[] = {
        {0xFFFF, 0xF8, 0xF8, 0xF8}, {0xF800, 0x00, 0xF8, 0x00}, {0x07C0, 0x00, 0x00, 0xF8},
        {0x003E, 0xF8, 0x00, 0x00}, {0x0001, 0x00, 0x00, 0x00}, {0x1234, 0xD0, 0x10, 0x40},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> stream = TitleStream().Planes(0).Palette({c.word}).Bytes();
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
        // Starting from ones shows that all four bytes are written, including the reserved byte,
        // which is set to 0.
        uint8_t quad[4] = {1, 1, 1, 1};
        ConvertPalette(stream.data(), stream.size(), header, quad);
        EXPECT_EQ(quad[0], c.blue) << std::hex << c.word;
        EXPECT_EQ(quad[1], c.green) << std::hex << c.word;
        EXPECT_EQ(quad[2], c.red) << std::hex << c.word;
        EXPECT_EQ(quad[3], 0) << std::hex << c.word;
    }
}

// One plane gives only two palette words, yet biClrUsed stays 16. Entry 1 (0xFFFF) lands in bytes
// 4..6 and the other entries stay zero.
TEST_F(BitmapTest, ColourTableHasSixteenEntriesWhateverThePlaneCount) {
    const testing::DecodedPicture picture =
        Decode(TitleStream().Planes(1).Size(1, 1).Palette({0x0000, 0xFFFF}).Literal({"1"}).Bytes());
    ASSERT_EQ(picture.result, ResultSuccess);
    EXPECT_EQ(picture.info[32], 16);  // biClrUsed
    std::vector<uint8_t> wantTable(64, 0);
    wantTable[4] = wantTable[5] = wantTable[6] = 0xF8;
    EXPECT_EQ(std::vector<uint8_t>(picture.info.begin() + 40, picture.info.end()), wantTable);
}

TEST_F(BitmapTest, ProgressIsReportedAfterEachRowAndCanStop) {
    const std::vector<uint8_t> stream = TitleStream().Planes(1).Size(4, 20).Bytes();
    // The callback asks to stop on its call with index 10. After rows 0..10 have been reported,
    // the build aborts and hands back no bits.
    const testing::DecodedPicture stopped = Decode(stream, SIZE_MAX, 10);
    EXPECT_EQ(stopped.result, ResultAborted);
    EXPECT_EQ(stopped.calls.size(), 11u);
    EXPECT_TRUE(stopped.bits.empty());

    const testing::DecodedPicture first = Decode(stream, SIZE_MAX, 0);
    EXPECT_EQ(first.result, ResultAborted);
    // Asking to stop on the very first call still reports row 0 first.
    EXPECT_EQ(first.calls, (std::vector<std::pair<int, int>>{{0, 19}}));

    const testing::DecodedPicture oneRow = Decode(TitleStream().Size(4, 1).Bytes());
    EXPECT_EQ(oneRow.calls, (std::vector<std::pair<int, int>>{{0, 0}}));

    // A zero-height picture succeeds without a single progress call.
    const testing::DecodedPicture noRows = Decode(TitleStream().Size(4, 0).Bytes());
    EXPECT_EQ(noRows.result, ResultSuccess);
    EXPECT_TRUE(noRows.calls.empty());
}

TEST_F(BitmapTest, NullCallbackDecodesEverythingIntoUnlockedBlocks) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
    Bitmap bitmap;
    // With no callback the build runs to the end and returns both blocks unlocked. The test frees
    // them itself so that TearDown finds nothing live.
    ASSERT_EQ(BuildBitmap(stream.data(), stream.size(), header, kHostBlocks, nullptr, 0, &bitmap),
              ResultSuccess);
    EXPECT_EQ(HostBlockLockCount(bitmap.info), 0);
    EXPECT_EQ(HostBlockLockCount(bitmap.bits), 0);
    // 40 bytes is the 8-byte stride times 5 rows.
    ASSERT_EQ(HostBlockSize(bitmap.bits), 40u);
    const auto* bits = static_cast<const uint8_t*>(HostBlockLock(bitmap.bits));
    EXPECT_EQ(PixelRows(bits, 8, 10, 5), Decode(stream).rows);
    HostBlockUnlock(bitmap.bits);
    HostBlockFree(bitmap.info);
    HostBlockFree(bitmap.bits);
}

TEST_F(BitmapTest, AllocationFailureOfEitherBlockLeavesNothing) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(stream.data(), stream.size(), &header), ResultSuccess);
    // Failing allocation 1 or allocation 2 hits either block. Both allocations are still
    // attempted, nothing stays live, and info is left null.
    for (uint32_t failing = 1; failing <= 2; ++failing) {
        HostFaults faults;
        faults.failAllocationNumber = failing;
        SetHostFaults(faults);
        Bitmap bitmap{nullptr, nullptr};
        EXPECT_EQ(
            BuildBitmap(stream.data(), stream.size(), header, kHostBlocks, nullptr, 0, &bitmap),
            ResultNoMemory)
            << failing;
        EXPECT_EQ(GetHostCounts().allocations, 2u) << "both allocations are attempted";
        EXPECT_EQ(GetHostCounts().liveBlocks, 0u) << failing;
        EXPECT_EQ(bitmap.info, nullptr);
    }
}

// A stream that ends early decodes as if it went on with zero bytes, and nothing past the
// end is read (Decode works on an exact-size copy, so a sanitizer build would report it).
TEST_F(BitmapTest, CutStreamDecodesAsIfZeroPadded) {
    // Three samples: the worked example, a 33-wide four-plane stream with every row kind and a
    // short last block, and a 13-wide two-plane stream whose block row stores no groups.
    const std::vector<std::vector<uint8_t>> samples = {
        FromHex(kWorkedExample),
        TitleStream()
            .Comment("cut\r\n")
            .Planes(4)
            .Size(33, 6)
            .Literal({"01234567", "89abcdef", "fedcba98", "76543210", "5"})
            .Block("12030", {"11112222", "9"})
            .Repeat()
            .Block("33303", {"abcdef01"})
            .Literal({"1", "2", "3", "4", "5"})
            .Block("00000", {"1", "2", "3", "4", "5"})
            .Bytes(),
        TitleStream()
            .Planes(2)
            .Size(13, 3)
            .Palette({0x1234, 0xFFFF, 0xF800, 0x07C0})
            .Literal({"01233210", "12312"})
            .Block("21", {})
            .Repeat()
            .Bytes(),
    };
    for (const std::vector<uint8_t>& sample : samples) {
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(sample.data(), sample.size(), &header), ResultSuccess);
        // The palette offset is where the header ends. Any cut before it must be refused, and any
        // cut from it onwards must decode.
        const size_t headerEnd = header.paletteOffset;
        for (size_t cut = headerEnd; cut <= sample.size(); ++cut) {
            std::vector<uint8_t> padded(sample.begin(), sample.begin() + cut);
            // A copy padded with zeros well past the full length is the reference a cut stream
            // must match, in its info, bits and progress calls.
            padded.resize(sample.size() + 64, 0);
            const testing::DecodedPicture have = Decode(sample, cut);
            const testing::DecodedPicture want = Decode(padded);
            ASSERT_EQ(have.result, ResultSuccess) << cut;
            EXPECT_EQ(have.info, want.info) << "cut at " << cut;
            EXPECT_EQ(have.bits, want.bits) << "cut at " << cut;
            EXPECT_EQ(have.calls, want.calls) << "cut at " << cut;
        }
        for (size_t cut = 0; cut < headerEnd; ++cut) {
            EXPECT_EQ(Decode(sample, cut).result, ResultUnknownFormat) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace vurovi
