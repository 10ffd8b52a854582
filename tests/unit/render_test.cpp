// The renderer against the VGA's rules: cell geometry, the ninth column,
// blink, the colour path (attribute map, DAC, 6-to-8-bit), the cursor shape,
// mode 13h and mode 7.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/machine/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"

namespace {

Machine& fresh_machine(uint8_t mode = 3)
{
    machine_create_private();
    set_video_mode(mode);
    return *machine();
}

uint32_t argb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// The colour a text attribute colour 0-15 shows as, worked out by hand.
uint32_t text_colour(const Machine& m, int colour)
{
    const uint8_t* rgb = &m.dac[m.attr_map[colour] * 3];
    return argb(dac_to_8bit(rgb[0]), dac_to_8bit(rgb[1]), dac_to_8bit(rgb[2]));
}

void put_cell(Machine& m, int col, int row, uint8_t ch, uint8_t attr, int columns = 80)
{
    m.text[(row * columns + col) * 2] = ch;
    m.text[(row * columns + col) * 2 + 1] = attr;
}

uint32_t pixel(const Frame& f, int x, int y) { return f.pixels[static_cast<size_t>(y) * f.width + x]; }

}  // namespace

TEST(Render, FrameSizeFollowsTheMode)
{
    struct Case {
        uint8_t mode;
        int width, height;
    } cases[] = {{3, 720, 400}, {2, 720, 400}, {1, 360, 400}, {0, 360, 400}, {7, 720, 400}, {0x13, 320, 200}};
    for (const Case& c : cases) {
        Machine& m = fresh_machine(c.mode);
        Frame f;
        render_screen(m, f, true, true);
        EXPECT_EQ(f.width, c.width) << "mode " << int(c.mode);
        EXPECT_EQ(f.height, c.height) << "mode " << int(c.mode);
        EXPECT_EQ(f.pixels.size(), size_t(c.width) * c.height);
    }
}

// Every character: columns 0-7 are the glyph; the ninth column is the
// background, except that C0h-DFh repeat the eighth.
TEST(Render, NinthColumnRepeatsOnlyForLineDrawingCharacters)
{
    Machine& m = fresh_machine();
    const uint8_t attr = 0x1E;  // yellow on blue
    for (int ch = 0; ch < 256; ++ch) put_cell(m, ch % 80, ch / 80, static_cast<uint8_t>(ch), attr);
    Frame f;
    render_screen(m, f, true, false);
    const uint32_t fg = text_colour(m, 0xE), bg = text_colour(m, 1);
    int ninth_lit_outside_range = 0;
    for (int ch = 0; ch < 256; ++ch) {
        int x0 = (ch % 80) * 9, y0 = (ch / 80) * 16;
        bool line_char = ch >= 0xC0 && ch <= 0xDF;
        for (int y = 0; y < 16; ++y) {
            uint8_t bits = font_8x16[ch * 16 + y];
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(pixel(f, x0 + x, y0 + y), (bits & (0x80 >> x)) ? fg : bg)
                    << "char " << ch << " row " << y << " col " << x;
            bool lit = line_char && (bits & 1);
            ASSERT_EQ(pixel(f, x0 + 8, y0 + y), lit ? fg : bg) << "char " << ch << " row " << y;
            if (!line_char && (bits & 1)) ++ninth_lit_outside_range;
        }
    }
    // The font does have glyphs outside the range with their eighth column
    // set (the shades, for one), so the rule above was really exercised.
    EXPECT_GT(ninth_lit_outside_range, 0);
}

TEST(Render, HorizontalLineJoinsButShadeDoesNot)
{
    Machine& m = fresh_machine();
    put_cell(m, 0, 0, 0xC4, 0x07);  // single horizontal line
    put_cell(m, 1, 0, 0xB1, 0x07);  // medium shade
    Frame f;
    render_screen(m, f, true, false);
    const uint32_t fg = text_colour(m, 7), bg = text_colour(m, 0);
    int joined = 0;
    for (int y = 0; y < 16; ++y) {
        if (font_8x16[0xC4 * 16 + y] & 1) {
            EXPECT_EQ(pixel(f, 8, y), fg);
            ++joined;
        }
        EXPECT_EQ(pixel(f, 9 + 8, y), bg) << "shade row " << y;
    }
    EXPECT_GT(joined, 0);
}

