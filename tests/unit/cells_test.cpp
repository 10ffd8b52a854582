// The cell renderer: 8 and 9 dots, the ninth of the line-drawing glyphs,
// a font of its own with 512 glyphs, and RGB through a palette or not.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/font.h"
#include "platform/screen/cells.h"

TEST(Cells, NinthDotRepeatsOnlyForLineDrawingGlyphs)
{
    // A font whose every line is 01h: only the eighth dot set.
    std::vector<uint8_t> bits(256 * 2, 0x01);
    const Cell_font font{bits.data(), 2, 256};
    for (int glyph : {0xBF, 0xC0, 0xDF, 0xE0, 0x41}) {
        const Text_cell cell{static_cast<uint16_t>(glyph), 3, 5};
        uint8_t line[9];
        draw_cells_line_indices(&cell, 1, font, 9, 1, line);
        EXPECT_EQ(line[7], 3) << glyph;
        EXPECT_EQ(line[0], 5) << glyph;
        EXPECT_EQ(line[8], glyph >= 0xC0 && glyph <= 0xDF ? 3 : 5) << glyph;
        uint8_t narrow[8];
        draw_cells_line_indices(&cell, 1, font, 8, 1, narrow);
        EXPECT_EQ(narrow[7], 3);
        EXPECT_EQ(narrow[6], 5);
    }
}

TEST(Cells, VgaFontWhenNoneGivenAndPastItsHeightBlank)
{
    const Text_cell cell{0xDB, 1, 2};  // the full block
    uint8_t line[16];
    draw_cells_line_indices(&cell, 1, Cell_font{}, 8, 5, line);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], 1);
    const Text_cell a{'A', 1, 2};
    draw_cells_line_indices(&a, 1, Cell_font{}, 8, 5, line);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], font_8x16['A' * 16 + 5] & (0x80 >> x) ? 1 : 2);
}

TEST(Cells, FiveHundredTwelveGlyphsAndRgb)
{
    std::vector<uint8_t> bits(512, 0);
    bits[256 + 'A'] = 0x80;  // one line a glyph: only the second bank's A
    const Cell_font font{bits.data(), 1, 512};
    const Text_cell cells[2] = {{'A', 1, 0}, {256 + 'A', 1, 0}};
    uint8_t line[16];
    draw_cells_line_indices(cells, 2, font, 8, 0, line);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[8], 1);

    const uint32_t palette[2] = {0x102030, 0xA0B0C0};
    uint8_t rgb[2 * 8 * 3];
    draw_cells_line_rgb(cells, 2, font, 8, 0, palette, 2, rgb);
    EXPECT_EQ(rgb[0], 0x10);
    EXPECT_EQ(rgb[8 * 3 + 0], 0xA0);
    EXPECT_EQ(rgb[8 * 3 + 2], 0xC0);
    const Text_cell truecolour{256 + 'A', 0x123456, 0x654321};
    draw_cells_line_rgb(&truecolour, 1, font, 8, 0, nullptr, 0, rgb);
    EXPECT_EQ(rgb[0], 0x12);
    EXPECT_EQ(rgb[2], 0x56);
    EXPECT_EQ(rgb[3], 0x65);
}
