// What the readers share: the VGA's colours, attribute bytes as cells.
#include <algorithm>

#include "formats/formats.h"

// Converts text-mode bytes into the cells and colours of a Picture. pairs_to_rows works out the
// size, fills the cells with blanks and then has cells_from_attributes write the real pairs over
// them, while rgb_from_dac converts palette entries.
const uint32_t vga_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void cells_from_attributes(const uint8_t* pairs, std::size_t count, bool ice, Text_cell* out)
{
    // With ice, bit 7 counts as a fourth background bit; otherwise it is dropped. Attribute 9Fh
    // gives background 9 with ice and 1 without.
    const uint8_t background = ice ? 0x0F : 0x07;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t attr = pairs[i * 2 + 1];
        out[i] = Text_cell{pairs[i * 2], static_cast<uint32_t>(attr & 15),
                           static_cast<uint32_t>((attr >> 4) & background)};
    }
}

uint32_t rgb_from_dac(const uint8_t* rgb)
{
    auto eight = [](uint8_t v) -> uint32_t {
        v &= 63;
        // Repeating the top two bits at the bottom stretches 0-63 over the full 0-255: 63 becomes
        // 255 and 32 becomes 130.
        return static_cast<uint32_t>((v << 2) | (v >> 4));
    };
    return (eight(rgb[0]) << 16) | (eight(rgb[1]) << 8) | eight(rgb[2]);
}

#include "formats/picture_rows.h"

void pairs_to_rows(Picture& pic, const uint8_t* data, std::size_t size, int width)
{
    if (size % 2) pic.warnings.push_back("an odd byte at the end, a cell without its attribute");
    std::size_t cells = size / 2;
    // Rounds up, so 81 cells at width 80 make 2 rows. The width must be above zero.
    std::size_t rows = (cells + width - 1) / width;
    const std::size_t rows_max = std::min<std::size_t>(picture_rows_max, picture_cells_max / width);
    if (rows > rows_max) {
        pic.warnings.push_back(std::to_string(rows) + " rows; the picture keeps its first " +
                               std::to_string(rows_max));
        rows = rows_max;
        // The cell count is cut along with the rows, because the copy below writes `cells` entries
        // into an array of rows * width.
        cells = rows * width;
    }
    if (cells % width) pic.warnings.push_back("the last row is short; padded with blanks");
    pic.width = width;
    pic.height = static_cast<int>(rows);
    pic.cells.assign(rows * width, Text_cell{' ', 7, 0});
    cells_from_attributes(data, cells, true, pic.cells.data());
}
