// PCBoard: text in 80 columns with @X colour codes (@Xbf: background b,
// foreground f, hex digits), @CLS@ (clear), @POS:NN@ (to column NN), line
// ends and tabs; anything else is a character drawn. 1Ah ends it.
#include <cstring>

#include "formats/cell_grid.h"

namespace {

// Turns a PCBoard byte stream into a Picture in one forward pass. read_pcboard keeps a cursor and
// a current colour pair; complete codes, line ends and tabs change that state, and every other
// byte up to the 1Ah is put into a Cell_grid, which is finished into the picture after the loop.
// An @ that opens no complete code falls through to the drawing step, so nothing after it is lost.
constexpr int columns = 80;

int hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool starts(const uint8_t* p, std::size_t left, const char* text)
{
    const std::size_t n = std::strlen(text);
    return left >= n && std::memcmp(p, text, n) == 0;
}

}  // namespace

Picture read_pcboard(const uint8_t* data, std::size_t size)
{
    Picture pic;
    pic.format = Art_format::pcboard;
    pic.palette.assign(vga_palette, vga_palette + 16);
    Cell_grid grid;
    grid.width = columns;
    int row = 0, column = 0;
    uint32_t fg = 7, bg = 0;
    bool bad_code = false;
    for (std::size_t at = 0; at < size; ++at) {
        const uint8_t c = data[at];
        if (c == 0x1A) break;
        if (c == '\n') {
            ++row;
            column = 0;
            continue;
        }
        if (c == '\r') continue;
        if (c == '\t') {
            // Moves to the next multiple of 8: column 3 goes to 8, column 8 to 16. From 72 on the
            // result is 80, which is held at 79.
            column = (column / 8 + 1) * 8;
            if (column >= columns) column = columns - 1;
            continue;
        }
        if (c == '@') {
            const uint8_t* p = data + at + 1;
            const std::size_t left = size - at - 1;
            if (left >= 3 && (p[0] == 'X' || p[0] == 'x')) {
                const int b = hex_digit(p[1]), f = hex_digit(p[2]);
                if (b >= 0 && f >= 0) {
                    bg = static_cast<uint32_t>(b);
                    fg = static_cast<uint32_t>(f);
                    // The loop's own ++at steps over the @, so only the three bytes after it are
                    // added here. The other codes count the same way.
                    at += 3;
                    continue;
                }
                bad_code = true;
            } else if (starts(p, left, "CLS@")) {
                grid.clear();
                row = column = 0;
                at += 4;
                continue;
            } else if (starts(p, left, "POS:")) {
                // Digits start after "POS:", and the bound of 8 allows four at most, so n stays
                // within 9999.
                std::size_t i = 4;
                int n = 0;
                while (i < left && i < 8 && p[i] >= '0' && p[i] <= '9') n = n * 10 + (p[i++] - '0');
                if (i > 4 && i < left && p[i] == '@') {
                    // The code counts columns from 1: 1 gives column 0, 80 gives 79, and 0 or
                    // anything above 80 is held at the nearer edge.
                    column = n < 1 ? 0 : (n > columns ? columns - 1 : n - 1);
                    at += i + 1;
                    continue;
                }
            }
            // Not a code: the @ is text.
        }
        // The wrap waits for the next drawn character, so a line of exactly 80 characters followed
        // by a line end does not leave an empty row.
        if (column >= columns) {
            column = 0;
            ++row;
        }
        grid.put(row, column, Text_cell{c, fg, bg});
        ++column;
    }
    if (bad_code) pic.warnings.push_back("an @X code without two hex digits; drawn as text");
    grid.finish(pic);
    return pic;
}
