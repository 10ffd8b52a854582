// Draws the viewer's built-in art and writes it as the sources kept in
// viewer/art: title.png, menu.png (indexed, 320x200), title_palette.txt,
// menu_palette.txt and exit_screen.txt. Everything is drawn procedurally
// and deterministically, so a rerun gives the same files.
//   artgen ART_DIR FONT8X8.bin            draw and write them
//   artgen --check ART_DIR FONT8X8.bin    exit 1 unless the files are what it draws
#include "tools/art/artfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// --- Palettes ----------------------------------------------------------------

// The shared construction; the two palettes differ in entry 122 only.
static std::vector<uint8_t> build_palette(bool for_title)
{
    std::vector<uint8_t> pal;
    auto add = [&](int r, int g, int b) {
        pal.push_back(static_cast<uint8_t>(r));
        pal.push_back(static_cast<uint8_t>(g));
        pal.push_back(static_cast<uint8_t>(b));
    };
    for (int k = 0; k < 32; ++k) {
        int v = k <= 15 ? 2 * k : 2 * k + 1;
        add(v, v, v);
    }
    // Hue rings: walk the colour hexagon from (H, L, L) in steps of 12.
    static const int rings[15][2] = {{63, 51}, {63, 39}, {63, 27}, {63, 15}, {63, 3},
                                     {51, 3},  {39, 3},  {27, 3},  {15, 3},  {27, 15},
                                     {39, 15}, {51, 15}, {51, 27}, {51, 39}, {39, 27}};
    for (const auto& ring : rings) {
        int high = ring[0], low = ring[1];
        int legs = (high - low) / 12;
        int c[3] = {high, low, low};
        std::vector<std::array<int, 3>> colours;
        colours.push_back({c[0], c[1], c[2]});
        // green up, red down, blue up, green down, red up, blue down
        static const int channel[6] = {1, 0, 2, 1, 0, 2};
        static const int dir[6] = {+1, -1, +1, -1, +1, -1};
        for (int leg = 0; leg < 6; ++leg)
            for (int t = 0; t < legs; ++t) {
                c[channel[leg]] += 12 * dir[leg];
                colours.push_back({c[0], c[1], c[2]});
            }
        colours.pop_back();  // the walk's last step is the start again
        bool last_first = low == 3 && high >= 27;
        if (last_first) std::rotate(colours.rbegin(), colours.rbegin() + 1, colours.rend());
        for (const auto& col : colours) add(col[0], col[1], col[2]);
    }
    for (int v : {3, 15, 27, 39, 51, 63}) add(v, v, v);
    add(63, 22, 3);
    add(39, 7, 5);
    add(36, 36, 63);
    add(0, 0, 0);
    add(22, 22, 22);
    add(38, 38, 38);
    add(52, 52, 52);
    add(63, 0, 0);
    if (for_title) pal[122 * 3 + 2] = 5;
    return pal;
}

// --- Drawing helpers -------------------------------------------------------------

struct Point {
    double x, y;
};
struct Stroke {
    bool cut;                    // removes instead of adds
    std::vector<Point> polygon;  // in the 38x56 letter box
};

// The box the letters are drawn in, in their own units.
constexpr double letter_w = 38;
// Its height.
constexpr double letter_h = 56;

// The logo's letters, drawn in a 38x56 box; strokes apply in order.
static std::vector<Stroke> letter_strokes(char c)
{
    std::vector<Point> ring = {{8, 0}, {30, 0}, {38, 8}, {38, 48}, {30, 56}, {8, 56}, {0, 48}, {0, 8}};
    std::vector<Point> hole = {{14, 11}, {24, 11}, {27, 14}, {27, 42},
                               {24, 45}, {14, 45}, {11, 42}, {11, 14}};
    switch (c) {
    case 'V': return {{false, {{0, 0}, {11, 0}, {19, 37}, {27, 0}, {38, 0}, {24.5, 56}, {13.5, 56}}}};
    case 'O': return {{false, ring}, {true, hole}};
    case 'R':
        return {{false, {{0, 0}, {30, 0}, {38, 8}, {38, 24}, {30, 32}, {0, 32}}},
                {true, {{11, 11}, {24, 11}, {27, 14}, {27, 18}, {24, 21}, {11, 21}}},
                {false, {{0, 0}, {11, 0}, {11, 56}, {0, 56}}},
                {false, {{14, 30}, {26, 30}, {38, 52}, {38, 56}, {27, 56}}}};
    case 'T':
        return {{false, {{0, 0}, {38, 0}, {38, 11}, {0, 11}}},
                {false, {{13.5, 0}, {24.5, 0}, {24.5, 56}, {13.5, 56}}}};
    case 'E':
        return {{false, {{0, 0}, {38, 0}, {38, 11}, {0, 11}}},
                {false, {{0, 0}, {11, 0}, {11, 56}, {0, 56}}},
                {false, {{0, 22.5}, {31, 22.5}, {31, 33.5}, {0, 33.5}}},
                {false, {{0, 45}, {38, 45}, {38, 56}, {0, 56}}}};
    case 'Q':
        // The tail runs out through the corner into the wider box.
        return {{false, ring}, {true, hole}, {false, {{21, 37}, {31, 37}, {44, 56}, {34, 56}}}};
    }
    return {};
}

