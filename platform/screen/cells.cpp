// Cells in any font, as the VGA's text mode draws them.
#include "platform/screen/cells.h"

#include <bit>
#include <cstring>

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

// The dots of one cell's line as a 9-bit mask, bit 8 leftmost (for RGB).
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

// Byte b of a glyph line as 8 mask bytes, FFh where a dot is set, the
// leftmost dot first in memory.
static const uint64_t* dot_masks()
{
    static const auto table = [] {
        static uint64_t t[256];
        for (int b = 0; b < 256; ++b) {
            uint64_t m = 0;
            for (int x = 0; x < 8; ++x)
                if (b & (0x80 >> x)) m |= uint64_t{0xFF} << (x * 8);
            t[b] = m;
        }
        return t;
    }();
    return table;
}

// The mask bytes go to memory lowest first.
static_assert(std::endian::native == std::endian::little);

void draw_cells_line_indices(const Text_cell* cells, int columns, const Cell_font& font, int cell_width,
                             int line, uint8_t* out)
{
    const uint64_t* masks = dot_masks();
    constexpr uint64_t spread = 0x0101010101010101ull;
    for (int c = 0; c < columns; ++c) {
        const Text_cell& cell = cells[c];
        const uint8_t* bits = glyph_line(font, cell.glyph, line);
        const uint8_t dots = bits ? *bits : 0;
        const uint8_t fg = static_cast<uint8_t>(cell.fg), bg = static_cast<uint8_t>(cell.bg);
        const uint64_t m = masks[dots];
        const uint64_t eight = (fg * spread & m) | (bg * spread & ~m);
        std::memcpy(out, &eight, 8);
        out += 8;
        if (cell_width == 9) {
            // Line-drawing characters carry their last column into the ninth.
            const unsigned code = cell.glyph & 0xFF;
            *out++ = code >= 0xC0 && code <= 0xDF && (dots & 1) ? fg : bg;
        }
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
