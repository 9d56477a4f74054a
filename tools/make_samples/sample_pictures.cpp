/*
 * Draws each sample procedurally into a SamplePicture. NewSample sizes a zeroed index grid,
 * SetPalette turns RGB triples into colour words, and each Draw function paints through a Canvas
 * that points at the sample's indexes. Dither picks between neighbouring colours of a ramp by the
 * 4 x 4 Bayer table, and DrawText and DrawTitle stamp a 5 x 7 font scaled up. DrawSamples returns
 * the pictures in a fixed order, and EncodeSample hands one, with its palette and comment, to
 * EncodeTitleImage in the given style. Nothing in the drawing reads a random source or the clock.
 */
#include "tools/make_samples/sample_pictures.h"

#include <cmath>
#include <cstring>

namespace vurovi::samples {

namespace {

constexpr double kPi = 3.14159265358979323846;

// 4 x 4 ordered dither thresholds, 0..15. Its pattern repeats every four rows, which the
// encoder turns into copies from four rows above.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Blends ramp[0..n-1] at t (0..1) with ordered dithering at pixel (x, y).
uint8_t Dither(const uint8_t* ramp, int n, double t, int x, int y) {
    // Values at or past the ends return the end colours, so ramp[i + 1] below never passes ramp[n
    // - 1].
    if (t <= 0) return ramp[0];
    if (t >= 1) return ramp[n - 1];
    const double at = t * (n - 1);
    const int i = static_cast<int>(at);
    const double f = at - i;
    // Take n = 5 and t = 0.3: at = 1.2, i = 1, f = 0.2, and f * 16 = 3.2 beats thresholds 0, 1 and
    // 2. So 3 of the 16 cells in each 4 x 4 block take ramp[2] and the rest take ramp[1].
    return f * 16 > kBayer[y & 3][x & 3] + 0.5 ? ramp[i + 1] : ramp[i];
}

// Views a sample's index grid without owning it. The vector must outlive the canvas and already
// hold width * height entries.
struct Canvas {
    int width;
    int height;
    std::vector<uint8_t>* indexes;

    void Put(int x, int y, uint8_t index) {
        // Points outside the picture are dropped, so shapes, letters and grid lines can run off
        // the edges.
        if (x >= 0 && y >= 0 && x < width && y < height) (*indexes)[y * width + x] = index;
    }
    uint8_t Get(int x, int y) const { return (*indexes)[y * width + x]; }
};

SamplePicture NewSample(const char* name, const char* comment, int width, int height) {
    SamplePicture sample;
    sample.name = name;
    // The stored comment ends in CR LF, and EncodeSample passes these bytes, terminator included,
    // as the title image comment.
    sample.comment = std::string(comment) + "\r\n";
    sample.width = width;
    sample.height = height;
    // Every index starts at 0, so pixels a drawing leaves alone show palette entry 0.
    sample.indexes.assign(static_cast<size_t>(width) * height, 0);
    return sample;
}

// Colours given as multiples of 8, so every one is a colour word exactly.
void SetPalette(SamplePicture* sample, const uint8_t (*rgb)[3], int count) {
    // Entries are appended, so the palette length is the count given: 16 for demo and boing, 2 for
    // rings, 4 for tiny.
    for (int i = 0; i < count; ++i) {
        sample->palette.push_back(ColorWordFromRgb(rgb[i][0], rgb[i][1], rgb[i][2]));
    }
}

// A 5 x 7 pixel font, for the letters the samples write.
struct Glyph {
    char letter;
    const char* rows[7];
};

// Holds just the eleven letters of "VUROVI" and "TITLE IMAGE". Each row string has five
// characters, with '#' for a set pixel.
const Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
};

// A linear search. Any character not in kFont gives null, and DrawText then leaves a blank cell.
const Glyph* FindGlyph(char letter) {
    for (const Glyph& glyph : kFont) {
        if (glyph.letter == letter) return &glyph;
    }
    return nullptr;  // a space
}

int TextWidth(const char* text, int scale) {
    const int letters = static_cast<int>(std::strlen(text));
    // Each letter takes 5 columns plus a 1-column gap, with no gap after the last. "VUROVI" at
    // scale 5 is (6 * 6 - 1) * 5 = 175 pixels.
    return letters == 0 ? 0 : (letters * 6 - 1) * scale;
}

// Writes text with its top left corner at (x, y), each font pixel scale x scale; the
// colour of a pixel comes from `color`(font row).
template <typename ColorOfRow>
void DrawText(Canvas* canvas, const char* text, int x, int y, int scale, ColorOfRow color) {
    // The pen moves 6 * scale to the right after every character, drawn or not, matching
    // TextWidth.
    for (const char* c = text; *c != '\0'; ++c, x += 6 * scale) {
        const Glyph* glyph = FindGlyph(*c);
        if (glyph == nullptr) continue;
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (glyph->rows[row][column] != '#') continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        // color gets the row within the scaled glyph, 0 to 7 * scale - 1, so
                        // colours can change down the letters.
                        canvas->Put(x + column * scale + dx, y + row * scale + dy,
                                    color(row * scale + dy));
                    }
                }
            }
        }
    }
}