static bool inside_polygon(const std::vector<Point>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i].y > y) != (poly[j].y > y) &&
            x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    }
    return in;
}

// Width of a letter's box; the Q's tail needs more than the others.
static double letter_width(char c) { return c == 'Q' ? 44 : letter_w; }

static bool inside_letter(char c, double u, double v)
{
    bool in = false;
    for (const Stroke& s : letter_strokes(c))
        if (inside_polygon(s.polygon, u, v)) in = !s.cut;
    return in;
}

// A mask of w x h cells; true where the shape is.
struct Mask {
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && bits[y * w + x]; }
};

// Cells the word takes across when each 38-wide letter box is cell_w cells.
static int logo_width(const std::string& word, int cell_w, int gap)
{
    int total = 0;
    for (char c : word) total += static_cast<int>(std::lround(cell_w * letter_width(c) / letter_w)) + gap;
    return total - gap;
}

// The word in the logo's letters, each scaled to cell_w x cell_h cells
// (wider letters wider), from (x0, y0), sampled at cell centres.
static void draw_logo(Mask& m, const std::string& word, int x0, int y0, int cell_w, int cell_h, int gap)
{
    int lx = x0;
    for (char c : word) {
        int w = static_cast<int>(std::lround(cell_w * letter_width(c) / letter_w));
        for (int y = 0; y < cell_h; ++y)
            for (int x = 0; x < w; ++x) {
                double u = (x + 0.5) * letter_width(c) / w;
                double v = (y + 0.5) * letter_h / cell_h;
                if (inside_letter(c, u, v) && lx + x >= 0 && lx + x < m.w && y0 + y < m.h)
                    m.bits[(y0 + y) * m.w + lx + x] = 1;
            }
        lx += w + gap;
    }
}

// The 8x8 code page 437 font the lettering is set in (256 glyphs, bit 7 leftmost).
static std::vector<uint8_t> font8x8;

static bool font_dot(unsigned char c, int row, int col)
{
    size_t i = static_cast<size_t>(c) * 8 + row;
    return i < font8x8.size() && (font8x8[i] >> (7 - col)) & 1;
}

static int text_width(const std::string& s, int scale) { return static_cast<int>(s.size()) * 8 * scale; }

// 8x8 text at (x, y), each dot scale x scale; colour_of(row) picks the
// colour of each of the 8 font rows; slant shifts rows right towards the top.
template <typename Colour>
static void draw_text8(std::vector<uint8_t>& px, int x, int y, const std::string& s, int scale,
                       Colour colour_of, double slant = 0)
{
    for (size_t i = 0; i < s.size(); ++i)
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                if (!font_dot(static_cast<unsigned char>(s[i]), r, k)) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int py = y + r * scale + dy;
                        int sx = static_cast<int>(std::lround((7 * scale - r * scale - dy) * slant));
                        int pxl = x + static_cast<int>(i) * 8 * scale + k * scale + dx + sx;
                        if (pxl >= 0 && pxl < 320 && py >= 0 && py < 200)
                            px[py * 320 + pxl] = colour_of(r * scale + dy);
                    }
            }
}

// State of the flames' noise: fixed seed, so every run draws the same art.
static uint32_t noise_state = 12345;

static double noise()
{
    noise_state = noise_state * 1103515245u + 12345u;
    return ((noise_state >> 16) & 0x7FFF) / 32767.0;
}

