// vkt encode: PNGs of every kind become title images that vkt convert turns back into the
// same pixels and colours; everything else is refused with a message that says why.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/title_encoder.h"
#include "tests/support/decode.h"
#include "tests/support/worked_example.h"
#include "tests/tools/vkt_run.h"

namespace vurovi::testing {
namespace {

using Rgb = std::array<uint8_t, 3>;
using Samples = std::vector<uint16_t>;

// Each component is 0 or 248, the largest level the format stores (multiples of 8), so none of
// these colours is rounded.
const Rgb K = {0, 0, 0};
const Rgb W = {248, 248, 248};
const Rgb R = {248, 0, 0};
const Rgb G = {0, 248, 0};
const Rgb B = {0, 0, 248};
const Rgb Y = {248, 248, 0};
const Rgb C = {0, 248, 248};
const Rgb M = {248, 0, 248};

// One colour's samples, one per component, in the form TestPng takes them.
Samples S(const Rgb& rgb) {
    return {rgb[0], rgb[1], rgb[2]};
}

// Adds an alpha sample, for the PNG colour types that carry one (4 and 6).
Samples WithAlpha(const Rgb& rgb, uint16_t alpha) {
    return {rgb[0], rgb[1], rgb[2], alpha};
}

// The same colour at 16 bits per sample: v * 257 scales back to v exactly.
Samples Wide(const Rgb& rgb) {
    // For example 248 * 257 = 63736, which is 0xF8F8 and fits in 16 bits.
    return {static_cast<uint16_t>(rgb[0] * 257), static_cast<uint16_t>(rgb[1] * 257),
            static_cast<uint16_t>(rgb[2] * 257)};
}

// `count` colours whose components are multiples of 8, so none is rounded; the first 32 are
// distinct, then they repeat.
std::vector<Rgb> Distinct(int count) {
    // i = 1 gives (8, 240, 24) and i = 31 gives (248, 0, 232), while i = 32 wraps to (0, 248, 0),
    // the same as i = 0. The first component alone keeps the first 32 apart.
    std::vector<Rgb> colors;
    for (int i = 0; i < count; ++i) {
        colors.push_back({static_cast<uint8_t>(i * 8 % 256),
                          static_cast<uint8_t>(248 - i * 8 % 256),
                          static_cast<uint8_t>(i * 24 % 256)});
    }
    return colors;
}

std::vector<Samples> AsSamples(const std::vector<Rgb>& colors) {
    std::vector<Samples> samples;
    for (const Rgb& rgb : colors) samples.push_back(S(rgb));
    return samples;
}

// `count` must not exceed colors.size().
std::vector<Rgb> First(const std::vector<Rgb>& colors, size_t count) {
    return std::vector<Rgb>(colors.begin(), colors.begin() + count);
}

// A palette of 2^planes entries: `colors`, then black.
std::vector<Rgb> Padded(std::vector<Rgb> colors, size_t entries) {
    // Keeps the given colours and adds black entries up to `entries`.
    colors.resize(entries, K);
    return colors;
}

std::vector<std::string> InterlacedRows() {
    std::vector<std::string> rows;
    for (int y = 0; y < 9; ++y) {
        std::string row;
        // 11 x 9 pixels with digit (x * y) % 4; for example x = 3, y = 3 gives 1.
        for (int x = 0; x < 11; ++x) row += static_cast<char>('0' + x * y % 4);
        rows.push_back(row);
    }
    return rows;
}

// Writes `png` to made.png and returns its bytes; each call overwrites the same file.
std::vector<uint8_t> PngBytes(const ScratchDir& dir, const TestPng& png) {
    WriteTestPng(dir / "made.png", png);
    return ReadFile(dir / "made.png");
}

const std::vector<Rgb> kEight = {K, R, G, B, Y, C, M, W};
const std::vector<Rgb> kSixteen = Distinct(16);
// 256 entries that repeat every 32, so for example entries 20 and 52 hold the same colour.
const std::vector<Rgb> kMany = Distinct(256);

// Each test gets its own scratch directory, used as the working directory of every run.
class EncodeTest : public ::testing::Test {
  protected:
    ScratchDir dir_;
};

// Each case is encoded with its options and converted straight back. The PNG that convert writes
// must show the wanted rows and a palette of 2^planes entries, with the unused ones black.
TEST_F(EncodeTest, ConvertGivesBackThePixelsAndColours) {
    struct Case {
        const char* name;
        TestPng png;
        std::vector<std::string> options;
        std::vector<std::string> wantRows;
        std::vector<Rgb> wantPalette;  // 2^planes entries, as vkt convert writes them
        std::string err;
    };
    // 17 x 4 pixels over all 16 digits, the middle rows equal.
    const std::vector<std::string> ramp = {"0123456789abcdef0", "fedcba98765432100",
                                           "fedcba98765432100", "00000000000000000"};
    // With an index above 15 in use, colours are renumbered in order of appearance. In "index 20
    // in use", 0 and 'k' (20) become 0 and 1, and the palette becomes {kMany[0], kMany[20]}.
    const std::string renumbered =
        "in.png: warning: palette indexes above 15 in use; colours renumbered as in an RGB "
        "picture\n";
    // TestPng fields in order: PNG colour type (0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6
    // RGBA), bit depth, the colours, rows of indexes into them, and optionally transparency and
    // interlacing. Trace for "whole row first": W fills row 1, so it becomes 0. B, R, G and K then
    // follow in order of appearance as 1 to 4, so "3120" reads "1234" and "0123" reads "4231". The
    // five colours need 3 planes, hence 8 entries.
    const Case cases[] = {
        {"indexed, 4-bit, 16 colours", {3, 4, AsSamples(kSixteen), ramp}, {}, ramp, kSixteen, ""},
        {"indexed, 8-bit, 8 colours",
         {3, 8, AsSamples(kEight), {"01234567", "76543210", "76543210"}},
         {},
         {"01234567", "76543210", "76543210"},
         kEight,
         ""},
        {"indexed, 1-bit",
         {3, 1, {S(K), S(W)}, {"0110", "1001"}},
         {},
         {"0110", "1001"},
         {K, W},
         ""},
        {"indexed, 2-bit",
         {3, 2, {S(K), S(R), S(G), S(B)}, {"0123", "3210", "0123"}},
         {},
         {"0123", "3210", "0123"},
         {K, R, G, B},
         ""},
        {"indexed, 256 palette entries, indexes 0 to 4",
         {3, 8, AsSamples(kMany), {"01234", "43210"}},
         {},
         {"01234", "43210"},
         First(kMany, 8),
         ""},
        {"indexed, index 20 in use",
         {3, 8, AsSamples(kMany), {"0k0k", "kk00"}},
         {},
         {"0101", "1100"},
         {kMany[0], kMany[20]},
         renumbered},
        {"indexed, a transparent entry no pixel uses",
         {3, 8, {S(K), S(W), S(R)}, {"01"}, {255, 255, 0}},
         {},
         {"01"},
         {K, W},
         ""},
        {"indexed, --planes 4 for 2 colours",
         {3, 1, {S(K), S(W)}, {"01"}},
         {"--planes", "4"},
         {"01"},
         Padded({K, W}, 16),
         ""},
        {"RGB, numbered in order of appearance",
         {2, 8, {S(K), S(R), S(G), S(B)}, {"3120", "0123"}},
         {},
         {"0123", "3120"},
         {B, R, G, K},
         ""},
        // A row of colour 0 is the cheapest there is, so the colour filling one is colour 0,
        // the others in order of appearance behind it.
        {"RGB, the colour of a whole row first",
         {2, 8, {S(K), S(R), S(G), S(B), S(W)}, {"3120", "4444", "0123"}},
         {},
         {"1234", "0000", "4231"},
         Padded({W, B, R, G, K}, 8),
         ""},
        {"RGB, 16 colours",
         {2, 8, AsSamples(kSixteen), {"0123456789abcdef", "fedcba9876543210"}},
         {},
         {"0123456789abcdef", "fedcba9876543210"},
         kSixteen,
         ""},
        {"RGB, 16-bit",
         {2, 16, {Wide(R), Wide(G), Wide(B)}, {"012", "210"}},
         {},
         {"012", "210"},
         {R, G, B, K},
         ""},
        {"RGB, interlaced",
         {2, 8, {S(K), S(R), S(G), S(B)}, InterlacedRows(), {}, true},
         {},
         InterlacedRows(),
         {K, R, G, B},
         ""},
        {"RGBA, opaque",
         {6, 8, {WithAlpha(R, 255), WithAlpha(G, 255)}, {"01", "10"}},
         {},
         {"01", "10"},
         {R, G},
         ""},
        {"grey, 8-bit",
         {0, 8, {{0}, {64}, {128}, {248}}, {"0123", "3210"}},
         {},
         {"0123", "3210"},
         {K, {64, 64, 64}, {128, 128, 128}, W},
         ""},
        {"grey, 16-bit", {0, 16, {{0x4040}, {0xF8F8}}, {"01"}}, {}, {"01"}, {{64, 64, 64}, W}, ""},
        {"grey and alpha, opaque", {4, 8, {{248, 255}, {0, 255}}, {"01"}}, {}, {"01"}, {W, K}, ""},
        {"grey, 4-bit: white rounds to 248",
         {0, 4, {{0}, {15}}, {"0110"}},
         {},
         {"0110"},
         {K, W},
         "in.png: warning: 1 of 2 colours rounded to the nearest the format stores (multiples of "
         "8 up to 248 per component)\n"},
        {"RGB, colours off the 5-bit levels",
         {2, 8, {{255, 255, 255}, {0, 0, 0}, {100, 0, 3}}, {"012"}},
         {},
         {"012"},
         {W, K, {104, 0, 0}, K},
         "in.png: warning: 2 of 3 colours rounded to the nearest the format stores (multiples of "
         "8 up to 248 per component)\n"},
    };
    // Rounding shows in the palette convert gives back. (100, 0, 3) returns as (104, 0, 0) and 255
    // as 248, and a 4-bit grey of 15, which scales to 255, also returns as 248. Encode writes
    // nothing to standard output.
    for (const Case& c : cases) {
        WriteTestPng(dir_ / "in.png", c.png);
        std::vector<std::string> args = {"encode", "in.png", "out.vkt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult encoded = RunVkt(args, dir_.path());
        EXPECT_EQ(encoded.exitCode, 0) << c.name;
        EXPECT_EQ(encoded.err, c.err) << c.name;
        EXPECT_EQ(encoded.out, "") << c.name;
        const RunResult converted = RunVkt({"convert", "out.vkt"}, dir_.path());
        ASSERT_EQ(converted.exitCode, 0) << c.name << "\n" << converted.err;
        const PngContents back = ReadPng(dir_ / "out.png");
        ASSERT_EQ(back.error, "") << c.name;
        EXPECT_EQ(back.rows, c.wantRows) << c.name;
        EXPECT_EQ(back.palette, c.wantPalette) << c.name;
    }
}

// The file holds the comment with its CR LF, and is exactly what the encoder writes.
TEST_F(EncodeTest, WritesTheEncodersStreamWithTheComment) {
    const std::vector<std::string> rows = {"0123", "3210", "3210", "0000"};
    // An indexed 4-bit PNG whose fourth colour (96, 100, 255) is off the stored levels.
    WriteTestPng(dir_ / "in.png", {3, 4, {S(K), S(R), S(G), {96, 100, 255}}, rows});
    const std::string comment = "Title \"one\" \x82\xA0";  // bytes as given, Shift JIS included
    const RunResult run =
        RunVkt({"encode", "--comment", comment, "in.png", "out.vkt"}, dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> file = ReadFile(dir_ / "out.vkt");

    // The comment lands at byte 4, followed by CR LF and the byte 0x1A that ends it.
    const std::string written = comment + "\r\n\x1A";
    ASSERT_GT(file.size(), 4 + written.size());
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 4 + written.size()), written);

    // Rebuilds the picture as one index byte per pixel, row by row.
    std::vector<uint8_t> indexes;
    for (const std::string& row : rows) {
        for (char digit : row) indexes.push_back(static_cast<uint8_t>(DigitValue(digit)));
    }
    const std::string text = comment + "\r\n";
    // The palette goes through ColorWordFromRgb, the unrounded (96, 100, 255) included, so the
    // expected stream rounds the way the encoder library does.
    const uint16_t palette[] = {ColorWordFromRgb(0, 0, 0), ColorWordFromRgb(248, 0, 0),
                                ColorWordFromRgb(0, 248, 0), ColorWordFromRgb(96, 100, 255)};
    // The tool's file must equal the encoder's output for this picture, palette and comment text
    // (CR LF included) on the default content.
    TitleImageContent content = DefaultTitleImageContent();
    content.picture = IndexedPicture{indexes.data(), 4, 4, 4};
    content.palette = palette;
    content.paletteLength = 4;
    content.comment = reinterpret_cast<const uint8_t*>(text.data());
    content.commentLength = text.size();
    std::vector<uint8_t> want;
    ASSERT_EQ(EncodeTitleImage(content, &want), EncodeSuccess);
    EXPECT_EQ(file, want);

    // "-" as the output sends the same stream to standard output.
    const RunResult piped = RunVkt({"encode", "--comment", comment, "in.png", "-"}, dir_.path());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(std::vector<uint8_t>(piped.out.begin(), piped.out.end()), want);

    const RunResult info = RunVkt({"info", "out.vkt"}, dir_.path());
    // Not UTF-8, so read as CP932: 0x82A0 is HIRAGANA LETTER A.
    EXPECT_NE(info.out.find("  comment:  \"Title \\\"one\\\" \xE3\x81\x82\" (cp932)\n"),
              std::string::npos)
        << info.out;
}

// The picture docs/ shows is the decoded demo sample, and encodes back to it byte for byte,
// comment included, which the PNG carries.
TEST_F(EncodeTest, TheDocsPictureIsTheDemoSample) {
    // VUROVI_SOURCE_DIR names the source tree, which holds both the sample and the docs picture.
    const std::string source = VUROVI_SOURCE_DIR;
    const RunResult converted =
        RunVkt({"convert", source + "/samples/demo.vkt", "-o", "demo.png"}, dir_.path());
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(ReadFile(dir_ / "demo.png"), ReadFile(source + "/docs/images/demo.png"))
        << "docs/images/demo.png is not samples/demo.vkt decoded";
    const RunResult encoded =
        RunVkt({"encode", source + "/docs/images/demo.png", "demo.vkt"}, dir_.path());
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    // The demo leaves one index unused, which --renumber would pack; no warning.
    EXPECT_EQ(encoded.err.find("warning"), std::string::npos) << encoded.err;
    // Encoding the docs PNG gives back the sample byte for byte, comment included.
    EXPECT_EQ(ReadFile(dir_ / "demo.vkt"), ReadFile(source + "/samples/demo.vkt"));
}

// A small PNG whose header claims `width` x `height`: its data is that of a 1 x 1 picture.
std::vector<uint8_t> ClaimingPng(const ScratchDir& dir, uint32_t width, uint32_t height) {
    // A one-pixel indexed PNG whose header width and height are then overwritten.
    std::vector<uint8_t> bytes = PngBytes(dir, {3, 8, {S(K)}, {"0"}});
    // The IHDR chunk's data starts at 16: width and height big-endian, then its CRC at 29,
    // over the chunk type and data (bytes 12 to 28).
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        bytes[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // CRC-32 as PNG uses it: reflected polynomial 0xEDB88320, all-ones start and final XOR, one
    // bit at a time. 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is
    // XORed in only then.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 12; at < 29; ++at) {
        crc ^= bytes[at];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFF;
    // Stored big-endian over the old CRC, so the altered header still checks and the refusal comes
    // from the claim itself.
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

TEST_F(EncodeTest, PicturesItRefuses) {
    // An interlaced RGB PNG missing its last 20 bytes.
    std::vector<uint8_t> cut = PngBytes(dir_, {2, 8, {S(K), S(R), S(G), S(B)}, InterlacedRows()});
    cut.resize(cut.size() - 20);  // into the pixel data
    std::vector<uint8_t> badCrc = PngBytes(dir_, {3, 1, {S(K), S(W)}, {"01"}});
    // Byte 30 lies in the IHDR CRC (bytes 29 to 32), so flipping a bit breaks the check without
    // changing the header's fields.
    badCrc[30] ^= 0x01;  // the CRC of IHDR
    const std::string kTitleImage = kWorkedExample;
    const std::string transparency =
        "; a title image has no transparency, flatten the picture first\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
        std::string err;
    };
    // 'm' is index 22, so 23 colours. In RGBA "0101" the transparent green sits at (1, 0) and (3,
    // 0): 2 pixels, the first at 1, 0. 4097 x 4096 = 16781312, exactly the --max-pixels given, so
    // the claim passes and the short data is found. 65535 x 65535 exceeds the default 16777216,
    // and 20 x 10 = 200 exceeds 199.
    const Case cases[] = {
        {"23 colours",
         PngBytes(dir_, {2, 8, AsSamples(Distinct(23)), {"0123456789abcdefghijklm"}}),
         {},
         "in.png: 23 colours; a title image holds at most 16\n"},
        {"17 colours",
         PngBytes(dir_,
                  {2, 8, AsSamples(Distinct(17)), {"0123456789abcdefg", "00000000000000000"}}),
         {},
         "in.png: 17 colours; a title image holds at most 16\n"},
        {"indexed, 20 colours in use",
         PngBytes(dir_, {3, 8, AsSamples(kMany), {"0123456789abcdefghij"}}),
         {},
         "in.png: 20 colours; a title image holds at most 16\n"},
        {"RGBA, transparent pixels",
         PngBytes(dir_, {6, 8, {WithAlpha(R, 255), WithAlpha(G, 0)}, {"0101", "0000"}}),
         {},
         "in.png: 2 pixels are not fully opaque (the first at 1, 0)" + transparency},
        {"grey and alpha, half transparent",
         PngBytes(dir_, {4, 8, {{0, 255}, {0, 128}}, {"000", "001"}}),
         {},
         "in.png: 1 pixel is not fully opaque (the first at 2, 1)" + transparency},
        {"indexed, a transparent entry in use",
         PngBytes(dir_, {3, 8, {S(K), S(W)}, {"00", "01"}, {255, 0}}),
         {},
         "in.png: 1 pixel is not fully opaque (the first at 1, 1)" + transparency},
        {"RGB, a transparent colour key",
         PngBytes(dir_, {2, 8, {S(R), S(B)}, {"01"}, {0, 0, 248}}),
         {},
         "in.png: 1 pixel is not fully opaque (the first at 1, 0)" + transparency},
        {"--planes 1, index 3 in use",
         PngBytes(dir_, {3, 2, {S(K), S(R), S(G), S(B)}, {"0123"}}),
         {"--planes", "1"},
         "in.png: the picture uses index 3, more than --planes 1 holds (0 to 1)\n"},
        {"--planes 0, index 1 in use",
         PngBytes(dir_, {2, 8, {S(R), S(G)}, {"01"}}),
         {"--planes=0"},
         "in.png: the picture uses index 1, more than --planes 0 holds (only 0)\n"},
        {"indexed, an index past the palette",
         PngBytes(dir_, {3, 2, {S(K), S(W)}, {"0100", "0003"}}),
         {},
         "in.png: damaged PNG (index 3 at pixel 3, 1, past the palette of 2 entries)\n"},
        {"not a PNG", {'h', 'e', 'l', 'l', 'o', '\n'}, {}, "in.png: not a PNG file\n"},
        {"a title image", FromHex(kTitleImage), {}, "in.png: not a PNG file\n"},
        {"empty", {}, {}, "in.png: empty file\n"},
        {"cut short", cut, {}, "in.png: damaged PNG (the file ends early)\n"},
        {"bad CRC", badCrc, {}, "in.png: damaged PNG (IHDR: CRC error)\n"},
        // A PNG is held whole to be encoded, so a header's claim is checked before anything
        // is allocated for it; past the limit the data is read, and found short.
        {"a claim of 65535 x 65535",
         ClaimingPng(dir_, 65535, 65535),
         {},
         "in.png: 65535 x 65535 pixels, more than the limit of 16777216 held whole "
         "(--max-pixels N or VUROVI_MAX_PIXELS=N raises it, 0 lifts it)\n"},
        {"a claim of 4097 x 4096",
         ClaimingPng(dir_, 4097, 4096),
         {"--max-pixels", "16781312"},
         "in.png: damaged PNG (Not enough image data)\n"},
        {"a claim past --max-pixels",
         ClaimingPng(dir_, 20, 10),
         {"--max-pixels=199"},
         "in.png: 20 x 10 pixels, more than the limit of 199 held whole "
         "(--max-pixels N or VUROVI_MAX_PIXELS=N raises it, 0 lifts it)\n"},
    };
    // Every refusal exits with 1 and leaves no output file.
    for (const Case& c : cases) {
        WriteFile(dir_ / "in.png", c.bytes);
        std::vector<std::string> args = {"encode", "in.png", "out.vkt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = RunVkt(args, dir_.path());
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_FALSE(FileExists(dir_ / "out.vkt")) << c.name;
    }
}

TEST_F(EncodeTest, SidesUpTo65535) {
    // 65535 columns, the widest side allowed; the second row's last pixel is set, so the final
    // column must survive the round trip.
    const std::string wide(65535, '0');
    std::string pattern = wide;
    pattern[65534] = '1';
    WriteTestPng(dir_ / "wide.png", {3, 1, {S(K), S(W)}, {wide, pattern}});
    const RunResult run = RunVkt({"encode", "wide.png", "wide.vkt"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(RunVkt({"convert", "-o", "back.png", "wide.vkt"}, dir_.path()).exitCode, 0);
    EXPECT_EQ(ReadPng(dir_ / "back.png").rows, (std::vector<std::string>{wide, pattern}));

    // One pixel past 65535 on either side is refused before encoding.
    const struct {
        std::vector<std::string> rows;
        const char* err;
    } tooLarge[] = {
        {{wide + "0"}, "in.png: 65536 x 1 pixels; a title image is at most 65535 x 65535\n"},
        {std::vector<std::string>(65536, "0"),
         "in.png: 1 x 65536 pixels; a title image is at most 65535 x 65535\n"},
    };
    for (const auto& c : tooLarge) {
        WriteTestPng(dir_ / "in.png", {3, 1, {S(K), S(W)}, c.rows});
        const RunResult refused = RunVkt({"encode", "in.png", "out.vkt"}, dir_.path());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, c.err);
        EXPECT_FALSE(FileExists(dir_ / "out.vkt"));
    }
}

TEST_F(EncodeTest, FilesItCannotReadOrWrite) {
    WriteTestPng(dir_ / "in.png", {3, 1, {S(K), S(W)}, {"01"}});
    // A directory named like a PNG, and a link to /dev/zero, a device with no end.
    std::filesystem::create_directory(dir_ / "folder.png");
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.png");
    const std::vector<uint8_t> original = ReadFile(dir_ / "in.png");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // "./in.vkt" names the input by another spelling, yet must be recognised as the same file.
    const Case cases[] = {
        {{"encode", "missing.png", "out.vkt"},
         "missing.png: cannot open (No such file or directory)\n"},
        {{"encode", "folder.png", "out.vkt"}, "folder.png: is a directory\n"},
        // A device is read only as far as its first bytes show it holds no PNG.
        {{"encode", "zero.png", "out.vkt"}, "zero.png: not a PNG file\n"},
        {{"encode", "in.png", "no/such/dir/out.vkt"},
         "in.png: cannot write no/such/dir/out.vkt (No such file or directory)\n"},
        {{"encode", "in.vkt", "./in.vkt"},
         "in.vkt: not encoded: the output ./in.vkt is the input itself\n"},
    };
    // in.vkt holds PNG bytes and is written before the loop, so the same-file case has a real
    // input to guard.
    WriteFile(dir_ / "in.vkt", original);  // a PNG by a wrong name
    for (const Case& c : cases) {
        const RunResult run = RunVkt(c.args, dir_.path());
        // Labelled by the input file argument.
        EXPECT_EQ(run.exitCode, 1) << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[1];
    }
    // The refused same-file case must have left the input intact.
    EXPECT_EQ(ReadFile(dir_ / "in.vkt"), original) << "the input was overwritten";
    EXPECT_FALSE(FileExists(dir_ / "out.vkt"));
}

TEST_F(EncodeTest, UsageErrorsExitWithTwo) {
    WriteTestPng(dir_ / "in.png", {3, 1, {S(K), S(W)}, {"01"}});
    struct Case {
        std::vector<std::string> args;
        const char* firstLine;
    };
    // 0x1A is refused since it ends the comment in the file. An option given last with no value is
    // refused too.
    const Case cases[] = {
        {{"encode"}, "vkt encode: expects two files, IN.png and OUT.vkt (0 given)"},
        {{"encode", "in.png"}, "vkt encode: expects two files, IN.png and OUT.vkt (1 given)"},
        {{"encode", "in.png", "out.vkt", "more.vkt"},
         "vkt encode: expects two files, IN.png and OUT.vkt (3 given)"},
        {{"encode", "--planes", "5", "in.png", "out.vkt"},
         "vkt encode: --planes needs a number from 0 to 4, not '5'"},
        {{"encode", "--planes=two", "in.png", "out.vkt"},
         "vkt encode: --planes needs a number from 0 to 4, not 'two'"},
        {{"encode", "--comment", "a\x1A", "in.png", "out.vkt"},
         "vkt encode: the comment cannot hold the byte 0x1A (it ends the comment in the file)"},
        {{"encode", "in.png", "out.vkt", "--comment"},
         "vkt encode: option --comment needs a value"},
        {{"encode", "-x", "in.png", "out.vkt"}, "vkt encode: unknown option -x"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunVkt(c.args, dir_.path());
        EXPECT_EQ(run.exitCode, 2) << c.firstLine;
        // Only the first line of standard error is compared; the rest must mention vkt encode
        // --help.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
        EXPECT_NE(run.err.find("vkt encode --help"), std::string::npos) << c.firstLine;
        EXPECT_EQ(run.out, "") << c.firstLine;
    }
    // No usage error may create the output file.
    EXPECT_FALSE(FileExists(dir_ / "out.vkt"));
}

}  // namespace
}  // namespace vurovi::testing
