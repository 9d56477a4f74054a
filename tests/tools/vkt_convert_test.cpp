// vkt convert: the files it writes hold exactly the bitmap the codec builds for a viewer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/bitmap_builder.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"
#include "tests/tools/vkt_run.h"
#include "tools/vkt/bmp_file.h"
#include "vurovi/vurovi.h"

namespace vurovi::testing {
namespace {

// One stream to convert, with the label the loops print on failure.
struct Sample {
    const char* name;
    std::vector<uint8_t> stream;
};

// Returns the first `length` bytes of `stream`, which is taken by value so the caller's copy is
// untouched. A length past the end would append zero bytes instead, so it is used only to shorten.
std::vector<uint8_t> Cut(std::vector<uint8_t> stream, size_t length) {
    stream.resize(length);
    return stream;
}

// Small pictures covering every plane count, widths off multiples of 8 and 32, every row
// kind and op, a comment, and a stream that ends early.
std::vector<Sample> Samples() {
    // Only the first 25 bytes of the worked example are kept, so the stream stops partway through
    // the picture; the sample's name says after which row.
    std::vector<uint8_t> cut = FromHex(kWorkedExample);
    cut.resize(25);
    return {
        {"worked example", FromHex(kWorkedExample)},
        {"no planes",
         TitleStream().Planes(0).Size(3, 2).Palette({0x07C0}).Literal({"000"}).Repeat().Bytes()},
        {"two planes", TitleStream()
                           .Planes(2)
                           .Size(8, 2)
                           .Palette({0x0000, 0xF800, 0x07C0, 0x003E})
                           .Literal({"01230123"})
                           .Block("1", {})
                           .Bytes()},
        {"three planes, width 33",
         TitleStream()
             .Planes(3)
             .Size(33, 6)
             .Literal({"01234567", "70123456", "67012345", "56701234", "4"})
             .Block("10230", {"77777777", "3"})
             .Repeat()
             .Literal({"11111111", "22222222", "33333333", "44444444", "5"})
             .Block("33333", {})
             .Block("02120", {"65432100", "7"})
             .Bytes()},
        {"four planes, width 13, comment",
         TitleStream()
             .Comment("Title \"one\"\r\n")
             .Planes(4)
             .Size(13, 3)
             .Palette({0x0000, 0x1084, 0x2108, 0x318C, 0x4210, 0x5294, 0x6318, 0x739C, 0x8420,
                       0x94A4, 0xA528, 0xB5AC, 0xC630, 0xD6B4, 0xE738, 0xFFFE})
             .Literal({"01234567", "89abc"})
             .Block("02", {"fedcba98"})
             .Repeat()
             .Bytes()},
        {"cut short after row 3", cut},
    };
}

// Each test gets its own scratch directory, passed as the working directory of every run, so file
// names in the arguments are relative to it.
class ConvertTest : public ::testing::Test {
  protected:
    ScratchDir dir_;
};

// Each sample is converted to a BMP file and must equal, byte for byte, what BmpFileBytes builds
// from the info block and bits the test decoder yields for the same stream. So even the cut sample
// must convert with exit code 0.
TEST_F(ConvertTest, BmpIsTheViewersBitmapByteForByte) {
    for (const Sample& sample : Samples()) {
        WriteFile(dir_ / "in.vkt", sample.stream);
        const RunResult run =
            RunVkt({"convert", "--format", "bmp", "-o", "out.bmp", "in.vkt"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << sample.name << "\n" << run.err;
        const DecodedPicture picture = Decode(sample.stream);
        // Every sample, the cut one included, must decode as a success.
        ASSERT_EQ(picture.result, ResultSuccess) << sample.name;
        // The expected file wraps the decoder's info block and pixel bits with the same BMP writer
        // the tool's output is compared against.
        const std::vector<uint8_t> want = vkt::BmpFileBytes(
            picture.info.data(), picture.info.size(), picture.bits.data(), picture.bits.size());
        EXPECT_EQ(ReadFile(dir_ / "out.bmp"), want) << sample.name;
    }
}

TEST_F(ConvertTest, BmpOfTheWorkedExample) {
    WriteFile(dir_ / "worked.vkt", FromHex(kWorkedExample));
    // With no --format, the .bmp extension of -o picks the format.
    const RunResult run = RunVkt({"convert", "-o", "worked.bmp", "worked.vkt"}, dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> want = FromHex(
        "424D 9E000000 0000 0000 76000000"  // "BM", 158 bytes, the bits at 14 + 104
        "28000000 0A000000 05000000 0100 0400 00000000 00000000 01000000 01000000 10000000"
        "00000000 00000000 F8F8F800");
    // The header bytes given end after the second colour entry. Resizing zero-fills the remaining
    // entries up to offset 14 + 104, where the bits begin.
    want.resize(14 + 104, 0);
    // Five rows of 8 bytes: 10 pixels at 4 bits are 5 bytes, padded to a multiple of 4. The rows
    // run bottom row first, reversing PngOfTheWorkedExample's rows. That gives 14 + 104 + 5 * 8 =
    // 158 bytes in all.
    const std::vector<uint8_t> bits = FromHex(
        "1111000011000000 0000000000000000 0000111111000000 1111000011000000 1111000011000000");
    want.insert(want.end(), bits.begin(), bits.end());
    EXPECT_EQ(ReadFile(dir_ / "worked.bmp"), want);
}

TEST_F(ConvertTest, PngHoldsTheSamePixelsAndColourTable) {
    for (const Sample& sample : Samples()) {
        WriteFile(dir_ / "in.vkt", sample.stream);
        // With no -o or --format the output is a PNG named after the input, in.png.
        const RunResult run = RunVkt({"convert", "in.vkt"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << sample.name << "\n" << run.err;
        const DecodedPicture picture = Decode(sample.stream);
        ASSERT_EQ(picture.result, ResultSuccess) << sample.name;
        const PngContents png = ReadPng(dir_ / "in.png");
        ASSERT_EQ(png.error, "") << sample.name;
        // Bit depth 4 and indexed colour are expected for every sample, whatever its plane count,
        // the zero-plane one included.
        EXPECT_EQ(png.bitDepth, 4) << sample.name;
        EXPECT_EQ(png.colorType, 3) << sample.name;  // indexed colour
        EXPECT_EQ(png.rows, picture.rows) << sample.name;
        // One entry per palette entry of the stream (2^planes), as in the colour table.
        TitleHeader header;
        // The parse result is not checked; header.paletteEntries supplies the expected palette
        // length.
        ParseTitleHeader(sample.stream.data(), sample.stream.size(), &header);
        ASSERT_EQ(png.palette.size(), header.paletteEntries) << sample.name;
        for (size_t i = 0; i < png.palette.size(); ++i) {
            // The info block's colour table follows its header as 4-byte entries stored blue,
            // green, red. Entry i is reversed into the red, green, blue order of a PNG palette
            // entry.
            const uint8_t* quad = &picture.info[kInfoHeaderSize + 4 * i];
            const std::array<uint8_t, 3> want = {quad[2], quad[1], quad[0]};
            EXPECT_EQ(png.palette[i], want) << sample.name << " entry " << i;
        }
        EXPECT_EQ(png.otherChunks, 0) << sample.name;
    }
}

TEST_F(ConvertTest, PngOfTheWorkedExample) {
    WriteFile(dir_ / "worked.vkt", FromHex(kWorkedExample));
    const RunResult run = RunVkt({"convert", "worked.vkt"}, dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A clean conversion writes nothing to standard error.
    EXPECT_EQ(run.err, "");
    const PngContents png = ReadPng(dir_ / "worked.png");
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, 10u);
    EXPECT_EQ(png.height, 5u);
    // Rows top to bottom, one hex digit per pixel: the same pixels as the BMP test, whose bits run
    // in the reverse row order.
    const std::vector<std::string> wantRows = {"1111000011", "1111000011", "0000111111",
                                               "0000000000", "1111000011"};
    EXPECT_EQ(png.rows, wantRows);
    const std::vector<std::array<uint8_t, 3>> wantPalette = {{0, 0, 0}, {0xF8, 0xF8, 0xF8}};
    EXPECT_EQ(png.palette, wantPalette);
}

TEST_F(ConvertTest, OffsetReadsAPictureInsideAFile) {
    // 100 filler bytes put the picture at byte 100, so --offset 100 and its hex form 0x64 both
    // point at it.
    std::vector<uint8_t> file(100, 0x55);
    const std::vector<uint8_t> stream = FromHex(kWorkedExample);
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(0xEE);  // whatever follows the picture is not read
    WriteFile(dir_ / "archive.bin", file);
    WriteFile(dir_ / "worked.vkt", stream);
    // The reference comes from converting the bare stream. The offset runs give no -f, so
    // have.bmp's extension picks BMP.
    ASSERT_EQ(
        RunVkt({"convert", "-f", "bmp", "-o", "want.bmp", "worked.vkt"}, dir_.path()).exitCode, 0);
    for (const char* offset : {"100", "0x64"}) {
        const RunResult run =
            RunVkt({"convert", "--offset", offset, "-o", "have.bmp", "archive.bin"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << offset << "\n" << run.err;
        EXPECT_EQ(ReadFile(dir_ / "have.bmp"), ReadFile(dir_ / "want.bmp")) << offset;
    }
}

TEST_F(ConvertTest, OutputChoices) {
    WriteFile(dir_ / "a.vkt", FromHex(kWorkedExample));
    ASSERT_EQ(RunVkt({"convert", "-f", "bmp", "-o", "ref.bmp", "a.vkt"}, dir_.path()).exitCode, 0);
    ASSERT_EQ(RunVkt({"convert", "-o", "ref.png", "a.vkt"}, dir_.path()).exitCode, 0);
    const std::vector<uint8_t> bmp = ReadFile(dir_ / "ref.bmp");
    const std::vector<uint8_t> png = ReadFile(dir_ / "ref.png");
    // A PNG file begins with one byte and then the letters "PNG"; this confirms that the default
    // output is a PNG.
    ASSERT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

    // 251 + 4 = 255 bytes, the name length the last case relies on.
    const std::string longest = std::string(251, 'n') + ".png";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output;  // "" for standard output
        // Refers to bmp or png above, which outlive the cases.
        const std::vector<uint8_t>& want;
    };
    // Format names and extensions are matched regardless of case ("BMP", "x.BMP"), -d creates
    // missing directories, and "-" writes to standard output. Each case must give the reference
    // file of its format byte for byte.
    const Case cases[] = {
        {"default name", {"convert", "a.vkt"}, "a.png", png},
        {"default name, bmp", {"convert", "--format=BMP", "a.vkt"}, "a.bmp", bmp},
        {"format from -o", {"convert", "-o", "x.BMP", "a.vkt"}, "x.BMP", bmp},
        {"--format for a name without extension",
         {"convert", "-f", "bmp", "-o", "picture", "a.vkt"},
         "picture",
         bmp},
        {"directory made", {"convert", "-d", "out/sub", "a.vkt"}, "out/sub/a.png", png},
        {"standard output", {"convert", "-o", "-", "a.vkt"}, "", png},
        {"standard output, bmp", {"convert", "-o", "-", "-f", "bmp", "a.vkt"}, "", bmp},
        // 255 bytes, the most a name may have: the temporary name is cut short to fit.
        {"longest name", {"convert", "-o", longest, "a.vkt"}, longest.c_str(), png},
    };
    for (const Case& c : cases) {
        const RunResult run = RunVkt(c.args, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        // An empty output name means standard output, which must then hold the bytes. Otherwise
        // the named file must hold them and standard output must stay empty.
        if (*c.output == '\0') {
            EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), c.want) << c.name;
        } else {
            EXPECT_EQ(ReadFile(dir_ / c.output), c.want) << c.name;
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
}

// Every level writes the same pixels; the names are the levels they stand for, and the
// smallest setting gives a smaller file than the fastest on a picture with room to gain.
TEST_F(ConvertTest, CompressionChangesOnlyTheBytes) {
    // Rows of groups picked from a few, in an order that repeats only in part.
    const char* groups[] = {"01234567", "89abcdef", "00000000", "76543210", "0f0f0f0f"};
    // 64 x 200 pixels at 4 planes; each row is 8 groups of 8 digits chosen below.
    TitleStream stream;
    stream.Planes(4).Size(64, 200);
    // A fixed seed and a linear congruential step, wrapping modulo 2^32, so every run builds the
    // same picture. Bits 16 and up of the state pick one of the 5 groups.
    uint32_t pick = 1;
    for (int y = 0; y < 200; ++y) {
        std::vector<std::string> row;
        for (int g = 0; g < 8; ++g) {
            pick = pick * 1103515245u + 12345u;
            row.push_back(groups[(pick >> 16) % 5]);
        }
        stream.Literal(row);
    }
    WriteFile(dir_ / "a.vkt", stream.Bytes());
    // Without --compression: this file is the reference for the default level.
    ASSERT_EQ(RunVkt({"convert", "-o", "plain.png", "a.vkt"}, dir_.path()).exitCode, 0);
    const PngContents plain = ReadPng(dir_ / "plain.png");
    ASSERT_EQ(plain.error, "");
    const struct {
        const char* value;
        const char* sameBytesAs;
    } cases[] = {{"fast", "1"}, {"default", "6"}, {"small", "9"}, {"SMALL", "9"}};
    for (const auto& c : cases) {
        for (const char* value : {c.value, c.sameBytesAs}) {
            const std::string out = std::string(value) + ".png";
            const RunResult run =
                RunVkt({"convert", "--compression", value, "-o", out, "a.vkt"}, dir_.path());
            ASSERT_EQ(run.exitCode, 0) << value << "\n" << run.err;
            EXPECT_EQ(ReadPng(dir_ / out).rows, plain.rows) << value;
        }
        EXPECT_EQ(ReadFile(dir_ / (std::string(c.value) + ".png")),
                  ReadFile(dir_ / (std::string(c.sameBytesAs) + ".png")))
            << c.value;
    }
    // The default with no option is byte for byte level 6.
    EXPECT_EQ(ReadFile(dir_ / "6.png"), ReadFile(dir_ / "plain.png"));
    // Level 9 must beat level 1 on this partly repeating picture.
    EXPECT_LT(ReadFile(dir_ / "9.png").size(), ReadFile(dir_ / "1.png").size());
}

// A link stays a link with the new picture behind it, and a pipe is written into, not
// replaced by a file.
TEST_F(ConvertTest, WritesThroughLinksAndIntoPipes) {
    WriteFile(dir_ / "a.vkt", FromHex(kWorkedExample));
    ASSERT_EQ(RunVkt({"convert", "-o", "want.png", "a.vkt"}, dir_.path()).exitCode, 0);
    std::filesystem::create_directory(dir_ / "pictures");
    // The link points at pictures/a.png, which is resolved relative to the link and does not exist
    // yet, so the conversion must create it through the link.
    std::filesystem::create_symlink("pictures/a.png", dir_ / "link.png");
    RunResult run = RunVkt({"convert", "-o", "link.png", "a.vkt"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The path is still a symlink, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.png"));
    EXPECT_EQ(ReadFile(dir_ / "pictures/a.png"), ReadFile(dir_ / "want.png"));

    // A named pipe, readable and writable by the user only.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // Opened for reading first, without waiting, so the writer neither blocks nor is refused;
    // the picture is far smaller than the pipe's buffer.
    const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    run = RunVkt({"convert", "-o", "pipe", "a.vkt"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> piped(4096);
    // One read takes everything the tool wrote, up to 4096 bytes.
    const ssize_t got = read(reader, piped.data(), piped.size());
    close(reader);
    // A failed or empty read leaves `piped` empty, which then fails the comparison instead of
    // resizing by -1.
    piped.resize(got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_EQ(piped, ReadFile(dir_ / "want.png"));
    struct stat info;
    // After the run the path must still be a FIFO.
    ASSERT_EQ(stat((dir_ / "pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Tall: 60000 rows of every kind, whose copies reach into earlier bands.
std::vector<uint8_t> TallPicture() {
    TitleStream stream;
    // 4 x 60000 = 240000 pixels, one more than the 239999 limit PixelLimitForABmpToAPipe tests
    // against.
    stream.Planes(2).Size(4, 60000).Palette({0x0000, 0xF800, 0x07C0, 0x003E});
    const char* groups[] = {"0123", "3210", "1111", "2301", "0033"};
    for (int y = 0; y < 60000; ++y) {
        // Rows cycle through seven kinds by y % 7: literal rows at 0, 3 and 6, a repeat at 1, and
        // the Block forms at 2, 4 and 5. The literal's group follows y % 5 and the block's group
        // (y / 7) % 5, so the two patterns shift against each other.
        switch (y % 7) {
            case 1:
                stream.Repeat();
                break;
            case 2:
                stream.Block("3", {});
                break;
            case 4:
                stream.Block("1", {});
                break;
            case 5:
                stream.Block("0", {groups[(y / 7) % 5]});
                break;
            default:
                stream.Literal({groups[y % 5]});
        }
    }
    return stream.Bytes();
}

// A claim far beyond its data: `width` x `height`, one plane, cut inside row 2.
std::vector<uint8_t> CutClaim(int width, int height) {
    std::vector<std::string> first, third;
    // One group per 8 columns, so width 3000 gives 375 entries and width 1 gives one. The choice
    // varies with x, so a row's groups are not all alike.
    for (int x = 0; x < width; x += 8) {
        first.push_back(x % 24 == 0 ? "10110111" : "01");
        third.push_back(x % 16 == 0 ? "11111111" : "0101");
    }
    std::vector<uint8_t> stream = TitleStream()
                                      .Planes(1)
                                      .Size(width, height)
                                      .Palette({0x07C0, 0xFFFE})
                                      .Literal(first)
                                      .Repeat()
                                      .Literal(third)
                                      .Bytes();
    // Drops (third.size() + 1) / 2 bytes from the end so the stream ends within the third literal
    // row: 188 bytes for width 3000, 1 byte for width 1.
    stream.resize(stream.size() - (third.size() + 1) / 2);
    return stream;
}

// What decoding the whole picture at once gives: the BMP file and the PNG's rows.
struct WholeDecode {
    std::vector<uint8_t> bmp;
    std::vector<std::string> rows;
};

// EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failed call lets the caller carry on and fail on the comparison.
WholeDecode DecodeWhole(const std::vector<uint8_t>& stream) {
    vurovi_info info;
    EXPECT_EQ(vurovi_get_info(stream.data(), stream.size(), &info), VUROVI_OK);
    size_t bitsSize = 0, indexSize = 0;
    // Sizes two buffers: DIB4 bits for the BMP, and indexes for the PNG rows.
    vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_DIB4, 0, &bitsSize);
    vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_INDEX8, 0, &indexSize);
    std::vector<uint8_t> bits(bitsSize), indexes(indexSize);
    EXPECT_EQ(vurovi_decode(stream.data(), stream.size(), VUROVI_LAYOUT_DIB4, bits.data(),
                            bits.size(), 0, nullptr, nullptr),
              VUROVI_OK);
    EXPECT_EQ(vurovi_decode(stream.data(), stream.size(), VUROVI_LAYOUT_INDEX8, indexes.data(),
                            indexes.size(), 0, nullptr, nullptr),
              VUROVI_OK);
    const DecodedPicture viewer = Decode(stream);  // the info block a viewer gets
    // The BMP is built from the viewer's info block and the whole DIB4 decode, which is the form
    // the tool's banded output must reproduce.
    WholeDecode whole{
        vkt::BmpFileBytes(viewer.info.data(), viewer.info.size(), bits.data(), bits.size()), {}};
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t y = 0; y < info.height; ++y) {
        std::string row;
        // Indexes are read at y * width + x and turned into one hex digit each, matching the row
        // strings ReadPng gives.
        for (uint32_t x = 0; x < info.width; ++x) row += kDigits[indexes[y * info.width + x]];
        whole.rows.push_back(row);
    }
    return whole;
}

// Rows go out as they are decoded, a band at a time; the files hold what decoding the whole
// picture gives, to a file (a BMP's rows written at their places) and to a pipe (a BMP's
// rows with data held, those past a cut stream written as zeros first).
TEST_F(ConvertTest, RowsStreamedGiveTheWholeDecode) {
    // The tall picture spans many bands. The three cut claims stop early, two inside row 2 and one
    // inside the palette, so most of their rows have no data.
    const Sample samples[] = {
        {"4 x 60000", TallPicture()},
        {"3000 x 2000 cut in row 2", CutClaim(3000, 2000)},
        {"1 x 3 cut in row 2", CutClaim(1, 3)},
        {"300 x 200 cut in the palette", Cut(CutClaim(300, 200), 15)},
    };
    for (const Sample& sample : samples) {
        WriteFile(dir_ / "in.vkt", sample.stream);
        const WholeDecode whole = DecodeWhole(sample.stream);
        RunResult run = RunVkt({"convert", "-f", "bmp", "-o", "out.bmp", "in.vkt"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << sample.name << "\n" << run.err;
        // EXPECT_TRUE on == makes a mismatch report only the sample name, instead of gtest
        // printing byte vectors that run to megabytes for the large claim.
        EXPECT_TRUE(ReadFile(dir_ / "out.bmp") == whole.bmp) << sample.name;
        // The same BMP must come out when standard output is a pipe, where rows cannot be written
        // at their places.
        run = RunVktPiped({"convert", "-f", "bmp", "-o", "-", "in.vkt"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << sample.name << "\n" << run.err;
        EXPECT_TRUE(std::vector<uint8_t>(run.out.begin(), run.out.end()) == whole.bmp)
            << sample.name << ", to a pipe";
        run = RunVkt({"convert", "-o", "out.png", "in.vkt"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << sample.name << "\n" << run.err;
        EXPECT_TRUE(ReadPng(dir_ / "out.png").rows == whole.rows) << sample.name;
    }
}

// A BMP to a pipe holds the rows that have data, up to --max-pixels or VUROVI_MAX_PIXELS;
// a file or a PNG holds none, and rows past a cut stream count for nothing.
TEST_F(ConvertTest, PixelLimitForABmpToAPipe) {
    WriteFile(dir_ / "tall.vkt", TallPicture());
    WriteFile(dir_ / "cut.vkt", CutClaim(3000, 2000));
    // The refusal message quotes the picture's 4 x 60000 and the limit of 239999.
    const std::string over =
        "tall.vkt: not converted: a BMP to a pipe or device goes out bottom row first, so its "
        "4 x 60000 pixels would be held whole, more than the limit of 239999 (--max-pixels N "
        "or VUROVI_MAX_PIXELS=N raises it, 0 lifts it; a file needs none)\n";
    struct Case {
        std::vector<std::string> args;
        const char* environment;  // VUROVI_MAX_PIXELS, or null
        int exitCode;
        std::string err;
    };
    // --max-pixels outranks VUROVI_MAX_PIXELS (240000 over 239999, 0 over 1) and 0 lifts the
    // limit. A PNG ignores it. The cut claim counts only its 3 rows of 3000 pixels, exactly 9000.
    // A bad value is a usage error with exit code 2.
    const Case cases[] = {
        {{"-f", "bmp", "--max-pixels", "239999", "tall.vkt"}, nullptr, 1, over},
        {{"-f", "bmp", "tall.vkt"}, "239999", 1, over},
        {{"-f", "bmp", "--max-pixels", "240000", "tall.vkt"}, "239999", 0, ""},
        {{"-f", "bmp", "--max-pixels", "0", "tall.vkt"}, "1", 0, ""},
        {{"--max-pixels", "1", "tall.vkt"}, nullptr, 0, ""},  // a PNG
        {{"-f", "bmp", "--max-pixels", "9000", "cut.vkt"},
         nullptr,
         0,  // 3 rows of data
         "cut.vkt: warning: cut short after row 2 of 2000 — rest left in colour 0 (#F80000)\n"},
        {{"-f", "bmp", "--max-pixels", "many", "tall.vkt"},
         nullptr,
         2,
         "vkt convert: --max-pixels needs a pixel count, not 'many'\n"
         "Try 'vkt convert --help'.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", "-o", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The variable is set in this process for the one run only and removed straight after, so
        // it cannot reach later cases.
        if (c.environment != nullptr) setenv("VUROVI_MAX_PIXELS", c.environment, 1);
        const RunResult run = RunVktPiped(args, dir_.path());
        unsetenv("VUROVI_MAX_PIXELS");
        // Labels the case by the argument before the file name.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[c.args.size() - 2];
        EXPECT_EQ(run.err, c.err);
        // Standard output is empty exactly when the conversion is refused.
        EXPECT_EQ(run.out.empty(), c.exitCode != 0);
    }
    // The same picture converted to a file succeeds even under a limit of 1 pixel.
    const RunResult toFile =
        RunVkt({"convert", "-f", "bmp", "--max-pixels", "1", "tall.vkt"}, dir_.path());
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
}

// 14 bytes can claim 65535 x 65535 pixels, 2 GB as a bitmap: the conversion holds a few rows
// of it, not the picture. Here 65535 x 8000 (262 MB whole) within 160 MB of address space.
TEST_F(ConvertTest, ClaimsFarBeyondTheDataTakeFewRowsOfMemory) {
#ifdef VKT_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    // 65535 x 8000 is claimed, with data only up to row 2.
    WriteFile(dir_ / "huge.vkt", CutClaim(65535, 8000));
    for (const char* format : {"png", "bmp"}) {
        const std::string output = std::string("huge.") + format;
        const RunResult run =
            RunVktPiped({"convert", "-o", output, "huge.vkt"}, dir_.path(), "/dev/null", 160000);
        EXPECT_EQ(run.exitCode, 0) << format << "\n" << run.err;
        EXPECT_EQ(run.err,
                  "huge.vkt: warning: cut short after row 2 of 8000 — rest left in colour 0 "
                  "(#F80000)\n");
        const std::vector<uint8_t> file = ReadFile(dir_ / output);
        // At least 26 bytes, so the IHDR width and height bytes read below exist.
        ASSERT_GT(file.size(), 26u) << format;
        // Only the format name "png" starts with 'p'.
        if (*format == 'p') {
            // IHDR: width and height, big-endian, after the signature and the chunk's head.
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 24),
                      FromHex("0000FFFF 00001F40"));
        } else {
            // A BMP row of 65535 pixels at 4 bits is 32768 bytes (32767.5 rounded up, already a
            // multiple of 4). Times 8000 rows after the 118 header bytes, that is 262144118 bytes:
            // the full file, written without holding the picture.
            EXPECT_EQ(file.size(), 14u + 104u + 32768u * 8000u);
        }
    }
}

TEST_F(ConvertTest, EmptyPictureIsABmpButNotAPng) {
    // Zero width, three rows, each a repeat.
    WriteFile(dir_ / "empty.vkt",
              TitleStream().Planes(1).Size(0, 3).Repeat().Repeat().Repeat().Bytes());
    const RunResult png = RunVkt({"convert", "empty.vkt"}, dir_.path());
    EXPECT_EQ(png.exitCode, 1);
    EXPECT_EQ(png.err, "empty.vkt: a 0 x 3 picture cannot be a PNG (--format bmp can hold it)\n");
    // A refused PNG leaves no file behind.
    EXPECT_FALSE(FileExists(dir_ / "empty.png"));
    const RunResult bmp = RunVkt({"convert", "-f", "bmp", "empty.vkt"}, dir_.path());
    EXPECT_EQ(bmp.exitCode, 0) << bmp.err;
    // The BMP is headers only, 14 + 104 bytes, since zero-width rows hold no bits.
    EXPECT_EQ(ReadFile(dir_ / "empty.bmp").size(), 14u + 104u);
}

}  // namespace
}  // namespace vurovi::testing