// Text with a drop shadow, centred horizontally.
template <typename ColorOfRow>
void DrawTitle(Canvas* canvas, const char* text, int y, int scale, int shadowOffset, uint8_t shadow,
               ColorOfRow color) {
    // Integer centring: "VUROVI" at scale 5 on the 320-wide demo starts at (320 - 175) / 2 = 72.
    const int x = (canvas->width - TextWidth(text, scale)) / 2;
    // The shadow is drawn first, offset down and right, so the letters drawn next cover it where
    // the two overlap.
    DrawText(canvas, text, x + shadowOffset, y + shadowOffset, scale,
             [shadow](int) { return shadow; });
    DrawText(canvas, text, x, y, scale, color);
}

// A small deterministic hash, for stars.
uint32_t Hash(uint32_t x, uint32_t y) {
    // Mixes both coordinates with odd multipliers and xor-shifts. DrawDemo calls it with the
    // arguments swapped to get a second value for the same pixel.
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A sunset over mountains and a grid plain, with the project's name.
SamplePicture DrawDemo() {
    SamplePicture sample = NewSample("demo", "VUROVI - a title image made by vurovi", 320, 200);
    // Palette indexes in the order of kColors.
    enum : uint8_t {
        kBlack,
        kNavy,
        kPurple,
        kMagenta,
        kPink,
        kOrange,
        kYellow,
        kWhite,
        kGround,
        kGrid,
        kMountain,
        kRidge,
        kGrey,
        kCream,
        kDeepRed,
        kShadow,
    };
    static const uint8_t kColors[16][3] = {
        {0x00, 0x00, 0x00}, {0x10, 0x10, 0x48}, {0x48, 0x20, 0x78}, {0xA8, 0x30, 0x88},
        {0xE8, 0x50, 0x68}, {0xF8, 0x90, 0x40}, {0xF8, 0xD8, 0x58}, {0xF8, 0xF8, 0xF8},
        {0x08, 0x20, 0x38}, {0x30, 0xC8, 0xD8}, {0x20, 0x10, 0x38}, {0x58, 0x30, 0x70},
        {0x90, 0x90, 0xA8}, {0xF8, 0xF0, 0xB8}, {0x88, 0x18, 0x38}, {0x18, 0x08, 0x28},
    };
    SetPalette(&sample, kColors, 16);
    Canvas canvas{sample.width, sample.height, &sample.indexes};

    // The sky fills rows above 132; the plain starts at row 132.
    const int horizon = 132;
    static const uint8_t kSky[] = {kNavy, kPurple, kMagenta, kPink, kOrange};
    static const uint8_t kSun[] = {kCream, kYellow, kOrange, kPink};
    // The sun's centre lies 10 rows above the horizon. Only sky rows draw it, so the bottom of the
    // disc is cut off at the horizon.
    const double sunX = 160, sunY = 122, sunRadius = 58;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            // The exponent 1.3 keeps the darker colours over more rows. At y = 65, t = (65 /
            // 131)^1.3 ≈ 0.40 instead of 0.50.
            uint8_t color = Dither(kSky, 5, std::pow(y / double(horizon - 1), 1.3), x, y);
            // Stars appear where the hash is a multiple of 211, only above row 70. A second hash
            // makes about a third of them white and the rest grey.
            if (y < 70 && Hash(x, y) % 211 == 0) color = Hash(y, x) % 3 == 0 ? kWhite : kGrey;
            const double dx = x - sunX, dy = y - sunY;
            if (dx * dx + dy * dy <= sunRadius * sunRadius) {
                // Bands cut into the lower half, widening toward the horizon.
                const int below = y - static_cast<int>(sunY - 24);
                // below counts from row 98. below 8 gives 8 >= 8, a single gap row. From below 20
                // on, rows with below % 9 of 6, 7 or 8 are gaps. Rows above 98 are never gaps.
                const bool gap = below >= 0 && below % 9 >= 8 - below / 10;
                // t is 0 at the sun's top row 64. At the last sky row it is (131 - 64) / 58 / 1.6
                // ≈ 0.72, so the bottom of the disc dithers orange with a little pink.
                if (!gap) color = Dither(kSun, 4, (y - (sunY - sunRadius)) / sunRadius / 1.6, x, y);
            }
            canvas.Put(x, y, color);
        }
    }

    // Mountains at both sides, lower toward the sun.
    for (int x = 0; x < sample.width; ++x) {
        // side is 0 at the sun's column and nears 1 at both edges, so the mountains sink to
        // nothing under the sun.
        const double side = std::pow(std::fabs(x - sunX) / sunX, 0.8);
        const double h = side * (26 + 9 * std::sin(x * 0.045) + 5 * std::sin(x * 0.13 + 1.7) +
                                 2 * std::sin(x * 0.41));
        // Roughly the derivative of the two largest sine terms, so the 3-row ridge colour appears
        // only where the outline rises to the right.
        const double slope = std::cos(x * 0.045) * 0.4 + std::cos(x * 0.13 + 1.7) * 0.65;
        const int top = horizon - static_cast<int>(h);
        for (int y = top; y < horizon; ++y) {
            canvas.Put(x, y, y - top < 3 && slope > 0 ? kRidge : kMountain);
        }
    }

    // The plain: a grid in perspective, lines running to the sun's foot.
    for (int y = horizon; y < sample.height; ++y) {
        // depth runs from 1/68 on the horizon row to 1 on the bottom row 199.
        const double depth = (y - horizon + 1) / double(sample.height - horizon);
        for (int x = 0; x < sample.width; ++x) canvas.Put(x, y, kGround);
        for (int line = -24; line <= 24; ++line) {
            // Line k meets each row at 160 + 44 k depth: 44 pixels apart at the bottom, converging
            // on x = 160 at the horizon. Put drops the points that fall outside.
            const double at = sunX + line * 44 * depth;
            canvas.Put(static_cast<int>(std::floor(at)), y, kGrid);
        }
    }
    // Cross lines at 132 + 64 / z for z = 1, 1.45, 2.1 and so on: rows 196, 176, 162, crowding
    // toward the horizon.
    for (double z = 1; z < 40; z *= 1.45) {
        const int y = horizon + static_cast<int>(64 / z);
        for (int x = 0; x < sample.width; ++x) canvas.Put(x, y, kGrid);
    }
    // Drawn after the plain, so the horizon row is magenta over the ground and grid.
    for (int x = 0; x < sample.width; ++x) canvas.Put(x, horizon, kMagenta);

    // The scaled row runs from 0 to 34, so the top 18 pixel rows of the title are white and the
    // bottom 17 cream.
    DrawTitle(&canvas, "VUROVI", 18, 5, 3, kShadow,
              [](int row) { return row < 18 ? kWhite : kCream; });
    DrawTitle(&canvas, "TITLE IMAGE", 64, 2, 2, kShadow, [](int) { return kCream; });
    return sample;
}

