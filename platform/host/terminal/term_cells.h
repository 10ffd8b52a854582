// The terminal's cell diff: what a terminal shows as cells, and the bytes
// that bring it from one screen of cells to the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Term_cell {
    char32_t glyph = U' ';
    uint32_t fg = 0;  // 0xRRGGBB
    uint32_t bg = 0;
    bool operator==(const Term_cell&) const = default;
};

// Appends to `out` the escape sequences and UTF-8 that turn a terminal showing
// `old` into one showing `now` (row-major, cols x rows, drawn with its top left
// at 1-based terminal position row 1, column 1). Cells that did not change are
// not written. An `old` of another size means the terminal's content is unknown:
// everything is drawn.
void term_cells_update(const std::vector<Term_cell>& old, const std::vector<Term_cell>& now, int cols,
                       int rows, std::string& out);
