// The viewer's built-in art against what the program expects of it: sizes,
// the palette construction entry by entry, the pictures' colour sets and
// empty areas, the menu's command lines, and the exit screen's blank band
// and character set. Also the art source formats' error handling.
#include "viewer/art/art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/dac.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tools/art/artfile.h"
#include "viewer/vga/vga.h"

namespace {

// Checks the viewer's built-in pictures, palettes and exit screen byte by byte against rules
// stated independently here, then feeds the art text parsers good and broken sources. The menu
// palette is rebuilt from a ring description and compared with the stored one; the title palette
// is then checked against the menu's, so the first comparison underpins the second. The pictures
// are flat arrays of palette indices, 320 to a row, so their tests speak of the same index numbers
// as the palette tests. One test needs a live machine, because the fade is judged by the DAC and
// frame buffer it leaves behind.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb entry(const unsigned char* pal, int i) { return {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]}; }

// The menu palette read off its description: a colour of a hue ring at
// position p of 6n, walking green up, red down, blue up, green down, red
// up, blue down in steps of 12 from (H, L, L).
Rgb ring_colour(int high, int low, int p)
{
    // A leg has n steps, so high - low must be a multiple of 12 and at least 12, or p / n divides
    // by zero. For (63, 3) n is 5 and the ring has 30 colours; p = 7 falls on leg 1 with t = 24,
    // which gives (39, 63, 3).
    int n = (high - low) / 12;
    int leg = p / n, t = 12 * (p % n);
    switch (leg) {
    case 0: return {high, low + t, low};
    case 1: return {high - t, high, low};
    case 2: return {low, high, low + t};
    case 3: return {low, high - t, high};
    case 4: return {low + t, low, high};
    default: return {high, low, high - t};
    }
}

// Order is everything here, since a colour's index is simply its place in the vector: 32 greys,
// 210 ring colours (32-241), six more greys (242-247) and eight single colours (248-255), 256 in
// all.
std::vector<Rgb> described_menu_palette()
{
    std::vector<Rgb> pal;
    for (int k = 0; k <= 15; ++k) pal.push_back({2 * k, 2 * k, 2 * k});
    for (int k = 16; k <= 31; ++k) pal.push_back({2 * k + 1, 2 * k + 1, 2 * k + 1});
    const int rings[15][2] = {{63, 51}, {63, 39}, {63, 27}, {63, 15}, {63, 3},  {51, 3},  {39, 3}, {27, 3},
                              {15, 3},  {27, 15}, {39, 15}, {51, 15}, {51, 27}, {51, 39}, {39, 27}};
    for (const auto& ring : rings) {
        // Six legs of (high - low) / 12 steps come to (high - low) / 2 entries, so {63, 51} adds 6
        // and {63, 3} adds 30.
        int size = (ring[0] - ring[1]) / 2;
        // Four rings, those from 63, 51, 39 and 27 down to 3, are stored rotated by one, with
        // their last position first; {15, 3} is not. Ring {63, 3} starts at entry 92, which
        // therefore holds position 29, (63, 3, 15), while position 0 follows at 93.
        bool last_first = ring[1] == 3 && ring[0] != 15;
        for (int j = 0; j < size; ++j) {
            int p = last_first ? (j == 0 ? size - 1 : j - 1) : j;
            pal.push_back(ring_colour(ring[0], ring[1], p));
        }
    }
    // These land on entries 242-247, which makes 247 the full white that the menu panel's edge is
    // tested for.
    for (int v : {3, 15, 27, 39, 51, 63}) pal.push_back({v, v, v});
    for (Rgb c : {Rgb{63, 22, 3}, Rgb{39, 7, 5}, Rgb{36, 36, 63}, Rgb{0, 0, 0}, Rgb{22, 22, 22},
                  Rgb{38, 38, 38}, Rgb{52, 52, 52}, Rgb{63, 0, 0}})
        pal.push_back(c);
    return pal;
}

// The braces pick the set's iterator-range constructor, as pointers do not convert to int. The
// picture must hold 64000 bytes, 320 x 200.
std::set<int> indices_of(const unsigned char* picture) { return {picture, picture + 64000}; }

}  // namespace

TEST(Art, BlocksHaveTheirSizes)
{
    // 64000 is 320 x 200 pixels, 768 is 256 entries of three bytes, and 4000 is 80 x 25 cells of a
    // character and an attribute. The loops below index up to these limits without checking again.
    EXPECT_EQ(title_picture_size, 64000u);
    EXPECT_EQ(menu_picture_size, 64000u);
    EXPECT_EQ(title_palette_size, 768u);
    EXPECT_EQ(menu_palette_size, 768u);
    EXPECT_EQ(exit_screen_size, 4000u);
}

