/*
 * Builds the inputs and expected pictures that the viewer plug-in tests compare against: sample
 * paths under VUROVI_SOURCE_DIR, file read and write helpers, a 4-bit BMP reader, reference
 * decodes through libvurovi, a box filter, and streams made on the spot either by hand or by the
 * encoder. HostileInputs gathers the crasher and corpus folders in sorted order, then adds each
 * sample cut at the lengths CutLengths picks, so every run sees the same list. Each builder
 * returns an empty RgbPicture when a header or decode fails, and the test has to notice that.
 * ScratchDir creates its folder on the first call and deletes it at program exit.
 */
#include "tests/viewers/viewer_samples.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vurovi/vurovi.h"

namespace vurovi::testing {
namespace {

// Reads four bytes at `at` as a little-endian value, as BMP headers store them; the caller must
// already know that at + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The two-byte counterpart of Le32, with the same bounds precondition.
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Takes only regular files, names each by its folder and file name, and sorts by path so the order
// does not depend on the file system's listing.
void AddFolder(const std::string& folder, std::vector<HostileInput>& inputs) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        inputs.push_back({path.parent_path().filename().string() + "/" + path.filename().string(),
                          ReadFile(path.string())});
    }
}

// Lengths that end a stream inside each of its parts.
std::vector<size_t> CutLengths(const std::vector<uint8_t>& bytes) {
    vurovi_info info;
    // These first lengths stop in the opening bytes and need no header; the rest are placed around
    // the offsets that vurovi_get_info reports, so a stream with an invalid header gets only these
    // five.
    std::vector<size_t> lengths = {0, 1, 3, 4, 5};
    if (vurovi_get_info(bytes.data(), bytes.size(), &info) == VUROVI_OK) {
        // In the layout ClaimedPicture writes, the 0x1A is followed by the plane byte and four
        // 16-bit words, which puts it 10 bytes before the palette.
        const size_t commentEnd = info.palette_offset - 10;  // the 0x1A
        // Each part is cut just before, at or just after its offset; (pixel_offset + size) / 2
        // ends halfway through the rows, for example 105 for a pixel offset of 55 in a 155-byte
        // stream.
        for (size_t length : {commentEnd, commentEnd + 1, commentEnd + 8, info.palette_offset - 1,
                              info.palette_offset, info.palette_offset + 1, info.pixel_offset,
                              info.pixel_offset + 1, info.pixel_offset + 2,
                              (info.pixel_offset + bytes.size()) / 2, bytes.size() - 1}) {
            lengths.push_back(length);
        }
    }
    // Sorting and then unique drops the repeats that appear when offsets coincide; the remove_if
    // then drops any length at or past the end, so every cut is strictly shorter than the whole
    // stream.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    lengths.erase(std::remove_if(lengths.begin(), lengths.end(),
                                 [&](size_t length) { return length >= bytes.size(); }),
                  lengths.end());
    return lengths;
}

}  // namespace

// Built once on the first call and kept for the life of the program, so the returned reference
// stays valid.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"boing", "A chequered ball, drawn by vurovi"},
        {"demo", "VUROVI - a title image made by vurovi"},
        {"rings", "Moire rings in one plane, drawn by vurovi"},
        {"tiny", "A heart, 16 x 16"},
    };
    return samples;
}

// Joins the VUROVI_SOURCE_DIR macro, samples/, the name and the extension; callers pass the
// extension with its dot, such as ".vkt".
std::string SamplePath(const std::string& name, const char* extension) {
    return std::string(VUROVI_SOURCE_DIR) + "/samples/" + name + extension;
}

// A path that cannot be opened gives an empty vector, because the stream iterator starts at its
// end.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates any existing file; write errors are not reported.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