// Distance (up to `limit`) from an inside pixel to the nearest outside one,
// and the direction towards it.
static double edge_distance(const Mask& m, int x, int y, int limit, double& nx, double& ny)
{
    double best = limit + 1;
    nx = 0;
    ny = 0;
    for (int dy = -limit; dy <= limit; ++dy)
        for (int dx = -limit; dx <= limit; ++dx) {
            if (m.at(x + dx, y + dy)) continue;
            double d = std::sqrt(double(dx * dx + dy * dy));
            if (d < best) {
                best = d;
                nx = dx / d;
                ny = dy / d;
            }
        }
    return best;
}

// --- Title -------------------------------------------------------------------------

static std::vector<uint8_t> draw_title()
{
    std::vector<uint8_t> px(64000, 0);
    Mask m{320, 200, std::vector<uint8_t>(64000, 0)};
    const int top = 64, height = 54, width = 36, gap = 5;
    // Centred on the area the picture may use (x 23-280), shadow included.
    const int left = 23 + (258 - logo_width("VORTEQ", width, gap) - 4) / 2;
    draw_logo(m, "VORTEQ", left, top, width, height, gap);
    const int centre = left + logo_width("VORTEQ", width, gap) / 2;

    // Drop shadow and outline in blue, behind the letters.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (m.at(x, y)) continue;
            if (m.at(x - 3, y - 3) || m.at(x - 2, y - 2)) px[y * 320 + x] = 172;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = near || m.at(x + dx, y + dy);
            if (near) px[y * 320 + x] = 138;
        }

    // Bevelled letters in the grey ramp 16-31, lit from the top left.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (!m.at(x, y)) continue;
            double nx, ny;
            double d = edge_distance(m, x, y, 4, nx, ny);
            double shade;
            if (d <= 3.5) {
                double lit = -(nx * -0.6 + ny * -0.8);  // faces towards the light are bright
                shade = 0.55 - 0.45 * lit;
            } else {
                double v = double(y - top) / height;
                shade = 0.78 - 0.5 * v + 0.12 * std::sin(v * 9.0 + x * 0.02);
            }
            shade = std::clamp(shade, 0.0, 1.0);
            px[y * 320 + x] = static_cast<uint8_t>(16 + std::lround(shade * 15));
        }

    // Flames licking up from the top edges of the letters.
    static const uint8_t flame[6] = {248, 124, 148, 166, 165, 176};
    double phase1 = 0.7, phase2 = 2.1;
    std::vector<double> tongue(320, 0);
    for (int x = 0; x < 320; ++x) {
        // Big tongues, smaller ones between them, and a flicker on top.
        double a = std::fabs(std::sin(x * 0.21 + phase1));
        double b = 0.6 + 0.4 * std::sin(x * 0.057 + phase2);
        double c = std::fabs(std::sin(x * 0.53 + 1.3));
        tongue[x] = 6 + 19 * std::pow(a * b, 1.6) + 6 * std::pow(c, 3) + 2.5 * noise();
    }
    for (int x = 0; x < 320; ++x) {
        int base = -1;
        for (int y = top; y < top + 5; ++y)
            if (m.at(x, y)) {
                base = y;
                break;
            }
        if (base < 0) continue;
        for (int y = 36; y < base; ++y) {
            int up = base - y;
            // Tongues lean right as they rise.
            int sx = std::clamp(x - up / 5, 0, 319);
            double h = std::min(tongue[sx], double(base - 36));
            if (up > h) continue;
            double t = up / h;
            int band = std::min(5, static_cast<int>(t * 6));
            px[y * 320 + x] = flame[band];
        }
    }

    // Lettering beneath the logo.
    const int rule_y = 129;
    for (int x = centre - 112; x <= centre + 112; ++x)
        if ((x / 2) % 8 != 7) px[rule_y * 320 + x] = std::abs(x - centre) > 82 ? 172 : 138;
    std::string line1 = "ANSI ART PACK";
    draw_text8(px, centre - text_width(line1, 2) / 2, 137, line1, 2, [](int r) {
        static const uint8_t ramp[16] = {108, 108, 108, 109, 109, 109, 110, 110,
                                         110, 111, 111, 111, 138, 138, 138, 138};
        return ramp[r];
    });
    std::string line2 = "VOLUME ONE";
    draw_text8(px, centre - text_width(line2, 1) / 2, 158, line2, 1, [](int r) { return r < 4 ? 109 : 111; });
    std::string sig = "zephyr/vq";
    draw_text8(
        px, 272 - text_width(sig, 1), 177, sig, 1, [](int) { return uint8_t(160); }, 0.25);
    return px;
}