TEST(Art, MenuPaletteFollowsItsConstructionEntryByEntry)
{
    std::vector<Rgb> want = described_menu_palette();
    // Must stop the test when it fails, since the loop reads want[i] up to 255.
    ASSERT_EQ(want.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        Rgb got = entry(menu_palette, i);
        EXPECT_EQ(got, want[i]) << "entry " << i << ": " << got.r << " " << got.g << " " << got.b << " for "
                                << want[i].r << " " << want[i].g << " " << want[i].b;
    }
    // Landmarks: the prompt grey, the rings' first entries, a rotated ring's start.
    EXPECT_EQ(entry(menu_palette, 15), (Rgb{30, 30, 30}));
    // Written as plain numbers so that a mistake in the helper above cannot vouch for itself.
    EXPECT_EQ(entry(menu_palette, 16), (Rgb{33, 33, 33}));
    EXPECT_EQ(entry(menu_palette, 32), (Rgb{63, 51, 51}));
    EXPECT_EQ(entry(menu_palette, 92), (Rgb{63, 3, 15}));
    EXPECT_EQ(entry(menu_palette, 93), (Rgb{63, 3, 3}));
    EXPECT_EQ(entry(menu_palette, 97), (Rgb{63, 51, 3}));
    EXPECT_EQ(entry(menu_palette, 241), (Rgb{39, 27, 39}));
    EXPECT_EQ(entry(menu_palette, 242), (Rgb{3, 3, 3}));
}

TEST(Art, TitlePaletteDiffersFromTheMenuOnlyInEntry122)
{
    EXPECT_EQ(entry(title_palette, 122), (Rgb{51, 3, 5}));
    EXPECT_EQ(entry(menu_palette, 122), (Rgb{51, 3, 15}));
    for (int i = 0; i < 256; ++i)
        if (i != 122) {
            EXPECT_EQ(entry(title_palette, i), entry(menu_palette, i)) << "entry " << i;
        }
    // A VGA DAC component has six bits, so 63 is the largest value it can hold.
    for (int i = 0; i < 768; ++i) {
        EXPECT_LE(title_palette[i], 63);
        EXPECT_LE(menu_palette[i], 63);
    }
}

TEST(Art, TitlePictureKeepsToItsAreaAndColours)
{
    // 122 is left out on purpose: it is the one entry where the two palettes differ, and the title
    // picture does not use it. Index 0 is counted and skipped before this set is consulted.
    std::set<int> allowed = {0, 248, 124, 148, 166, 165, 176, 138, 172, 160, 108, 109, 110, 111};
    for (int i = 16; i <= 31; ++i) allowed.insert(i);
    int black = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int v = title_picture[y * 320 + x];
            if (v == 0) {
                ++black;
                continue;
            }
            ASSERT_TRUE(x >= 23 && x <= 280 && y >= 36 && y <= 187) << "pixel " << x << "," << y;
            ASSERT_TRUE(allowed.count(v)) << "index " << v << " at " << x << "," << y;
        }
    // Mostly black; rows 188-199 (the prompt's band among them) all black.
    EXPECT_GT(black, 64000 * 70 / 100);
    // Together the two bounds put the black pixels between 44800 and 57600 of the 64000.
    EXPECT_LT(black, 64000 * 90 / 100);
    for (int i = 188 * 320; i < 64000; ++i) ASSERT_EQ(title_picture[i], 0);
    // The letters' greys, the flames and the blues are all there.
    std::set<int> used = indices_of(title_picture);
    for (int v : {16 + 8, 248, 176, 138, 108}) EXPECT_TRUE(used.count(v)) << "index " << v;
    EXPECT_FALSE(used.count(122));
}