TEST(Render, BlinkingCellsHideInTheOffPhaseAndKeepTheirBackground)
{
    Machine& m = fresh_machine();
    put_cell(m, 0, 0, 0xDB, 0xC1);  // full block, blue on red, blinking
    put_cell(m, 1, 0, 0xDB, 0x41);  // the same without blink
    const uint32_t fg = text_colour(m, 1), red = text_colour(m, 4), bright_red = text_colour(m, 12);
    ASSERT_NE(red, bright_red);
    for (bool phase : {true, false}) {
        Frame f;
        render_screen(m, f, phase, false);
        // Row 8 of a full block is solid in columns 0-7.
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixel(f, x, 8), phase ? fg : red) << "phase " << phase << " x " << x;
            EXPECT_EQ(pixel(f, 9 + x, 8), fg) << "steady cell, phase " << phase;
        }
    }
}

// Colour 1 goes through the attribute map to whatever DAC entry it names,
// so changing that entry changes the text on screen.
TEST(Render, TextColoursGoThroughAttributeMapAndDac)
{
    Machine& m = fresh_machine();
    put_cell(m, 0, 0, 0xDB, 0x01);
    m.attr_map[1] = 0x40;
    for (int v = 0; v < 64; ++v) {
        m.dac[0x40 * 3] = static_cast<uint8_t>(v);
        m.dac[0x40 * 3 + 1] = static_cast<uint8_t>(63 - v);
        m.dac[0x40 * 3 + 2] = static_cast<uint8_t>(v / 2);
        Frame f;
        render_screen(m, f, true, false);
        EXPECT_EQ(pixel(f, 3, 8), argb(dac_to_8bit(v), dac_to_8bit(63 - v), dac_to_8bit(v / 2))) << v;
    }
}

TEST(Render, CursorShapeScalesToTheSixteenLineCell)
{
    struct Case {
        uint8_t start, end;
        int first, last;  // lines drawn; first > last: none
    } cases[] = {
        {7, 8, 14, 15},   // the underline programs set
        {6, 7, 14, 15},   // the mode set's underline, as thin as the VGA shows it
        {5, 7, 10, 15},   // a thicker one keeps its height
        {8, 9, 1, 0},     // a thin shape below the cell shows nothing
        {0, 7, 0, 15},    // full block
        {3, 4, 6, 9},     // a bar in the middle
        {9, 0, 1, 0},     // start past end: hidden
        {0x26, 7, 1, 0},  // start bit 5: hidden
        {12, 15, 1, 0},   // below the cell: nothing to draw
    };
    for (const Case& c : cases) {
        Machine& m = fresh_machine();
        put_cell(m, 5, 3, ' ', 0x1E);
        bios_set_cursor(5, 3);
        m.bios[bda_cursor_start] = c.start;
        m.bios[bda_cursor_end] = c.end;
        const uint32_t fg = text_colour(m, 0xE), bg = text_colour(m, 1);
        Frame f;
        render_screen(m, f, true, true);
        for (int y = 0; y < 16; ++y) {
            bool on = y >= c.first && y <= c.last;
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(pixel(f, 5 * 9 + x, 3 * 16 + y), on ? fg : bg)
                    << "shape " << int(c.start) << "," << int(c.end) << " line " << y;
        }
        // The off phase never shows it.
        render_screen(m, f, true, false);
        for (int y = 0; y < 16; ++y) ASSERT_EQ(pixel(f, 5 * 9, 3 * 16 + y), bg);
    }
}