// --- Menu ----------------------------------------------------------------------------

static std::vector<uint8_t> draw_menu()
{
    std::vector<uint8_t> px(64000, 0);
    Mask m{320, 200, std::vector<uint8_t>(64000, 0)};
    const int top = 14, height = 46, width = 31, gap = 6;
    const int left = (320 - logo_width("VORTEQ", width, gap)) / 2;
    // The O is the round emblem, drawn on its own.
    draw_logo(m, "V", left, top, width, height, gap);
    draw_logo(m, "RTEQ", left + 2 * (width + gap), top, width, height, gap);

    // Shadow in dark grey, then bevelled grey letters (greys 8-14, 16-19, white).
    static const uint8_t greys[12] = {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 247};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (!m.at(x, y) && (m.at(x - 2, y - 2) || m.at(x - 1, y - 1))) px[y * 320 + x] = 8;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (!m.at(x, y)) continue;
            double nx, ny;
            double d = edge_distance(m, x, y, 3, nx, ny);
            double shade;
            if (d <= 2.5) {
                double lit = -(nx * -0.6 + ny * -0.8);
                shade = 0.5 - 0.5 * lit;
            } else {
                double v = double(y - top) / height;
                shade = 0.85 - 0.6 * v;
            }
            int i = static_cast<int>(std::lround(std::clamp(shade, 0.0, 1.0) * 11));
            px[y * 320 + x] = greys[i];
        }
    // The emblem: a yellow ring with a disc in the middle, where the O stands.
    double cx = left + (width + gap) + width / 2.0, cy = top + height / 2.0;
    double outer = height / 2.0, inner = outer - 7;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if ((d <= outer && d >= inner) || d <= 7.5)
                px[y * 320 + x] = 97;
            else if (d > outer && d <= outer + 1.5 && x + 0.5 > cx - 2 && y + 0.5 > cy - 2)
                px[y * 320 + x] = 8;
        }

    // The command panel: grey, white outer edge, a bevel inside it.
    const int x1 = 67, y1 = 84, x2 = 251, y2 = 179;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            uint8_t c = 15;
            if (x == x1 || y == y1 || x == x2 || y == y2)
                c = 247;
            else if (x == x1 + 1 || y == y1 + 1)
                c = 19;
            else if (x == x2 - 1 || y == y2 - 1)
                c = 10;
            px[y * 320 + x] = c;
        }
    static const char* commands[8] = {"LOAD A MODULE", "STOP MUSIC",      "SET VOLUME",       "VIEWER SPEED",
                                      "VIEW AN ANSI",  "CHANGE FILESPEC", "VIEW ZIPPED ANSI", "EXIT VIEWER"};
    for (int i = 0; i < 8; ++i) {
        int y = 93 + 10 * i;
        // The key in white on a dark grey key cap, the command in black.
        for (int yy = y - 1; yy <= y + 8; ++yy)
            for (int xx = 82; xx <= 91; ++xx) px[yy * 320 + xx] = (yy == y + 8 || xx == 91) ? 8 : 11;
        draw_text8(px, 83, y, std::string(1, char('1' + i)), 1, [](int) { return uint8_t(247); });
        draw_text8(px, 102, y + 1, commands[i], 1, [](int) { return uint8_t(18); });
        draw_text8(px, 101, y, commands[i], 1, [](int) { return uint8_t(0); });
    }

    std::string credits = "CODE: ZEPHYR    ART: NOVA & KESTREL";
    draw_text8(px, (320 - text_width(credits, 1)) / 2, 189, credits, 1,
               [](int r) { return r < 4 ? uint8_t(19) : uint8_t(14); });
    px[63999] = 0;
    return px;
}

// --- Exit screen -------------------------------------------------------------------

// A half-block picture of 80 x 50 "pixels" (two a text cell), colours 0-15,
// plus a shade layer per cell for the letters' gradient.
struct Halves {
    uint8_t px[50][80] = {};
    int shade[25][80] = {};  // 0: solid; else 1-3 = B0-B2 over colour 7 in shade_fg
    uint8_t shade_fg[25][80] = {};
};