TEST(Art, MenuPictureUsesItsFifteenColoursAndListsEightLines)
{
    std::set<int> allowed = {0, 15, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 247, 97};
    std::set<int> used = indices_of(menu_picture);
    for (int v : used) EXPECT_TRUE(allowed.count(v)) << "index " << v;
    EXPECT_TRUE(used.count(97));   // the emblem
    EXPECT_TRUE(used.count(247));  // the panel's edge
    EXPECT_EQ(menu_picture[63999], 0);
    // The panel: grey fill inside a white edge at about x 67-251, y 84-179.
    int grey = 0;
    for (int y = 84; y <= 179; ++y)
        for (int x = 67; x <= 251; ++x) grey += menu_picture[y * 320 + x] == 15;
    // The box is 185 x 96 pixels with its edge included, so more than 8880 must be grey; the edge
    // and the lettering take up part of the rest.
    EXPECT_GT(grey, 185 * 96 / 2);
    EXPECT_EQ(menu_picture[84 * 320 + 160], 247);
    EXPECT_EQ(menu_picture[179 * 320 + 160], 247);
    EXPECT_EQ(menu_picture[130 * 320 + 67], 247);
    EXPECT_EQ(menu_picture[130 * 320 + 251], 247);
    // Lettering inside the panel comes in eight bands on a 10-row pitch.
    std::vector<int> starts;
    bool in_band = false;
    // A row counts as dark if it has a pixel of index 0 between x 95 and 245, and a band starts
    // where a dark row follows one that is not. Two lines of lettering with no clear row between
    // them would count as one band and fail the count of eight.
    for (int y = 86; y <= 177; ++y) {
        bool dark = false;
        for (int x = 95; x <= 245; ++x) dark = dark || menu_picture[y * 320 + x] == 0;
        if (dark && !in_band) starts.push_back(y);
        in_band = dark;
    }
    ASSERT_EQ(starts.size(), 8u);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 10);
}

TEST(Art, ExitScreenHasItsBlankBandAndOnlyBlockCharacters)
{
    const std::set<int> chars = {0x20, 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    const std::set<int> attrs = {0x05, 0x07, 0x08, 0x0D, 0x0F, 0x50, 0x5D,
                                 0x5F, 0x71, 0x75, 0x78, 0x7D, 0x7F};
    // Rows and columns count from 1, as on a text screen: row 1, column 1 is byte 0, and row 25,
    // column 80 is byte 3998. The character comes first, its attribute second.
    auto cell = [](int row, int col) { return &exit_screen[((row - 1) * 80 + col - 1) * 2]; };
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const unsigned char* c = cell(row, col);
            ASSERT_TRUE(chars.count(c[0]))
                << "character " << int(c[0]) << " at row " << row << " col " << col;
            ASSERT_TRUE(attrs.count(c[1]))
                << "attribute " << int(c[1]) << " at row " << row << " col " << col;
            if (row == 1 || row >= 21) {
                ASSERT_EQ(c[0], ' ') << "row " << row << " col " << col;
                ASSERT_EQ(c[1], 0x0F) << "row " << row << " col " << col;
            }
        }
    // The logo fills rows 2-16; the word keeps to columns 31-72 of rows 17-20.
    int logo = 0, word = 0;
    for (int row = 2; row <= 20; ++row)
        for (int col = 1; col <= 80; ++col) {
            if (cell(row, col)[0] == ' ') continue;
            if (row <= 16) {
                ++logo;
            } else {
                ++word;
                EXPECT_TRUE(col >= 31 && col <= 72) << "row " << row << " col " << col;
            }
        }
    // The logo's 15 rows have 1200 cells and the word's area 4 x 42 = 168, so both floors ask for
    // about a quarter of the space to be more than spaces.
    EXPECT_GT(logo, 300);
    EXPECT_GT(word, 40);
}

TEST(Art, TitleFadeInEndsOnTheTitlePaletteAndShowsRowsUpTo194)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    set_mode_13h();
    // Marks the last five rows (62400 = 195 x 320) after the mode is set and before the fade, so
    // that any write of the fade past its length shows up in the final loop.
    std::fill(frame_buffer() + 62400, frame_buffer() + 64000, 0xEE);
    fade_in_picture(title_picture, title_palette, 62400);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(machine()->dac[i], title_palette[i]) << "DAC byte " << i;
    // The menu palette has 15 here, so this tells which of the two palettes was loaded.
    EXPECT_EQ(machine()->dac[122 * 3 + 2], 5);
    EXPECT_TRUE(std::equal(title_picture, title_picture + 62400, frame_buffer()));
    // Rows 195-199 are the prompt's; the picture does not reach them.
    for (int i = 62400; i < 64000; ++i) ASSERT_EQ(frame_buffer()[i], 0xEE) << "offset " << i;
}

// --- The source formats --------------------------------------------------------

namespace {

// The caller's first rows must bring their own bars and newline, because they are pasted in as
// they are; that lets a test break one row while the other 24 stay valid. The filler colour rows
// use '.', so a legend should define it.
std::string screen_source(const std::string& first_char_row, const std::string& first_colour_row,
                          const std::string& legend = "[legend]\n. 0F\nm 05\n")
{
    std::string blank = "|" + std::string(80, ' ') + "|\n";
    std::string dots = "|" + std::string(80, '.') + "|\n";
    std::string text = legend + "[characters]\n" + first_char_row;
    for (int r = 1; r < 25; ++r) text += blank;
    text += "[colours]\n" + first_colour_row;
    for (int r = 1; r < 25; ++r) text += dots;
    return text;
}

}  // namespace