// A chequered ball in front of a grid wall, lit from the upper left.
SamplePicture DrawBoing() {
    SamplePicture sample = NewSample("boing", "A chequered ball, drawn by vurovi", 640, 400);
    enum : uint8_t {
        kWall,
        kLine,
        kWallShadow,
        kLineShadow,
        kRed,
        kRedMid,
        kRedDark,
        kWhite,
        kWhiteMid,
        kWhiteDark,
        kFloor,
        kFloorLine,
        kFloorShadow,
        kTitle,
        kTitleShadow,
        kSpecular,
    };
    static const uint8_t kColors[16][3] = {
        {0xB0, 0xB0, 0xB8}, {0x90, 0x38, 0xA8}, {0x68, 0x68, 0x78}, {0x50, 0x20, 0x60},
        {0xF0, 0x30, 0x30}, {0xB8, 0x18, 0x20}, {0x70, 0x08, 0x18}, {0xF8, 0xF8, 0xF8},
        {0xC8, 0xC8, 0xD8}, {0x80, 0x80, 0x98}, {0x98, 0x98, 0xA8}, {0x78, 0x28, 0x90},
        {0x58, 0x58, 0x68}, {0xF8, 0xD8, 0x48}, {0x38, 0x10, 0x48}, {0xF8, 0xE0, 0xE0},
    };
    SetPalette(&sample, kColors, 16);
    Canvas canvas{sample.width, sample.height, &sample.indexes};

    // The wall fills rows above 312; the floor fills the rest.
    const int floorY = 312;
    const double ballX = 300, ballY = 190, radius = 118;
    // The wall shadow is the ball's circle moved 46 right and 24 down, and slightly squashed
    // vertically.
    const double shadowX = ballX + 46, shadowY = ballY + 24;
    for (int y = 0; y < sample.height; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            bool line;
            bool base;
            if (y < floorY) {
                // Wall lines are 2 pixels wide every 40 pixels in both directions.
                line = x % 40 < 2 || y % 40 < 2;
                base = true;
            } else {
                // The floor: rows getting further apart toward the viewer, columns fanning out.
                const double depth = (y - floorY + 24.0) / 24.0;
                // u maps x back to floor units, so the column lines every 40 units spread apart
                // with depth. toLine is the pixel distance to the nearest one.
                const double u = std::fabs(x - 320.0) / depth;
                const double toLine = std::fabs(u - 40 * std::floor(u / 40 + 0.5)) * depth;
                const int band = static_cast<int>(std::log(depth) * 6.0);
                const int bandAbove = static_cast<int>(std::log(depth - 2 / 24.0) * 6.0);
                // A row line marks where int(6 ln depth) differs from its value two rows up. The
                // lines are evenly spaced in log depth and about two pixels thick.
                line = toLine < 1.5 || band != bandAbove;
                base = false;
            }
            const double sx = (x - shadowX) / radius, sy = (y - shadowY) / (radius * 0.97);
            // Only wall pixels take the ball's shadow; the floor has a separate ellipse below.
            const bool shadow = y < floorY && sx * sx + sy * sy < 1;
            uint8_t color = base ? (line ? kLine : kWall) : (line ? kFloorLine : kFloor);
            if (shadow) color = line ? kLineShadow : kWallShadow;
            if (!base) {
                // The floor shadow is an ellipse centred 20 right of the ball and 34 rows below
                // the floor's top. It is 1.1 radii across at half width and 16 rows at half
                // height, and floor lines stay uncovered.
                const double fx = (x - ballX - 20) / (radius * 1.1);
                const double fy = (y - floorY - 34) / 16.0;
                if (fx * fx + fy * fy < 1 && !line) color = kFloorShadow;
            }
            canvas.Put(x, y, color);
        }
    }

    static const uint8_t kReds[] = {kRedDark, kRedMid, kRed};
    static const uint8_t kWhites[] = {kWhiteDark, kWhiteMid, kWhite};
    const double tilt = -0.35, spin = 0.3;
    const double light[3] = {-0.5, -0.6, 0.62};
    for (int y = 0; y < sample.height; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            // Drawn over the finished background, changing only pixels with r2 < 1. nz is the unit
            // sphere's height toward the viewer.
            const double nx = (x - ballX) / radius, ny = (y - ballY) / radius;
            const double r2 = nx * nx + ny * ny;
            if (r2 >= 1) continue;
            const double nz = std::sqrt(1 - r2);
            // Turn the ball about the view axis, then read latitude and longitude.
            const double tx = nx * std::cos(tilt) - ny * std::sin(tilt);
            const double ty = nx * std::sin(tilt) + ny * std::cos(tilt);
            const double latitude = std::asin(ty);
            const double longitude = std::atan2(tx, nz) + spin;
            // Latitude and longitude are cut into π/8 steps. Each floor is at least -4 here, so
            // adding 64 keeps the sum positive for the % 2 below.
            const int cell = static_cast<int>(std::floor(latitude / (kPi / 8)) +
                                              std::floor(longitude / (kPi / 8)) + 64);
            const double lit = nx * light[0] + ny * light[1] + nz * light[2];
            // Shade never drops below 0.15. At 0.15, 5 of every 16 pixels still take the middle
            // ramp colour, so the dark side is dithered rather than flat.
            const double shade = 0.15 + 0.85 * (lit < 0 ? 0 : lit);
            uint8_t color = Dither(cell % 2 == 0 ? kReds : kWhites, 3, shade, x, y);
            // The highlight covers pixels whose normal points almost along light.
            if (lit > 0.985) color = kSpecular;
            canvas.Put(x, y, color);
        }
    }

    // The title goes on last, over the floor.
    DrawTitle(&canvas, "VUROVI", 340, 6, 4, kTitleShadow, [](int) { return kTitle; });
    return sample;
}

