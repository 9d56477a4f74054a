// What the codec tells a tool about a stream it refuses or cannot read to the end: the reason
// a header fails, and how far the rows reach.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"

namespace vurovi {
namespace {

using testing::FromHex;
using testing::kWorkedExample;
using testing::TitleStream;

TEST(DiagnoseTitleHeader, NamesTheCheckThatFailedAndWhere) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        HeaderProblem problem;
        size_t offset;
        uint8_t planeCount;
    };
    std::vector<uint8_t> wrongMagic = TitleStream().Bytes();
    wrongMagic[2] = '8';
    const std::vector<uint8_t> planes7 = TitleStream().Comment("ab").Planes(7).Bytes();
    std::vector<uint8_t> fixedCut = TitleStream().Comment("ab").Bytes();
    fixedCut.resize(4 + 2 + 1 + 8);  // one byte of the height missing
    const Case cases[] = {
        {"empty", {}, HeaderTooShort, 0, 0},
        {"magic cut", {'Q', 'V', '2'}, HeaderTooShort, 3, 0},
        {"wrong magic", wrongMagic, HeaderWrongMagic, 2, 0},
        {"no terminator", {'Q', 'V', '2', '7', 'a', 'b', 'c'}, HeaderNoTerminator, 7, 0},
        {"fixed fields cut", fixedCut, HeaderFixedFieldsCut, 7, 0},
        {"terminator last", {'Q', 'V', '2', '7', 0x1A}, HeaderFixedFieldsCut, 5, 0},
        {"planes 7", planes7, HeaderTooManyPlanes, 7, 7},
        {"accepted", FromHex(kWorkedExample), HeaderOk, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> exact(c.stream);
        exact.shrink_to_fit();
        const HeaderDiagnosis have = DiagnoseTitleHeader(exact.data(), exact.size());
        EXPECT_EQ(have.problem, c.problem) << c.name;
        EXPECT_EQ(have.offset, c.offset) << c.name;
        EXPECT_EQ(have.planeCount, c.planeCount) << c.name;
        TitleHeader header;
        const Result parsed = ParseTitleHeader(exact.data(), exact.size(), &header);
        EXPECT_EQ(parsed == ResultSuccess, c.problem == HeaderOk) << c.name;
    }
}

using RowWalk = RowExtent (*)(const TitleHeader&, const uint8_t*, size_t);

// MeasureRows and every walk behind it that this processor runs.
const std::vector<std::pair<const char*, RowWalk>> kRowWalks = [] {
    std::vector<std::pair<const char*, RowWalk>> walks = {{"MeasureRows", MeasureRows},
                                                          {"portable", MeasureRowsPortable}};
#if VUROVI_HAVE_SSE2_ROW_DECODER
    walks.emplace_back("SSE2", MeasureRowsSse2);
#if defined(__GNUC__)
    if (HaveSsse3RowWalk()) walks.emplace_back("SSSE3", MeasureRowsSsse3);
#endif
#endif
    return walks;
}();

// RowEnd must agree with DecodeRow on every row, cut or whole: the tool's report of where a
// stream ends relies on it.
TEST(RowEnd, AgreesWithDecodeRowOnRandomStreams) {
    std::mt19937 random(4);
    // Wide rows have runs of op bytes that RowEnd counts 8 or 16 at a time, with every kind
    // of rest (17, 23, 31, 33 and 47 op bytes among them).
    const int widths[] = {0,   1,   7,   8,   9,   13,  31,  32,   33,   40,   64,  100,
                          257, 300, 513, 520, 640, 736, 992, 1000, 1056, 1500, 2049};
    for (int trial = 0; trial < 2000; ++trial) {
        const int planes = static_cast<int>(random() % 5);
        const int width = widths[random() % std::size(widths)];
        const int height = 1 + static_cast<int>(random() % 6);
        std::vector<uint8_t> stream = TitleStream().Planes(planes).Size(width, height).Bytes();
        if (trial % 3 == 0) {
            // Block rows of copies alone, which the walk takes a shortcut through, some with
            // an op byte of any fields among them.
            for (int y = 0; y < height; ++y) {
                stream.push_back(0x80);
                for (size_t i = 0; i < BlockRowOpBytes(static_cast<uint16_t>(width)); ++i) {
                    const auto op = static_cast<uint8_t>(random());
                    stream.push_back(random() % 16 == 0 ? op : op | 0x55);
                }
            }
        }
        const size_t rowBytes = random() % 400;
        for (size_t i = 0; i < rowBytes; ++i) stream.push_back(static_cast<uint8_t>(random()));
        const size_t available = stream.size() - random() % (rowBytes + 1);

        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(stream.data(), available, &header), ResultSuccess);
        std::vector<uint8_t> bits(SurfaceSize(header.width, header.height));
        PixelSurface surface{bits.data(), RowStride(header.width), header.width, header.height};
        size_t position = header.pixelDataOffset;
        for (int y = 0; y < height; ++y) {
            const size_t want = DecodeRow(y, header, stream.data(), available, position, &surface);
            ASSERT_EQ(RowEnd(header, stream.data(), available, position), want)
                << "trial " << trial << " row " << y;
            position = want;
        }
        // MeasureRows walks wide rows its own way: it must find the rows the decoder ends
        // within the bytes, and where the last of them ends.
        RowExtent want{available - header.pixelDataOffset, 0};
        size_t end = header.pixelDataOffset;
        for (int y = 0; y < height && end < available; ++y) {
            end = DecodeRow(y, header, stream.data(), available, end, &surface);
            if (end > available) break;
            want.completeRows = y + 1;
            if (y + 1 == height) want.rowBytes = end - header.pixelDataOffset;
        }
        for (const auto& [name, walk] : kRowWalks) {
            const RowExtent have = walk(header, stream.data(), available);
            ASSERT_EQ(std::tie(have.rowBytes, have.completeRows),
                      std::tie(want.rowBytes, want.completeRows))
                << name << ", trial " << trial;
        }
    }
}

