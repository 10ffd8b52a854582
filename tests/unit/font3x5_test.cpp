// The 3x5 font on a private machine's frame buffer: glyph shapes, opaque
// 4x5 cells, the advance before each character, centring, characters
// without a glyph, and cells that run off the row or the screen.
#include "viewer/vga/font3x5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"
#include "viewer/vga/vga.h"

namespace {

constexpr uint8_t untouched = 0xEE;

// The glyphs as drawn on paper: five rows of three, top first.
const std::map<char, std::string> paper = {
    {'A', "### #.# #.# ### #.#"}, {'B', "### #.# ### #.# ###"}, {'C', "### #.. #.. #.. ###"},
    {'D', "##. #.# #.# #.# ##."}, {'E', "### #.. ### #.. ###"}, {'F', "### #.. ##. #.. #.."},
    {'G', "### #.. #.. #.# ###"}, {'H', "#.# #.# ### #.# #.#"}, {'I', "### .#. .#. .#. ###"},
    {'J', "### ..# ..# #.# ###"}, {'K', "#.# ##. ##. ##. #.#"}, {'L', "#.. #.. #.. #.. ###"},
    {'M', "#.# ### #.# #.# #.#"}, {'N', "### #.# #.# #.# #.#"}, {'O', "### #.# #.# #.# ###"},
    {'P', "### #.# ### #.. #.."}, {'Q', "### #.# #.# ### ###"}, {'R', "### #.# ##. #.# #.#"},
    {'S', "##. #.. ### ..# .##"}, {'T', "### .#. .#. .#. .#."}, {'U', "#.# #.# #.# #.# ###"},
    {'V', "#.# #.# #.# #.# .#."}, {'W', "#.# #.# #.# ### #.#"}, {'X', "#.# #.# .#. #.# #.#"},
    {'Y', "#.# #.# ##. .#. .#."}, {'Z', "### ..# .#. #.. ###"}, {'!', ".#. .#. .#. ... .#."},
    {'.', "... ... ... ... #.."}, {'1', "##. .#. .#. .#. ###"}, {'2', "##. ..# .#. #.. ###"},
    {'3', "### ..# ### ..# ###"}, {'4', "#.# ### ..# ..# ..#"}, {'5', "### #.. ### ..# ###"},
    {'6', "#.. #.. ### #.# ###"}, {'7', "### ..# ..# ..# ..#"}, {'8', "### #.# ### #.# ###"},
    {'9', "### #.# ### ..# ..#"}, {'0', ".#. #.# #.# #.# .#."}, {'?', ".#. #.# ..# ... ..#"},
    {':', "... .#. ... .#. ..."},
};

struct Font : Private_machine {
    void SetUp() override
    {
        Private_machine::SetUp();
        set_video_mode(0x13);
        std::memset(frame_buffer(), untouched, 65536);
    }
};

uint8_t at(int x, int y) { return frame_buffer()[y * 320 + x]; }

// Expected screen after drawing: each glyph character's 4x5 cell at its x.
void expect_cell(char c, int x, int y, uint8_t colour)
{
    const std::string& rows = paper.at(c);
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(at(x + k, y + r), rows[r * 4 + k] == '#' ? colour : 0)
                << "'" << c << "' row " << r << " column " << k;
        EXPECT_EQ(at(x + 3, y + r), 0) << "'" << c << "' row " << r << " fourth column";
    }
}

void expect_untouched_cell(int x, int y)
{
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(at(x + k, y + r), untouched) << "cell at " << x << " row " << r;
}

int changed_bytes()
{
    int n = 0;
    for (int i = 0; i < 65536; ++i) n += frame_buffer()[i] != untouched;
    return n;
}

}  // namespace

