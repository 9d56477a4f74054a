// Writes the fuzzers' seed corpus (fuzz/corpus) from the hostile-test pictures and a few
// streams that reach the edges: empty pictures, a comment past the 2048-byte header window,
// a cut header, the largest size. Run by hand after changing the pictures:
//   build/native/tests/hostile/make_fuzz_corpus fuzz/corpus
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "codec/title_encoder.h"
#include "tests/encoder/pictures.h"
#include "tests/hostile/hostile_pictures.h"
#include "tests/support/title_stream.h"

using namespace vurovi::testing;

// Writes each seed as FOLDER/name.vkt, replacing any file of that name. It exits with 2 on wrong
// usage, 1 when a file cannot be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<NamedStream> seeds = SweepPictures();
    // These edge streams cover no rows at all, a repeat row of zero width, zero planes at the
    // largest size, and rows 65535 pixels wide.
    seeds.push_back({"empty_picture", TitleStream().Planes(1).Size(0, 0).Bytes()});
    seeds.push_back({"zero_width", TitleStream().Planes(2).Size(0, 3).Repeat().Bytes()});
    seeds.push_back({"largest_size", TitleStream().Planes(0).Size(65535, 65535).Bytes()});
    seeds.push_back(
        {"wide_block_row",
         TitleStream().Planes(1).Size(65535, 2).Literal({"ff"}).Block("1230", {"0f"}).Bytes()});
    // The comment is 2040 bytes plus "\r\n", 2042 in all. It is followed by a 9 x 2 picture: one
    // literal row of 8 + 1 pixels, then a repeat row.
    seeds.push_back({"comment_past_window", TitleStream()
                                                .Comment(std::string(2040, 'c') + "\r\n")
                                                .Planes(1)
                                                .Size(9, 2)
                                                .Literal({"10101010", "1"})
                                                .Repeat()
                                                .Bytes()});
    {
        // Noise: literal rows only, 48 x 16 in 16 colours.
        std::mt19937 random(7);
        const Picture noise = RandomPicture(48, 16, 16, &random);
        // All 16 palette entries are equal, so only the pixels vary. The encoder's result is not
        // checked, and its bytes are written as they come.
        std::vector<uint16_t> palette(16, 0xFFFE);
        vurovi::TitleImageContent content = vurovi::DefaultTitleImageContent();
        content.picture = noise.View();
        content.palette = palette.data();
        content.paletteLength = palette.size();
        std::vector<uint8_t> bytes;
        vurovi::EncodeTitleImage(content, &bytes);
        seeds.push_back({"encoded_noise", bytes});
    }
    // There are two truncations. One keeps only the worked example's first 11 bytes. The other
    // drops the last 20 bytes of the every-row-kind stream, so its final rows are incomplete.
    std::vector<uint8_t> cut = WorkedExampleStream();
    cut.resize(11);
    seeds.push_back({"cut_header", cut});
    std::vector<uint8_t> rowsCut = EveryRowKindStream();
    rowsCut.resize(rowsCut.size() - 20);
    seeds.push_back({"rows_cut", rowsCut});

    // Seed names must differ, because a later seed with the same name replaces the earlier file. A
    // failed write stops the loop, and the files already written stay.
    for (const NamedStream& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".vkt";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seed.bytes.data()),
                   static_cast<std::streamsize>(seed.bytes.size()));
        // The stream's state after the write covers both a failed open and a failed write.
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), seed.bytes.size());
    }
    return 0;
}
