/*
 * Builds index pictures for the encoder tests. BlankPicture allocates width times height zero
 * bytes, and the other builders fill them from hex digit rows, uniform random indexes, or rows
 * drawn from patterns the encoder can shorten. View wraps the indexes as an IndexedPicture without
 * copying, and Rows turns a picture back into hex strings to compare with decoded output.
 */
#include "tests/encoder/pictures.h"

namespace vurovi::testing {

// The stride equals the width because rows have no padding, and an empty picture gives a null
// pointer. The view points into indexes, so it stays valid only while the Picture lives and its
// vector is not resized.
IndexedPicture Picture::View() const {
    return IndexedPicture{indexes.empty() ? nullptr : indexes.data(), static_cast<size_t>(width),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
}

std::vector<std::string> Picture::Rows() const {
    static const char kDigits[] = "0123456789abcdef";
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        // Masking to the low nibble keeps one hex digit even for an index above 15.
        for (int x = 0; x < width; ++x) row += kDigits[At(x, y) & 0x0F];
        rows.push_back(row);
    }
    return rows;
}

Picture BlankPicture(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.indexes.assign(static_cast<size_t>(width) * height, 0);
    return picture;
}

// The width comes from the first row, so every row must be at least that long and use only digits
// and lowercase a to f. An empty list gives a 0 x 0 picture.
Picture PictureFromRows(const std::vector<std::string>& rows) {
    Picture picture = BlankPicture(rows.empty() ? 0 : static_cast<int>(rows[0].size()),
                                   static_cast<int>(rows.size()));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const char c = rows[y][x];
            picture.At(x, y) = static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
    return picture;
}

// colors must be at least 1 for the distribution's range to be valid.
Picture RandomPicture(int width, int height, int colors, std::mt19937* random) {
    Picture picture = BlankPicture(width, height);
    std::uniform_int_distribution<int> index(0, colors - 1);
    for (uint8_t& pixel : picture.indexes) pixel = static_cast<uint8_t>(index(*random));
    return picture;
}

Picture StructuredPicture(int width, int height, int colors, std::mt19937* random) {
    Picture picture = BlankPicture(width, height);
    std::uniform_int_distribution<int> index(0, colors - 1);
    auto chance = [random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(*random) < percent;
    };
    auto above = [&picture](int x, int y, int up) -> uint8_t {
        return y - up < 0 ? 0 : picture.At(x, y - up);
    };
    for (int y = 0; y < height; ++y) {
        // Kinds 0 to 4 fill the whole row with one pattern, and kinds 5 and 6 (two rows in seven)
        // are built block by block below. The above helper reads rows past the top as 0, matching
        // what the decoder reads there.
        const int kind = std::uniform_int_distribution<int>(0, 6)(*random);
        for (int x = 0; x < width; ++x) {
            uint8_t& pixel = picture.At(x, y);
            switch (kind) {
                case 0:  // the row above
                    pixel = above(x, y, 1);
                    break;
                case 1:  // the row four up
                    pixel = above(x, y, 4);
                    break;
                case 2:  // the row above shifted by 8, or by 1
                    // Even rows shift by 8 and odd rows by 1, wrapping around: at width 10, y = 2,
                    // x = 5 takes column 13 % 10 = 3 of the row above.
                    pixel = above((x + (y % 2 == 0 ? 8 : 1)) % width, y, 1);
                    break;
                case 3:  // vertical stripes of 8 or 4 columns, two colours
                    // Stripes are 4 columns wide on rows where y % 3 is 0, else 8, and use colours
                    // 0 and colors - 1: at width 8, x = 9 gives stripe 1 and so colors - 1.
                    pixel = static_cast<uint8_t>(((x / (y % 3 == 0 ? 4 : 8)) % 2) * (colors - 1));
                    break;
                case 4:  // one colour
                    pixel = static_cast<uint8_t>(y % colors);
                    break;
                default:  // blocks: each one copied, zero or noise, chosen per block below
                    break;
            }
        }
        if (kind < 5) {
            // A little noise now and then, so that near-copies are seen too.
            if (width > 0 && chance(20)) {
                picture.At(std::uniform_int_distribution<int>(0, width - 1)(*random), y) =
                    static_cast<uint8_t>(index(*random));
            }
            continue;
        }
        for (int x0 = 0; x0 < width; x0 += 8) {
            // Six block kinds: above, four up, the block to the left (0 in block 0, as the decoder
            // reads it), zero, and noise for the last two.
            const int blockKind = std::uniform_int_distribution<int>(0, 5)(*random);
            for (int x = x0; x < width && x < x0 + 8; ++x) {
                uint8_t& pixel = picture.At(x, y);
                switch (blockKind) {
                    case 0:
                        pixel = above(x, y, 1);
                        break;
                    case 1:
                        pixel = above(x, y, 4);
                        break;
                    case 2:
                        pixel = x0 == 0 ? 0 : picture.At(x - 8, y);
                        break;
                    case 3:
                        pixel = 0;
                        break;
                    default:
                        pixel = static_cast<uint8_t>(index(*random));
                        break;
                }
            }
        }
    }
    return picture;
}

}  // namespace vurovi::testing