TEST_F(Font, TitlePromptIsCentredWithGapsForSpaces)
{
    const std::string prompt = "Press Any Key To Continue ...";
    ASSERT_EQ(prompt.size(), 29u);
    draw_text(0, 195, 15, true, prompt);
    for (size_t i = 0; i < prompt.size(); ++i) {
        int x = 106 + 4 * static_cast<int>(i);
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[i])));
        if (c == ' ')
            expect_untouched_cell(x, 195);
        else
            expect_cell(c, x, 195, 15);
    }
    // The last cell is at 218; nothing left of 106 or right of 221 changes.
    expect_cell('.', 218, 195, 15);
    EXPECT_EQ(at(218, 199), 15);
    for (int y = 195; y < 200; ++y) {
        EXPECT_EQ(at(105, y), untouched);
        EXPECT_EQ(at(222, y), untouched);
    }
    EXPECT_EQ(changed_bytes(), 24 * 20);
}

TEST_F(Font, EveryGlyphMatchesItsDrawing)
{
    std::string all;
    for (const auto& [c, rows] : paper) all += c;
    ASSERT_EQ(all.size(), 40u);
    // Uncentred at x = 0 the first cell is x 4..7.
    draw_text(0, 20, 200, false, all);
    for (size_t i = 0; i < all.size(); ++i) expect_cell(all[i], 4 + 4 * static_cast<int>(i), 20, 200);
    for (int y = 20; y < 25; ++y) EXPECT_EQ(at(3, y), untouched);
}

TEST_F(Font, SmallLettersDrawTheCapitals)
{
    draw_text(0, 0, 7, false, "abcdefghijklmnopqrstuvwxyz");
    draw_text(0, 10, 7, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(std::memcmp(frame_buffer() + r * 320, frame_buffer() + (10 + r) * 320, 320), 0)
            << "row " << r;
}

TEST_F(Font, CharactersWithoutAGlyphOnlyAdvance)
{
    // Space, comma, hyphen, other ASCII and codes above 127 have no glyph.
    const std::string text = std::string("A ,-_*\x80\xC4\xE1") + "B";
    draw_text(0, 50, 9, false, text);
    expect_cell('A', 4, 50, 9);
    for (int i = 1; i <= 8; ++i) expect_untouched_cell(4 + 4 * i, 50);
    expect_cell('B', 4 + 4 * 9, 50, 9);
    EXPECT_EQ(changed_bytes(), 2 * 20);
}

TEST_F(Font, EmptyTextDrawsNothing)
{
    draw_text(0, 0, 15, false, "");
    draw_text(0, 100, 15, true, "");
    EXPECT_EQ(changed_bytes(), 0);
}

TEST_F(Font, CellsRunOnByOffsetAndStopAtTheScreenEnd)
{
    // The cell at x 320 of row 0 lands at the start of row 1.
    draw_text(312, 0, 11, false, "HH");
    expect_cell('H', 316, 0, 11);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(at(k, 1 + r), k < 3 && paper.at('H')[r * 4 + k] == '#' ? 11 : 0);
    // Rows past the bottom are not shown: nothing lands at 64000 or above.
    std::memset(frame_buffer(), untouched, 65536);
    draw_text(100, 197, 11, false, "8");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(at(104, 197 + r), 11);
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(frame_buffer()[i], untouched) << "offset " << i;
}

TEST_F(Font, ColourIsTheLowByteAndAtMost255CharactersAreDrawn)
{
    // Dots take the low byte; the word store leaves the high byte right of
    // a row's last dot (callers pass 0-255, where that is the cell's 0).
    draw_text(-4, 0, 0x0105, false, "I");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(at(k, 0), 5);
    EXPECT_EQ(at(3, 0), 1);
    EXPECT_EQ(at(1, 1), 5);
    EXPECT_EQ(at(3, 1), 0);
    // A 256th character would land at x = 4 + 255 * 4 = 1024, row 3.
    std::memset(frame_buffer(), untouched, 65536);
    draw_text(0, 0, 15, false, std::string(255, ' ') + "8");
    EXPECT_EQ(changed_bytes(), 0);
}