TEST(Render, CursorOutsideTheScreenDrawsNothing)
{
    Machine& m = fresh_machine();
    m.bios[bda_cursor_pos] = 200;
    m.bios[bda_cursor_pos + 1] = 40;
    m.bios[bda_cursor_start] = 0;
    m.bios[bda_cursor_end] = 7;
    Frame f;
    render_screen(m, f, true, true);
    const uint32_t bg = text_colour(m, 0);
    for (uint32_t p : f.pixels) ASSERT_EQ(p, bg);
}

TEST(Render, Mode13hShowsTheFrameBufferThroughTheDac)
{
    Machine& m = fresh_machine(0x13);
    for (int i = 0; i < 64000; ++i) m.vram[i] = static_cast<uint8_t>(i * 7);
    m.dac[5 * 3] = 63, m.dac[5 * 3 + 1] = 1, m.dac[5 * 3 + 2] = 32;
    m.vram[199 * 320 + 319] = 5;
    Frame f;
    render_screen(m, f, true, true);
    for (int i : {0, 1, 320, 12345, 63998}) {
        const uint8_t* rgb = &m.dac[m.vram[i] * 3];
        EXPECT_EQ(f.pixels[i], argb(dac_to_8bit(rgb[0]), dac_to_8bit(rgb[1]), dac_to_8bit(rgb[2]))) << i;
    }
    EXPECT_EQ(pixel(f, 319, 199), argb(255, 4, 130));
}

TEST(Render, FortyColumnModesReadFortyCellsARow)
{
    Machine& m = fresh_machine(1);
    put_cell(m, 39, 0, 0xDB, 0x0F, 40);
    put_cell(m, 0, 1, 0xDB, 0x0C, 40);
    Frame f;
    render_screen(m, f, true, false);
    EXPECT_EQ(pixel(f, 39 * 9 + 3, 8), text_colour(m, 15));
    EXPECT_EQ(pixel(f, 3, 16 + 8), text_colour(m, 12));
}

TEST(Render, MonochromeModeShowsGreyShadesAndUnderline)
{
    Machine& m = fresh_machine(7);
    put_cell(m, 0, 0, 0xDB, 0x07);  // normal
    put_cell(m, 1, 0, 0xDB, 0x0F);  // intense
    put_cell(m, 2, 0, ' ', 0x70);   // reverse: a lit cell
    put_cell(m, 3, 0, ' ', 0x01);   // underline
    put_cell(m, 4, 0, 0xDB, 0x00);  // invisible
    Frame f;
    render_screen(m, f, true, false);
    const uint32_t black = text_colour(m, 0), normal = text_colour(m, 7), bright = text_colour(m, 15);
    EXPECT_EQ(pixel(f, 3, 8), normal);
    EXPECT_EQ(pixel(f, 9 + 3, 8), bright);
    EXPECT_EQ(pixel(f, 18 + 3, 8), normal);
    EXPECT_EQ(pixel(f, 27 + 3, 8), black);
    EXPECT_EQ(pixel(f, 27 + 3, 15), normal);
    EXPECT_EQ(pixel(f, 36 + 3, 8), black);
}

// The front ends redraw only when the visible state differs: every byte a
// person could see counts, and nothing else does.
TEST(VisibleState, ChangesAPersonSeesAndOnlyThose)
{
    struct Case {
        const char* what;
        uint8_t mode;
        void (*change)(Machine&);
        bool seen;
    };
    const Case cases[] = {
        {"a character", 3, [](Machine& m) { m.text[3998] = 'x'; }, true},
        {"an attribute", 3, [](Machine& m) { m.text[1] = 0x1F; }, true},
        {"the cursor", 3, [](Machine& m) { m.bios[bda_cursor_pos] = 5; }, true},
        {"the cursor shape", 3, [](Machine& m) { m.bios[bda_cursor_start] = 0x20; }, true},
        {"the attribute map", 3, [](Machine& m) { m.attr_map[4] = 9; }, true},
        {"a DAC value", 3, [](Machine& m) { m.dac[767] = 1; }, true},
        {"the mode", 3, [](Machine& m) { m.bios[bda_video_mode] = 2; }, true},
        {"the frame buffer in text mode", 3, [](Machine& m) { m.vram[10] = 9; }, false},
        {"text past 40 columns' cells", 1, [](Machine& m) { m.text[2000] = 'x'; }, false},
        {"a pixel", 0x13, [](Machine& m) { m.vram[63999] = 9; }, true},
        {"text memory in mode 13h", 0x13, [](Machine& m) { m.text[0] = 'x'; }, false},
        {"a hidden pixel offset", 0x13, [](Machine& m) { m.vram[64000] = 9; }, false},
    };
    for (const Case& c : cases) {
        Machine& m = fresh_machine(c.mode);
        std::vector<uint8_t> seen;
        copy_visible_state(m, seen);
        EXPECT_TRUE(visible_state_matches(m, seen)) << c.what;
        c.change(m);
        EXPECT_EQ(!visible_state_matches(m, seen), c.seen) << c.what;
    }
}

