/*
 * Builds the small title streams shared by the hostile-input tests and the fuzz corpus. The worked
 * example comes from hex. The every-row-kind stream is written row by row through TitleStream. The
 * rest come from the real encoder, one per plane count, drawn from one seeded generator so every
 * run gives the same bytes. SweepPictures gathers them in that order under their names.
 */
#include "tests/hostile/hostile_pictures.h"

#include <random>

#include "codec/title_encoder.h"
#include "tests/encoder/pictures.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"

namespace vurovi::testing {

std::vector<uint8_t> WorkedExampleStream() {
    return FromHex(kWorkedExample);
}

std::vector<uint8_t> EveryRowKindStream() {
    // Each pixel digit is (3x + 5y) mod 16, so neighbouring pixels and rows differ. For example, x
    // = 1, y = 0 gives '3', and x = 0, y = 2 gives 'a'.
    auto pixels = [](int x0, int n, int y) {
        std::string group;
        for (int x = x0; x < x0 + n; ++x) group += "0123456789abcdef"[(3 * x + 5 * y) % 16];
        return group;
    };
    TitleStream stream;
    stream.Comment("every row kind\r\n").Planes(4).Size(37, 9).Words(0x1234, 0xFFFF);
    // Five groups of 8, 8, 8, 8 and 5 pixels cover the width of 37. The other rows pass groups
    // starting at x = 0, 24 or 32 by the same rule.
    stream.Literal(
        {pixels(0, 8, 0), pixels(8, 8, 0), pixels(16, 8, 0), pixels(24, 8, 0), pixels(32, 5, 0)});
    stream.Repeat(0xC0);
    stream.Block("01230", {pixels(0, 8, 2), pixels(32, 5, 2)}, 0x80);
    stream.Block("32100", {pixels(24, 8, 3), pixels(32, 5, 3)}, 0xBF);
    stream.Repeat(0xFF);
    stream.Literal(
        {pixels(0, 8, 5), pixels(8, 8, 5), pixels(16, 8, 5), pixels(24, 8, 5), pixels(32, 5, 5)},
        0x7F);
    stream.Block("11111", {}, 0x80);
    stream.Block("33333", {}, 0x80);
    stream.Block("02220", {pixels(0, 8, 8), pixels(32, 5, 8)}, 0x80);
    return stream.Bytes();
}

std::vector<NamedStream> EncodedPictures() {
    const struct {
        const char* name;
        int width, height, colors;
        std::string comment;
    } kinds[] = {
        {"encoded_0_planes", 5, 2, 1, ""},
        {"encoded_1_plane", 9, 5, 2, "cr\r"},
        {"encoded_2_planes", 13, 9, 4, "two planes\n"},
        {"encoded_3_planes", 70, 6, 8, ""},
        {"encoded_4_planes", 37, 12, 16, "four planes\r\n"},
    };
    std::vector<NamedStream> streams;
    // One generator serves every kind, and each picture takes its draws after the one before.
    // Changing or adding a kind therefore changes the pixels of all later kinds.
    std::mt19937 random(20240611);
    for (const auto& kind : kinds) {
        const Picture picture = StructuredPicture(kind.width, kind.height, kind.colors, &random);
        std::vector<uint16_t> palette;
        for (int i = 0; i < kind.colors; ++i) palette.push_back(static_cast<uint16_t>(i * 0x1084));
        TitleImageContent content = DefaultTitleImageContent();
        // content holds pointers into picture, palette and kind.comment. All of them stay alive
        // until the encode below returns.
        content.picture = picture.View();
        content.palette = palette.data();
        content.paletteLength = palette.size();
        content.comment = reinterpret_cast<const uint8_t*>(kind.comment.data());
        content.commentLength = kind.comment.size();
        std::vector<uint8_t> bytes;
        // A failed encode stores an empty stream under the name, so the list still has one entry
        // per kind.
        if (EncodeTitleImage(content, &bytes) != EncodeSuccess) bytes.clear();
        streams.push_back({kind.name, bytes});
    }
    return streams;
}

std::vector<NamedStream> SweepPictures() {
    std::vector<NamedStream> pictures = {
        {"worked_example", WorkedExampleStream()},
        {"every_row_kind", EveryRowKindStream()},
    };
    for (NamedStream& encoded : EncodedPictures()) pictures.push_back(std::move(encoded));
    return pictures;
}

}  // namespace vurovi::testing