TEST(ArtSources, ScreenTextRoundTripsAndReadsBlockCharacters)
{
    // Eight block characters, a space, 'A', 'z' and 69 spaces make 80 cells, though the row is
    // longer in bytes because each block character takes three in UTF-8.
    std::string row = "|\u2591\u2592\u2593\u2588\u2584\u258C\u2590\u2580 Az" + std::string(69, ' ') + "|\n";
    std::string colours = "|mmmmmmmmm" + std::string(71, '.') + "|\n";
    std::vector<uint8_t> cells;
    std::string error;
    ASSERT_TRUE(parse_screen_text(screen_source(row, colours), cells, error)) << error;
    ASSERT_EQ(cells.size(), 4000u);
    const uint8_t want[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, ' ', 'A', 'z'};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(cells[i * 2], want[i]) << "cell " << i;
        // The colour row has nine 'm' and then dots, so cells 0-8 carry 05 and 'A' and 'z' carry
        // 0F.
        EXPECT_EQ(cells[i * 2 + 1], i < 9 ? 0x05 : 0x0F) << "cell " << i;
    }
    std::vector<uint8_t> again;
    ASSERT_TRUE(parse_screen_text(format_screen_text(cells, "# again\n"), again, error)) << error;
    // Compares the cells, not the source text, so the formatter is free to lay out its text
    // differently.
    EXPECT_EQ(again, cells);
}

TEST(ArtSources, BadScreenTextIsRefusedWithAReason)
{
    std::string ok_row = "|" + std::string(80, ' ') + "|\n";
    std::string ok_colours = "|" + std::string(80, '.') + "|\n";
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"short row", screen_source("|" + std::string(79, ' ') + "|\n", ok_colours), "79 cells"},
        {"no bars", screen_source(std::string(80, 'A') + "\n", ok_colours), "between '|' bars"},
        {"foreign character", screen_source("|\u00e9" + std::string(79, ' ') + "|\n", ok_colours),
         "code page 437"},
        {"broken UTF-8", screen_source("|\xC3" + std::string(79, ' ') + "|\n", ok_colours),
         "malformed UTF-8"},
        {"rows before a section", "|" + std::string(80, ' ') + "|\n", "[characters]"},
        {"unknown colour letter", screen_source(ok_row, "|x" + std::string(79, '.') + "|\n"), "legend"},
        {"bad legend", screen_source(ok_row, ok_colours, "[legend]\n. zz\n"), "legend line"},
        {"rows missing", "[legend]\n. 0F\n[characters]\n" + ok_row + "[colours]\n" + ok_colours,
         "25 character rows"},
        {"empty", "", "25 character rows"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> cells;
        std::string error;
        EXPECT_FALSE(parse_screen_text(c.text, cells, error)) << c.what;
        // Looking for the reason as well as the refusal keeps a case from passing because the
        // parser tripped over something else.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ArtSources, PaletteTextRoundTripsAndRefusesBadEntries)
{
    std::vector<uint8_t> pal(menu_palette, menu_palette + 768);
    std::string text = format_palette_text(pal, "# test\n");
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(parse_palette_text(text, back, error)) << error;
    EXPECT_EQ(back, pal);

    // Builds 256 valid lines with the one at `index` replaced. An index of -1 replaces none, which
    // the "too many" case uses to append a 257th line to a complete palette.
    auto with_line = [&](int index, const std::string& line) {
        std::string out;
        for (int i = 0; i < 256; ++i) out += i == index ? line + "\n" : std::to_string(i) + ": 1 2 3\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"value above 63", with_line(5, "5: 64 0 0"), "0-63"},
        {"negative value", with_line(5, "5: 0 -1 0"), "0-63"},
        {"out of order", with_line(5, "6: 0 0 0"), "where 5 was due"},
        {"missing value", with_line(5, "5: 0 0"), "INDEX: R G B"},
        {"trailing junk", with_line(5, "5: 0 0 0 7"), "INDEX: R G B"},
        {"too few", "0: 1 1 1\n", "not 256"},
        {"too many", with_line(-1, "") + "256: 0 0 0\n", "more than 256"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p;
        std::string err;
        EXPECT_FALSE(parse_palette_text(c.text, p, err)) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    }
}

TEST(ArtSources, SixBitValuesSurviveThePngPalette)
{
    // Coming back unchanged for all 64 values means that no two of them share an 8-bit value, so a
    // palette can pass through 8-bit colour without loss.
    for (int v = 0; v < 64; ++v) EXPECT_EQ(dac8_to_6(dac_to_8bit(static_cast<uint8_t>(v))), v);
    // Full level must reach 255; a bare shift by two bits would stop at 252.
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(0), 0);
}