// The indexed picture is render_screen's through its palette, in every mode
// and in both blink and cursor phases, with a remapped attribute map, a
// cursor on a blinking cell and every character and attribute on screen.
TEST(RenderIndexed, PaletteOfIndicesIsTheArgbPicture)
{
    for (uint8_t mode : {0, 1, 2, 3, 7, 0x13}) {
        Machine& m = fresh_machine(mode);
        const int columns = mode <= 1 ? 40 : 80;
        for (int i = 0; i < columns * 25; ++i)
            put_cell(m, i % columns, i / columns, static_cast<uint8_t>(i),
                     static_cast<uint8_t>(i * 11 + i / 256), columns);
        put_cell(m, 4, 2, 0xC4, 0x9C, columns);  // blinking line character
        m.bios[bda_cursor_pos] = 4;
        m.bios[bda_cursor_pos + 1] = 2;
        for (int i = 0; i < 16; ++i) m.attr_map[i] = static_cast<uint8_t>(i * 13 + 7);
        for (int i = 0; i < 768; ++i) m.dac[i] = static_cast<uint8_t>((i * 29) % 64);
        for (int i = 0; i < 64000; ++i) m.vram[i] = static_cast<uint8_t>(i * 3 + i / 320);
        for (int phase = 0; phase < 4; ++phase) {
            const bool blink_on = phase & 1, cursor_on = phase & 2;
            SCOPED_TRACE(testing::Message()
                         << "mode " << int(mode) << " blink " << blink_on << " cursor " << cursor_on);
            Frame argb;
            Indexed_frame indexed;
            render_screen(m, argb, blink_on, cursor_on);
            render_screen_indexed(m, indexed, blink_on, cursor_on);
            ASSERT_EQ(indexed.width, argb.width);
            ASSERT_EQ(indexed.height, argb.height);
            ASSERT_EQ(indexed.pixels.size(), argb.pixels.size());
            ASSERT_EQ(indexed.palette.size(), mode == 0x13 ? 256u : 16u);
            for (size_t i = 0; i < argb.pixels.size(); ++i)
                ASSERT_EQ(indexed.palette[indexed.pixels[i]], argb.pixels[i]) << "pixel " << i;
        }
    }
}

