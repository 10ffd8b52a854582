// Build-time tool, run by hand (target regenerate_logo): draws the group's
// logo picture, "VORTEQ" in bevelled grey letters, and writes it with its
// palette as the indexed PNG that the build turns into logo_picture.
//   logogen OUT.png
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/art/artfile.h"

constexpr int width = 320;
constexpr int height = 200;
// Letter cells of the 5x7 design, scaled up.
constexpr int cell_w = 9;
constexpr int cell_h = 20;
constexpr int letter_gap = 3;
constexpr int first_column = 12;
constexpr int first_row = 6;
// Palette layout: the grey ramp the letters use, then a cyan ramp for the
// stripe and the sparkles, then hues that the blob's sums run into.
constexpr int grey_entries = 32;
constexpr int cyan_first = 32;
constexpr int cyan_entries = 16;

// "VORTEQ" on a 5x7 grid, one string a row.
static const char* letters[6][7] = {
    {"X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."},  // V
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},  // O
    {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"},  // R
    {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."},  // T
    {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},  // E
    {".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"},  // Q
};

static std::vector<uint8_t> make_palette()
{
    std::vector<uint8_t> pal(768, 0);
    auto set = [&](int i, double r, double g, double b) {
        pal[3 * i] = static_cast<uint8_t>(std::lround(r));
        pal[3 * i + 1] = static_cast<uint8_t>(std::lround(g));
        pal[3 * i + 2] = static_cast<uint8_t>(std::lround(b));
    };
    for (int i = 0; i < grey_entries; ++i) {
        // round(63*i/31): 63*i/31 is never halfway, so lround is exact.
        long v = std::lround(63.0 * i / 31.0);
        set(i, v, v, v);
    }
    for (int i = 0; i < cyan_entries; ++i) {
        double f = (i + 1) / double(cyan_entries);
        set(cyan_first + i, 10 * f, 40 * f + 10, 63 * f);
    }
    // Soft hues all the way round, so overlapping blobs glow in colour.
    for (int i = cyan_first + cyan_entries; i < 256; ++i) {
        double a = (i - 48) / 208.0 * 2 * M_PI;
        set(i, 32 + 28 * std::sin(a), 32 + 28 * std::sin(a + 2.1), 32 + 28 * std::sin(a + 4.2));
    }
    return pal;
}

static bool inside(const std::vector<uint8_t>& mask, int x, int y)
{
    return x >= 0 && y >= 0 && x < width && y < height && mask[y * width + x];
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: logogen OUT.png\n");
        return 2;
    }
    std::vector<uint8_t> mask(width * height, 0);
    for (int l = 0; l < 6; ++l) {
        int left = first_column + l * (5 * cell_w + letter_gap);
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c) {
                if (letters[l][r][c] != 'X') continue;
                for (int y = 0; y < cell_h; ++y)
                    for (int x = 0; x < cell_w; ++x)
                        mask[(first_row + r * cell_h + y) * width + left + c * cell_w + x] = 1;
            }
    }
    std::vector<uint8_t> pixels(width * height, 0);
    const int top = first_row, bottom = first_row + 7 * cell_h - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!mask[y * width + x]) continue;
            // Metal: bright at the top, darker towards the foot.
            double f = double(y - top) / (bottom - top);
            int v = static_cast<int>(std::lround(28 - 16 * f));
            // Bevel: lit from the top left, shaded at the bottom right.
            bool lit = !inside(mask, x - 2, y) || !inside(mask, x, y - 3);
            bool shade = !inside(mask, x + 2, y) || !inside(mask, x, y + 3);
            if (lit && !shade) v = 31;
            if (shade && !lit) v = 7;
            // A cyan stripe through the middle of the letters.
            int stripe = first_row + 3 * cell_h + cell_h / 2;
            if (y >= stripe - 2 && y <= stripe + 2 && !lit && !shade)
                v = cyan_first + cyan_entries - 1 - 3 * std::abs(y - stripe);
            pixels[y * width + x] = static_cast<uint8_t>(v);
        }
    // A few sparkles on the letters' upper corners.
    const int sparkles[][2] = {{14, 8}, {118, 8}, {161, 8}, {257, 8}, {64, 146 - 4}, {210, 146 - 4}};
    for (const auto& s : sparkles)
        for (int d = -3; d <= 3; ++d) {
            int v = cyan_first + cyan_entries - 1 - 2 * std::abs(d);
            pixels[s[1] * width + s[0] + d] = static_cast<uint8_t>(v);
            pixels[(s[1] + d) * width + s[0]] = static_cast<uint8_t>(v);
        }
    std::string error;
    if (!write_indexed_png(argv[1], width, height, pixels, make_palette(), error)) {
        std::fprintf(stderr, "logogen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