RgbPicture ReadBmp4(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    RgbPicture picture;
    // The size check covers the 54 bytes of the two headers plus a 16-entry colour table of 4
    // bytes each, and offset 28 holds the bit count, which must be 4. The table itself is located
    // after the info header, whose size is read at offset 14.
    if (file.size() < 54 + 64 || file[0] != 'B' || file[1] != 'M' || Le16(file, 28) != 4) {
        return picture;
    }
    const uint32_t bitsOffset = Le32(file, 10);
    const uint32_t headerSize = Le32(file, 14);
    const uint32_t width = Le32(file, 18);
    const uint32_t height = Le32(file, 22);  // positive: bottom row first
    // Each row holds two pixels a byte and is padded to a multiple of 4 bytes: a width of 5 needs
    // 3 bytes and is padded to 4, while a width of 16 needs exactly 8.
    const size_t stride = ((width + 1) / 2 + 3) / 4 * 4;
    if (bitsOffset + stride * height > file.size()) return picture;
    const size_t table = 14 + headerSize;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t{3} * width * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Output row y comes from file row height - 1 - y, because a positive height stores the
        // bottom row first.
        const uint8_t* row = file.data() + bitsOffset + (height - 1 - y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            // In each pair of pixels, the even one is in the high nibble and the odd one in the
            // low nibble.
            const uint8_t index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            const uint8_t* quad = file.data() + table + 4 * index;  // blue, green, red, 0
            uint8_t* out = picture.rgb.data() + (size_t{y} * width + x) * 3;
            // The entry's first three bytes are written back in reverse to give RGB order.
            out[0] = quad[2];
            out[1] = quad[1];
            out[2] = quad[0];
        }
    }
    return picture;
}

// Gets the size from vurovi_get_info and the RGB8 buffer length from vurovi_decoded_size, then
// decodes into a buffer of exactly that length; if any step fails, the picture stays empty with
// width and height 0.
RgbPicture DecodeRgb(const std::vector<uint8_t>& bytes) {
    RgbPicture picture;
    vurovi_info info;
    size_t size = 0;
    if (vurovi_get_info(bytes.data(), bytes.size(), &info) != VUROVI_OK ||
        vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_RGB8, 0, &size) != VUROVI_OK) {
        return picture;
    }
    std::vector<uint8_t> rgb(size);
    if (vurovi_decode(bytes.data(), bytes.size(), VUROVI_LAYOUT_RGB8, rgb.data(), rgb.size(), 0,
                      nullptr, nullptr) != VUROVI_OK) {
        return picture;
    }
    picture.width = info.width;
    picture.height = info.height;
    picture.rgb = std::move(rgb);
    return picture;
}

// Each output pixel averages the source block that span gives for its row and column, for example
// columns 2 to 5 for position 1 of 2 over 5 source columns. The picture's rgb must hold 3 x width
// x height bytes.
RgbPicture BoxFilter(const RgbPicture& picture, uint32_t width, uint32_t height) {
    // The source span of output position `at` of `count`, over `size` source positions.
    auto span = [](uint32_t at, uint32_t count, uint32_t size, uint32_t* first, uint32_t* end) {
        *first = static_cast<uint32_t>(uint64_t{at} * size / count);
        *end = static_cast<uint32_t>(uint64_t{at + 1} * size / count);
        // When enlarging, a span can come out empty and is widened to one pixel: position 0 of 40
        // over 16 columns gives first 0 and end 16 / 40 = 0, so end becomes 1.
        if (*end <= *first) *end = *first + 1;
    };
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t{3} * width * height);
    for (uint32_t oy = 0; oy < height; ++oy) {
        uint32_t top, bottom;
        span(oy, height, picture.height, &top, &bottom);
        for (uint32_t ox = 0; ox < width; ++ox) {
            uint32_t left, right;
            span(ox, width, picture.width, &left, &right);
            uint64_t sums[3] = {0, 0, 0};
            for (uint32_t y = top; y < bottom; ++y) {
                for (uint32_t x = left; x < right; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sums[c] += picture.rgb[(size_t{y} * picture.width + x) * 3 + c];
                    }
                }
            }
            // Never 0, since every span covers at least one pixel.
            const uint64_t count = uint64_t{bottom - top} * (right - left);
            for (int c = 0; c < 3; ++c) {
                // Adding count before dividing by 2 x count rounds the mean half up: a sum of 3
                // over 2 pixels gives (6 + 2) / 4 = 2.
                out.rgb[(size_t{oy} * width + ox) * 3 + c] =
                    static_cast<uint8_t>((2 * sums[c] + count) / (2 * count));
            }
        }
    }
    return out;
}