// iCE colours: attribute bit 7 is the background's intensity and nothing
// blinks; without them the same cells blink on a dark background.
TEST(RenderIndexed, BrightBackgroundsInPlaceOfBlink)
{
    // 'A' in yellow on blink+blue, a blank on blink+black, 'B' without bit 7.
    const uint8_t cells[] = {'A', 0x9E, ' ', 0x80, 'B', 0x1E};
    const size_t stride = 3 * 9;
    for (bool blink_on : {false, true}) {
        SCOPED_TRACE(blink_on ? "blink on" : "blink off");
        std::vector<uint8_t> ice(stride * 16), plain(stride * 16);
        render_text_row_indices(cells, 3, blink_on, ice.data(), stride, true);
        render_text_row_indices(cells, 3, blink_on, plain.data(), stride);
        int ice_glyph = 0, plain_glyph = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 9; ++x) {
                ice_glyph += ice[y * stride + x] == 14;
                plain_glyph += plain[y * stride + x] == 14;
                EXPECT_TRUE(ice[y * stride + x] == 14 || ice[y * stride + x] == 9);
                EXPECT_TRUE(plain[y * stride + x] == 14 || plain[y * stride + x] == 1);
                EXPECT_EQ(ice[y * stride + 9 + x], 8);    // bright black
                EXPECT_EQ(plain[y * stride + 9 + x], 0);  // black
                // The cell without bit 7 is the same either way.
                EXPECT_EQ(ice[y * stride + 18 + x], plain[y * stride + 18 + x]);
            }
        }
        EXPECT_GT(ice_glyph, 0);
        EXPECT_EQ(plain_glyph > 0, blink_on);
    }
}

// A row of cells drawn on its own is that row of the colour text screen
// (without the cursor), at the stride it is given.
TEST(RenderIndexed, OneRowOfCellsIsThatRowOfTheScreen)
{
    for (uint8_t mode : {1, 3}) {
        Machine& m = fresh_machine(mode);
        const int columns = mode <= 1 ? 40 : 80;
        for (int col = 0; col < columns; ++col)
            put_cell(m, col, 7, static_cast<uint8_t>(0xB0 + col), static_cast<uint8_t>(col * 19 + 0x80),
                     columns);
        for (bool blink_on : {false, true}) {
            Indexed_frame screen;
            render_screen_indexed(m, screen, blink_on, false);
            const size_t stride = static_cast<size_t>(columns) * 9 + 5;
            std::vector<uint8_t> band(stride * 16, 0xEE);
            render_text_row_indices(&m.text[7 * columns * 2], columns, blink_on, band.data(), stride);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < columns * 9; ++x)
                    ASSERT_EQ(band[y * stride + x], screen.pixels[(7 * 16 + y) * screen.width + x])
                        << x << "," << y;
                for (size_t x = columns * 9; x < stride; ++x)
                    ASSERT_EQ(band[y * stride + x], 0xEE) << "past the row";
            }
        }
    }
}

// The window keeps a last screen only when it shows something: a glyph, a
// coloured background, a lit pixel, or a DAC that lights what is there.
TEST(Render, ShowsSomethingOnlyWhereAPixelIsLit)
{
    struct Case {
        const char* what;
        uint8_t mode;
        void (*paint)(Machine&);
        bool shows;
    } cases[] = {
        {"a blank text screen", 3, [](Machine&) {}, false},
        {"one glyph", 3, [](Machine& m) { put_cell(m, 40, 12, 'A', 0x07); }, true},
        {"a blank in a coloured background", 3, [](Machine& m) { put_cell(m, 0, 24, ' ', 0x10); }, true},
        {"a glyph black on black", 3, [](Machine& m) { put_cell(m, 5, 5, 'A', 0x00); }, false},
        {"a glyph blinking, shown phase", 3, [](Machine& m) { put_cell(m, 5, 5, 'A', 0x87); }, true},
        {"mode 13h all black", 0x13, [](Machine&) {}, false},
        {"mode 13h one pixel", 0x13, [](Machine& m) { m.vram[199 * 320 + 319] = 15; }, true},
        {"mode 13h a pixel of a black entry", 0x13,
         [](Machine& m) {
             m.vram[100] = 1;
             std::memset(&m.dac[3], 0, 3);
         },
         false},
        {"mode 13h entry 0 made grey", 0x13, [](Machine& m) { std::memset(&m.dac[0], 20, 3); }, true},
        {"text with colour 0 made grey", 3, [](Machine& m) { std::memset(&m.dac[0], 20, 3); }, true},
    };
    for (const Case& c : cases) {
        Machine& m = fresh_machine(c.mode);
        c.paint(m);
        EXPECT_EQ(screen_shows_something(m), c.shows) << c.what;
    }
}
