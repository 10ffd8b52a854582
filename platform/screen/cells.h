// Text cells of any width and height drawn as a VGA draws them, for the
// scene's formats beyond ANSI: a font of its own (any height, 256 or 512
// glyphs, 8 dots wide), 8- or 9-dot letter spacing, any palette, or 24-bit
// colours. One row of cells at a time, so a tall picture needs little memory.
#pragma once

#include <cstddef>
#include <cstdint>

// A cell: glyph 0-511, colours as palette indices (or 0xRRGGBB when the
// picture is in true colour).
struct Text_cell {
    uint16_t glyph = ' ';
    uint32_t fg = 7;
    uint32_t bg = 0;
};

// A font's bitmaps: `glyphs` x `height` bytes, one a line, bit 7 leftmost;
// null for the VGA's 8x16.
struct Cell_font {
    const uint8_t* bitmaps = nullptr;
    int height = 16;
    int glyphs = 256;
};

// Line `line` (0 .. font height - 1) of a row of `columns` cells as palette
// indices, `cell_width` (8 or 9) dots a cell: the ninth dot is the
// background, except for C0h-DFh, which repeat their eighth as the VGA does
// so boxes join up. Colours are taken as they are (indices below 256).
void draw_cells_line_indices(const Text_cell* cells, int columns, const Cell_font& font, int cell_width,
                             int line, uint8_t* out);
// The same line as RGB, 3 bytes a dot: colours through `palette` (0xRRGGBB
// entries; `colours` of them, an index past them black), or with a null
// palette taken as 0xRRGGBB themselves.
void draw_cells_line_rgb(const Text_cell* cells, int columns, const Cell_font& font, int cell_width, int line,
                         const uint32_t* palette, std::size_t colours, uint8_t* out);