// Sizes the work buffer from the source width and the target width with vurovi_scaled_work_size,
// then decodes straight to width x height RGB8; if either call fails, the picture stays empty.
RgbPicture DecodeScaledRgb(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
    RgbPicture picture;
    vurovi_info info;
    size_t workSize = 0;
    if (vurovi_get_info(bytes.data(), bytes.size(), &info) != VUROVI_OK ||
        vurovi_scaled_work_size(info.width, width, &workSize) != VUROVI_OK) {
        return picture;
    }
    std::vector<uint8_t> work(workSize);
    std::vector<uint8_t> rgb(size_t{3} * width * height);
    if (vurovi_decode_scaled(bytes.data(), bytes.size(), VUROVI_LAYOUT_RGB8, width, height,
                             rgb.data(), rgb.size(), 0, work.data(), work.size(), nullptr,
                             nullptr) != VUROVI_OK) {
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb = std::move(rgb);
    return picture;
}

// The bytes are the 41 characters of the string, the 0x1A, the plane byte, six 16-bit words and
// 100 row bytes: 41 + 1 + 1 + 12 + 100 = 155.
std::vector<uint8_t> ClaimedPicture(uint16_t width, uint16_t height) {
    const std::string magicAndComment = "QV27Huge claim: 100 row bytes, 155 in all";
    const uint16_t colour = vurovi_colour_word(kClaimColour[0], kClaimColour[1], kClaimColour[2]);
    std::vector<uint8_t> bytes(magicAndComment.begin(), magicAndComment.end());
    // Writes each word high byte first.
    auto word = [&bytes](uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    };
    bytes.push_back(0x1A);  // the comment's end
    bytes.push_back(1);     // planes
    word(0);                // the two header words
    word(0);
    word(width);
    word(height);
    word(colour);  // the palette
    word(0);
    bytes.insert(bytes.end(), 100, 0xC0);  // repeat rows
    return bytes;
}

// Repeats the colour width x height times, so a picture with a zero side has empty rgb.
RgbPicture Plain(uint32_t width, uint32_t height, const uint8_t (&colour)[3]) {
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        picture.rgb.insert(picture.rgb.end(), std::begin(colour), std::end(colour));
    }
    return picture;
}

// Crashers come first, then the corpus, then each sample in Samples() order cut at each of its
// CutLengths; every cut is a prefix of the sample, named by the sample and the length.
std::vector<HostileInput> HostileInputs() {
    std::vector<HostileInput> inputs;
    AddFolder(std::string(VUROVI_SOURCE_DIR) + "/tests/hostile/crashers", inputs);
    AddFolder(std::string(VUROVI_SOURCE_DIR) + "/fuzz/corpus", inputs);
    for (const Sample& sample : Samples()) {
        const std::vector<uint8_t> whole = ReadFile(SamplePath(sample.name, ".vkt"));
        for (size_t length : CutLengths(whole)) {
            inputs.push_back({sample.name + ".vkt cut to " + std::to_string(length),
                              std::vector<uint8_t>(whole.begin(), whole.begin() + length)});
        }
    }
    return inputs;
}

std::vector<uint8_t> SmallPictureWithComment(const std::string& comment) {
    // One index per byte with a stride of 4: the first row is 0, 1, 1, 0 and the second is 1, 0,
    // 0, 1, over palette words for (0, 0, 0) and (248, 248, 248).
    const uint8_t indexes[] = {0, 1, 1, 0, 1, 0, 0, 1};
    const uint16_t palette[] = {vurovi_colour_word(0, 0, 0), vurovi_colour_word(248, 248, 248)};
    vurovi_encode_input input{};
    input.indexes = indexes;
    input.stride = 4;
    input.width = 4;
    input.height = 2;
    input.palette_words = palette;
    input.palette_length = 2;
    input.comment = reinterpret_cast<const uint8_t*>(comment.data());
    input.comment_length = comment.size();
    input.plane_count = VUROVI_PLANES_AUTO;
    size_t size = 0;
    // This first call, with no buffer, only reports the needed size, so BUFFER_TOO_SMALL is an
    // expected answer here; any other error gives an empty stream.
    const vurovi_error sized = vurovi_encode(&input, nullptr, 0, &size);
    if (sized != VUROVI_OK && sized != VUROVI_ERROR_BUFFER_TOO_SMALL) return {};
    std::vector<uint8_t> stream(size);
    if (vurovi_encode(&input, stream.data(), stream.size(), &size) != VUROVI_OK) return {};
    // Trims the stream to the size that the second call reports as written.
    stream.resize(size);
    return stream;
}

namespace {

// A folder made on first use and removed with everything in it when the program ends.
struct Scratch {
    // Stays empty when mkdtemp fails, and ScratchDir then returns it as is.
    std::string path;
    Scratch() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/vurovi-viewers-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so on success pattern holds the created folder's
        // path.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code overload of remove_all does not throw, so a failed cleanup cannot raise
        // an exception from the destructor at exit.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

// The function-local static is made on the first call and destroyed at exit, so every call returns
// the same folder.
std::string ScratchDir() {
    static const Scratch scratch;
    return scratch.path;
}

}  // namespace vurovi::testing