// Two sets of rings laid over each other: a moire in two colours.
SamplePicture DrawRings() {
    SamplePicture sample =
        NewSample("rings", "Moire rings in one plane, drawn by vurovi", 320, 200);
    // Two colours, so every index is 0 or 1 and the picture fits one plane.
    static const uint8_t kColors[2][3] = {{0x10, 0x18, 0x48}, {0xE0, 0xE8, 0xF8}};
    SetPalette(&sample, kColors, 2);
    Canvas canvas{sample.width, sample.height, &sample.indexes};
    for (int y = 0; y < sample.height; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            const double d1 = std::hypot(x - 118.0, y - 92.0);
            const double d2 = std::hypot(x - 206.0, y - 112.0);
            // ring counts how many 7-pixel bands the point lies from each of two centres. The
            // parity of the sum picks index 0 or 1, giving the moire where the two sets cross.
            const int ring = static_cast<int>(d1 / 7) + static_cast<int>(d2 / 7);
            canvas.Put(x, y, static_cast<uint8_t>(ring & 1));
        }
    }
    return sample;
}

// A 16 x 16 heart in four colours.
SamplePicture DrawTiny() {
    SamplePicture sample = NewSample("tiny", "A heart, 16 x 16", 16, 16);
    static const uint8_t kColors[4][3] = {
        {0x20, 0x18, 0x30}, {0x78, 0x10, 0x28}, {0xE8, 0x30, 0x50}, {0xF8, 0xC0, 0xC8}};
    SetPalette(&sample, kColors, 4);
    Canvas canvas{sample.width, sample.height, &sample.indexes};
    // The heart curve, with y pointing up; the loop below negates the pixel row to match.
    auto inside = [](double x, double y) {
        // (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0, y pointing up.
        const double a = x * x + y * y - 1;
        return a * a * a - x * x * y * y * y <= 0;
    };
    // Maps pixels 0..15 to about -1.17..1.17, centred between pixels 7 and 8.
    auto at = [](int p) { return (p - 7.5) / 6.4; };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (!inside(at(x), -at(y) + 0.15)) continue;
            // A pixel is an edge when any of its four neighbours lies outside the curve. Border
            // pixels get index 1 and inner ones index 2.
            const bool edge =
                !inside(at(x - 1), -at(y) + 0.15) || !inside(at(x + 1), -at(y) + 0.15) ||
                !inside(at(x), -at(y - 1) + 0.15) || !inside(at(x), -at(y + 1) + 0.15);
            canvas.Put(x, y, edge ? 1 : 2);
        }
    }
    // Three pixels of index 3 form a highlight at the upper left; Put overwrites whatever is
    // there.
    canvas.Put(4, 4, 3);
    canvas.Put(5, 4, 3);
    canvas.Put(4, 5, 3);
    return sample;
}

}  // namespace

