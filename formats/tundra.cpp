// TundraDraw: 18h "TUNDRA24", then a stream in 80 columns of characters and
// opcodes: 1 moves the cursor (row, column as 32-bit big-endian numbers);
// 2, 4 and 6 draw the next byte in a new foreground, background or both
// (each a 32-bit big-endian 0RRGGBBh). Colours are 24-bit.
#include <cstring>

#include "formats/cell_grid.h"

namespace {

constexpr int columns = 80;
constexpr std::size_t header_size = 9;
enum : uint8_t { op_position = 1, op_foreground = 2, op_background = 4, op_both = 6 };

uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

Picture read_tundra(const uint8_t* data, std::size_t size)
{
    Picture pic;
    pic.format = Art_format::tundra;
    pic.true_colour = true;
    pic.palette.assign(vga_palette, vga_palette + 16);
    Cell_grid grid;
    grid.width = columns;
    grid.blank = Text_cell{' ', 0xAAAAAA, 0x000000};
    if (size < header_size || data[0] != 0x18 || std::memcmp(data + 1, "TUNDRA24", 8) != 0) {
        pic.warnings.push_back("not a TundraDraw file: no 18h \"TUNDRA24\" header");
        grid.finish(pic);
        return pic;
    }
    long long row = 0, column = 0;
    uint32_t fg = 0xAAAAAA, bg = 0x000000;
    bool cut = false, far = false;
    for (std::size_t at = header_size; at < size; ++at) {
        if (column >= columns) {
            column = 0;
            ++row;
        }
        uint8_t ch = data[at];
        const std::size_t left = size - at - 1;
        if (ch == op_position) {
            if (left < 8) {
                cut = true;
                break;
            }
            row = be32(data + at + 1);
            column = be32(data + at + 5);
            if (column >= columns || row >= grid.rows_max()) far = true;
            if (column >= columns) column = columns - 1;
            if (row >= grid.rows_max()) row = grid.rows_max() - 1;
            grid.reach(static_cast<int>(row));
            at += 8;
            continue;
        }
        if (ch == op_foreground || ch == op_background) {
            if (left < 5) {
                cut = true;
                break;
            }
            (ch == op_foreground ? fg : bg) = be32(data + at + 2) & 0xFFFFFF;
            ch = data[at + 1];
            at += 5;
        } else if (ch == op_both) {
            if (left < 9) {
                cut = true;
                break;
            }
            fg = be32(data + at + 2) & 0xFFFFFF;
            bg = be32(data + at + 6) & 0xFFFFFF;
            ch = data[at + 1];
            at += 9;
        }
        // An opcode's own byte after a colour is not a character to draw.
        if (ch == op_position || ch == op_foreground || ch == op_background || ch == op_both) continue;
        grid.put(static_cast<int>(row), static_cast<int>(column), Text_cell{ch, fg, bg});
        ++column;
    }
    if (cut) pic.warnings.push_back("an opcode is cut short at the end");
    if (far) pic.warnings.push_back("a cursor move past the picture's bounds; held at its edge");
    grid.finish(pic);
    return pic;
}
