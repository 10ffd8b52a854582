// Cells in any font, as the VGA's text mode draws them.
#include "platform/screen/cells.h"

#include "platform/machine/font.h"

static const uint8_t* glyph_line(const Cell_font& font, uint16_t glyph, int line)
{
    if (!font.bitmaps) {
        if (line >= 16) return nullptr;
        return &font_8x16[(glyph & 0xFF) * 16 + line];
    }
    const int glyphs = font.glyphs > 0 ? font.glyphs : 256;
    if (line >= font.height) return nullptr;
    return &font.bitmaps[static_cast<std::size_t>(glyph % glyphs) * font.height + line];
}

// The dots of one cell's line as a 9-bit mask, bit 8 leftmost.
static unsigned cell_dots(const Cell_font& font, uint16_t glyph, int line, int cell_width)
{
    const uint8_t* bits = glyph_line(font, glyph, line);
    unsigned dots = bits ? *bits : 0;
    unsigned mask = dots << 1;
    // Line-drawing characters carry their last column into the ninth.
    const unsigned code = glyph & 0xFF;
    if (cell_width == 9 && code >= 0xC0 && code <= 0xDF) mask |= dots & 1;
    return mask;
}

void draw_cells_line_indices(const Text_cell* cells, int columns, const Cell_font& font, int cell_width,
                             int line, uint8_t* out)
{
    for (int c = 0; c < columns; ++c) {
        const Text_cell& cell = cells[c];
        const unsigned mask = cell_dots(font, cell.glyph, line, cell_width);
        const uint8_t fg = static_cast<uint8_t>(cell.fg), bg = static_cast<uint8_t>(cell.bg);
        for (int x = 0; x < cell_width; ++x) *out++ = (mask >> (8 - x)) & 1 ? fg : bg;
    }
}

void draw_cells_line_rgb(const Text_cell* cells, int columns, const Cell_font& font, int cell_width, int line,
                         const uint32_t* palette, std::size_t colours, uint8_t* out)
{
    auto colour = [&](uint32_t c) -> uint32_t {
        if (!palette) return c & 0xFFFFFF;
        return c < colours ? palette[c] & 0xFFFFFF : 0;
    };
    for (int c = 0; c < columns; ++c) {
        const Text_cell& cell = cells[c];
        const unsigned mask = cell_dots(font, cell.glyph, line, cell_width);
        const uint32_t fg = colour(cell.fg), bg = colour(cell.bg);
        for (int x = 0; x < cell_width; ++x) {
            const uint32_t p = (mask >> (8 - x)) & 1 ? fg : bg;
            *out++ = static_cast<uint8_t>(p >> 16);
            *out++ = static_cast<uint8_t>(p >> 8);
            *out++ = static_cast<uint8_t>(p);
        }
    }
}