TEST(MeasureRows, CountsTheRowsThatEndWithinTheBytes) {
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    // The rows of the worked example start at 18 and end at 21, 22, 25, 27 and 29.
    const size_t rowEnds[] = {21, 22, 25, 27, 29};
    for (size_t available = 14; available <= stream.size(); ++available) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + available);
        cut.shrink_to_fit();
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(cut.data(), available, &header), ResultSuccess);
        uint32_t wantRows = 0;
        for (size_t end : rowEnds) wantRows += end <= available ? 1 : 0;
        const size_t wantBytes = wantRows == 5 ? 11 : available > 18 ? available - 18 : 0;
        const RowExtent have = MeasureRows(header, cut.data(), available);
        EXPECT_EQ(have.completeRows, wantRows) << available;
        EXPECT_EQ(have.rowBytes, wantBytes) << available;
    }
}

TEST(MeasureRows, StopsAtTheLastRowAndIgnoresWhatFollows) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint32_t completeRows;
        size_t rowBytes;
    };
    const Case cases[] = {
        {"height 0", TitleStream().Planes(1).Size(8, 0).Raw({1, 2, 3}).Bytes(), 0, 0},
        {"trailing bytes", TitleStream().Planes(1).Size(8, 1).Literal({"1"}).Raw({9, 9}).Bytes(), 1,
         2},
        {"width 0 block row with a literal op",
         TitleStream().Planes(2).Size(0, 1).Raw({0x80, 0x00, 7, 7}).Bytes(), 1, 4},
        {"width 0 repeat row", TitleStream().Planes(2).Size(0, 2).Repeat().Repeat().Bytes(), 2, 2},
        {"no rows at all", TitleStream().Planes(1).Size(8, 3).Bytes(), 0, 0},
    };
    for (const Case& c : cases) {
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(c.stream.data(), c.stream.size(), &header), ResultSuccess)
            << c.name;
        const RowExtent have = MeasureRows(header, c.stream.data(), c.stream.size());
        EXPECT_EQ(have.completeRows, c.completeRows) << c.name;
        EXPECT_EQ(have.rowBytes, c.rowBytes) << c.name;
    }
}

}  // namespace
}  // namespace vurovi