static std::vector<uint8_t> draw_exit()
{
    Halves h;
    // The logo, rows 2-16: letters 10 cells wide, 24 half-rows high.
    Mask m{80, 50, std::vector<uint8_t>(4000, 0)};
    const int top = 4, height = 24, width = 10, gap = 2;
    draw_logo(m, "VORTEQ", (80 - logo_width("VORTEQ", width, gap) - 1) / 2, top, width, height, gap);
    // A magenta shadow down and to the right.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (!m.at(x, y) && m.at(x - 1, y - 1)) h.px[y][x] = 5;
    // Letter gradient by text row: white, white over grey, grey, dark grey over grey, dark grey.
    struct Band {
        uint8_t solid;  // colour of half cells
        int shade;      // shade character over grey, 0 = solid
        uint8_t fg;
    };
    static const Band bands[12] = {{15, 0, 15}, {15, 3, 15}, {15, 2, 15}, {7, 1, 15}, {7, 0, 7}, {7, 0, 7},
                                   {7, 1, 8},   {7, 2, 8},   {8, 3, 8},   {8, 0, 8},  {8, 0, 8}, {8, 0, 8}};
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (m.at(x, y)) {
                int band = std::clamp((y - top) / 2, 0, 11);
                h.px[y][x] = bands[band].solid;
                // Light magenta rims the lower right edges.
                if (!m.at(x + 1, y) || !m.at(x, y + 1)) h.px[y][x] = band < 4 ? 15 : 13;
            }
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (m.at(c, r * 2) && m.at(c, r * 2 + 1) && m.at(c + 1, r * 2) && m.at(c + 1, r * 2 + 1) &&
                m.at(c, r * 2 + 2)) {
                const Band& b = bands[std::clamp((r * 2 - top) / 2, 0, 11)];
                h.shade[r][c] = b.shade;
                h.shade_fg[r][c] = b.fg;
            }

    // The word, rows 17-20, columns 31-72: the 8x8 font, one pixel a half cell.
    const std::string word = "LATER";
    const int wx = 31, wy = 32;
    for (size_t i = 0; i < word.size(); ++i)
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 8; ++k) {
                int x = wx + static_cast<int>(i) * 8 + k;
                if (font_dot(static_cast<unsigned char>(word[i]), r, k)) {
                    h.px[wy + r][x] = r < 3 ? 15 : (r < 5 ? 13 : 5);
                } else if (r > 0 && k > 0 && font_dot(static_cast<unsigned char>(word[i]), r - 1, k - 1) &&
                           h.px[wy + r][x] == 0) {
                    h.px[wy + r][x] = 8;
                }
            }
    // The shadow's last row below the letters.
    for (size_t i = 0; i < word.size(); ++i)
        for (int k = 1; k < 8; ++k)
            if (font_dot(static_cast<unsigned char>(word[i]), 6, k - 1)) h.px[wy + 7][wx + i * 8 + k] = 8;

    // Cells from pairs of half pixels, within the attributes the screen uses.
    static const uint8_t allowed[13] = {0x05, 0x07, 0x08, 0x0D, 0x0F, 0x50, 0x5D,
                                        0x5F, 0x71, 0x75, 0x78, 0x7D, 0x7F};
    auto is_allowed = [&](int a) {
        return std::find(std::begin(allowed), std::end(allowed), a) != std::end(allowed);
    };
    std::vector<uint8_t> cells(4000, 0);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            uint8_t top_c = h.px[r * 2][c], bottom_c = h.px[r * 2 + 1][c];
            uint8_t ch = ' ', attr = 0x0F;
            if (h.shade[r][c]) {
                ch = static_cast<uint8_t>(0xAF + h.shade[r][c]);
                attr = static_cast<uint8_t>(0x70 | h.shade_fg[r][c]);
                if (!is_allowed(attr)) {
                    ch = 0xDB;
                    attr = h.shade_fg[r][c];
                }
            } else if (top_c == bottom_c) {
                if (top_c) {
                    ch = 0xDB;
                    attr = top_c;
                }
            } else if (bottom_c == 0) {
                ch = 0xDF;
                attr = top_c;
            } else if (top_c == 0) {
                ch = 0xDC;
                attr = bottom_c;
            } else if (is_allowed(bottom_c << 4 | top_c)) {
                ch = 0xDF;
                attr = static_cast<uint8_t>(bottom_c << 4 | top_c);
            } else if (is_allowed(top_c << 4 | bottom_c)) {
                ch = 0xDC;
                attr = static_cast<uint8_t>(top_c << 4 | bottom_c);
            } else {
                // No attribute holds the pair: the brighter half wins the cell.
                ch = 0xDB;
                attr = top_c == 8 || top_c == 5 ? bottom_c : top_c;
            }
            if (!is_allowed(attr)) {
                ch = ' ';
                attr = 0x0F;
            }
            cells[(r * 80 + c) * 2] = ch;
            cells[(r * 80 + c) * 2 + 1] = attr;
        }
    // Row 1 and rows 21-25 stay blank for the credit lines.
    for (int r : {0, 20, 21, 22, 23, 24})
        for (int c = 0; c < 80; ++c) {
            cells[(r * 80 + c) * 2] = ' ';
            cells[(r * 80 + c) * 2 + 1] = 0x0F;
        }
    return cells;
}

