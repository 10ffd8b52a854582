// Terminal cells into the bytes that bring a terminal up to date.
#include "platform/host/terminal/term_cells.h"

#include <cstdio>

#include "platform/machine/utf8.h"

void term_cells_update(const std::vector<Term_cell>& old, const std::vector<Term_cell>& now, int cols,
                       int rows, std::string& out)
{
    if (cols <= 0 || rows <= 0 || now.size() < static_cast<size_t>(cols) * rows) return;
    bool known = old.size() == now.size();
    // Where the terminal's cursor is after our last write; -1: unknown.
    int at_row = -1, at_col = -1;
    bool colours_known = false;
    uint32_t fg = 0, bg = 0;
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            size_t i = static_cast<size_t>(r) * cols + c;
            const Term_cell& cell = now[i];
            if (known && old[i] == cell) continue;
            if (r != at_row || c != at_col) {
                std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
                out += buf;
            }
            if (!colours_known || cell.fg != fg || cell.bg != bg) {
                std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", (cell.fg >> 16) & 255,
                              (cell.fg >> 8) & 255, cell.fg & 255, (cell.bg >> 16) & 255,
                              (cell.bg >> 8) & 255, cell.bg & 255);
                out += buf;
                fg = cell.fg;
                bg = cell.bg;
                colours_known = true;
            }
            char32_t g = cell.glyph;
            if (g < 0x20 || g == 0x7F || (g >= 0x80 && g < 0xA0)) g = U' ';  // never send a control
            utf8_append(out, g);
            at_row = r;
            at_col = c + 1;
            // Past the last column the terminal's cursor is not where we think.
            if (at_col >= cols) at_row = -1;
        }
    }
}