std::vector<SamplePicture> DrawSamples() {
    std::vector<SamplePicture> samples;
    // This order is the order in which make_samples writes and prints the samples.
    samples.push_back(DrawDemo());
    samples.push_back(DrawBoing());
    samples.push_back(DrawRings());
    samples.push_back(DrawTiny());
    return samples;
}

EncodeResult EncodeSample(const SamplePicture& sample, EncodeStyle style,
                          std::vector<uint8_t>* out) {
    // Starts from the library's defaults and overrides only the picture, palette, comment and
    // style.
    TitleImageContent content = DefaultTitleImageContent();
    // The row stride is the width because indexes hold one byte per pixel with rows packed. Width
    // and height are narrowed to 16 bits.
    content.picture =
        IndexedPicture{sample.indexes.data(), static_cast<size_t>(sample.width),
                       static_cast<uint16_t>(sample.width), static_cast<uint16_t>(sample.height)};
    content.palette = sample.palette.data();
    content.paletteLength = sample.palette.size();
    // content points into sample's own storage, which stays alive through the encode call.
    content.comment = reinterpret_cast<const uint8_t*>(sample.comment.data());
    content.commentLength = sample.comment.size();
    content.style = style;
    return EncodeTitleImage(content, out);
}

}  // namespace vurovi::samples