// --- Output ---------------------------------------------------------------------------

static bool write_text(const std::string& path, const std::string& text)
{
    std::string error;
    if (!write_file_whole(path, text, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Check mode: the committed sources must be what the generator draws now.
static bool same_text(const std::string& path, const std::string& text)
{
    std::string have, error;
    if (!read_text_file(path, have, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (have != text) std::fprintf(stderr, "%s: differs from what artgen draws\n", path.c_str());
    return have == text;
}

static bool same_picture(const std::string& path, const std::vector<uint8_t>& pixels,
                         const std::vector<uint8_t>& pal)
{
    Indexed_picture pic;
    std::string error;
    if (!read_indexed_png(path, pic, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    bool same = pic.width == 320 && pic.height == 200 && pic.pixels == pixels &&
                palette_to_6bit(pic.palette_8bit) == pal;
    if (!same) std::fprintf(stderr, "%s: differs from what artgen draws\n", path.c_str());
    return same;
}

int main(int argc, char** argv)
{
    bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::fprintf(stderr, "usage: artgen [--check] ART_DIR FONT8X8.bin\n");
        return 2;
    }
    std::string dir = argv[check ? 2 : 1];
    const char* font_path = argv[check ? 3 : 2];
    std::string error;
    std::string font_text;
    if (!read_text_file(font_path, font_text, error) || font_text.size() != 2048) {
        std::fprintf(stderr, "%s: %s\n", font_path,
                     error.empty() ? "not a 2048-byte 8x8 font" : error.c_str());
        return 1;
    }
    font8x8.assign(font_text.begin(), font_text.end());

    std::vector<uint8_t> title_pal = build_palette(true);
    std::vector<uint8_t> menu_pal = build_palette(false);
    const std::string pal_note =
        "# 256 entries INDEX: R G B, DAC values 0-63. Written by tools/art/artgen.\n"
        "# 0-31 grey ramp; 32-241 fifteen hue rings; 242-247 greys; 248-255 extras.\n";
    std::string title_pal_text = format_palette_text(title_pal, "# Title palette.\n" + pal_note);
    std::string menu_pal_text = format_palette_text(menu_pal, "# Menu palette.\n" + pal_note);
    std::vector<uint8_t> title = draw_title();
    std::vector<uint8_t> menu = draw_menu();
    std::string exit_text = format_screen_text(
        draw_exit(), "# Exit screen of the viewer: 80x25 text cells. Written by tools/art/artgen.\n"
                     "# [characters]: code page 437 as UTF-8, rows between bars.\n"
                     "# [colours]: one legend letter a cell, naming its attribute (hex).\n");
    if (check) {
        bool same = same_text(dir + "/title_palette.txt", title_pal_text);
        same = same_text(dir + "/menu_palette.txt", menu_pal_text) && same;
        same = same_text(dir + "/exit_screen.txt", exit_text) && same;
        same = same_picture(dir + "/title.png", title, title_pal) && same;
        same = same_picture(dir + "/menu.png", menu, menu_pal) && same;
        return same ? 0 : 1;
    }
    bool ok = write_text(dir + "/title_palette.txt", title_pal_text) &&
              write_text(dir + "/menu_palette.txt", menu_pal_text) &&
              write_text(dir + "/exit_screen.txt", exit_text);
    ok = ok && write_indexed_png(dir + "/title.png", 320, 200, title, title_pal, error);
    ok = ok && write_indexed_png(dir + "/menu.png", 320, 200, menu, menu_pal, error);
    if (!ok) {
        std::fprintf(stderr, "artgen: %s\n", error.empty() ? "write failed" : error.c_str());
        return 1;
    }
    return 0;
}
