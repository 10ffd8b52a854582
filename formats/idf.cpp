// iCE Draw IDF: a 12-byte header (04h "1.4", then x1, y1, x2, y2), the
// cells in runs, then an 8x16 font of 256 glyphs and a 16-colour palette
// (6-bit RGB) at the end. A run: the pair 01h 00h, a count, then the
// (character, attribute) to repeat; anything else is a pair as it is.
#include <algorithm>
#include <cstring>

#include "formats/formats.h"

namespace {
constexpr std::size_t header_size = 12;
constexpr std::size_t font_bytes = 4096;
constexpr std::size_t palette_bytes = 48;
}  // namespace

// The height comes from the number of cells decoded, not from the header's y1 and y2, which are
// not read. A bad header gives an empty picture with a warning.
Picture read_idf(const uint8_t* data, std::size_t size)
{
    Picture pic;
    pic.format = Art_format::idf;
    pic.letter_spacing = 8;
    pic.ice = true;
    pic.palette.assign(vga_palette, vga_palette + 16);
    if (size < header_size || std::memcmp(data,
                                          "\x04"
                                          "1.4",
                                          4) != 0) {
        pic.warnings.push_back("not an IDF: no 04h \"1.4\" header");
        return pic;
    }
    const int x1 = data[4] | (data[5] << 8);
    const int x2 = data[8] | (data[9] << 8);
    // x2 is the last column, inclusive: 79 gives 80. The width is thus at least 1, which the
    // divisions below rely on.
    int width = x2 + 1;
    if (x1 != 0)
        pic.warnings.push_back("the picture starts at column " + std::to_string(x1) + "; drawn from 0");
    if (width > picture_columns_max) {
        pic.warnings.push_back("a width of " + std::to_string(width) + " columns; drawn at " +
                               std::to_string(picture_columns_max));
        width = picture_columns_max;
    }
    std::size_t end = size;
    // The header check above keeps this subtraction from wrapping. With fewer than 4144 bytes
    // after the header, `end` stays at the file's end and all of them are read as cells; the empty
    // bitmaps then let load_art choose the font.
    if (size - header_size >= font_bytes + palette_bytes) {
        end = size - font_bytes - palette_bytes;
        pic.font.bitmaps.assign(data + end, data + end + font_bytes);
        pic.font.name = "the file's own";
        for (int i = 0; i < 16; ++i) pic.palette[i] = rgb_from_dac(data + end + font_bytes + i * 3);
    } else {
        pic.warnings.push_back("no room for the font and palette at the end; the VGA's used");
    }
    // At 80 columns the cell bound gives 4194304 / 80 = 52428 rows; up to 67 columns the row bound
    // is the smaller.
    const std::size_t rows_max = std::min<std::size_t>(picture_rows_max, picture_cells_max / width);
    const std::size_t cells_max = rows_max * width;
    std::vector<uint8_t> pairs;
    bool cut = false;
    std::size_t at = header_size;
    auto put = [&](uint8_t ch, uint8_t attr) {
        // Set only by a cell beyond the limit, so a picture that fills it exactly gets no warning.
        if (pairs.size() / 2 >= cells_max) {
            cut = true;
            return;
        }
        pairs.push_back(ch);
        pairs.push_back(attr);
    };
    while (at + 1 < end && !cut) {
        if (data[at] == 1 && data[at + 1] == 0) {
            if (at + 5 >= end) {
                pic.warnings.push_back("a run is cut short at the end");
                break;
            }
            // 01 00 05 00 41 07 puts five cells of 41h in attribute 07h; a count of 0 puts none
            // but still takes its six bytes.
            const int count = data[at + 2] | (data[at + 3] << 8);
            for (int i = 0; i < count && !cut; ++i) put(data[at + 4], data[at + 5]);
            at += 6;
        } else {
            put(data[at], data[at + 1]);
            at += 2;
        }
    }
    if (cut) pic.warnings.push_back("more cells than " + std::to_string(cells_max) + "; the rest cut");
    const std::size_t cells = pairs.size() / 2;
    // Rounded up: 81 cells at 80 columns make 2 rows, the second filled out with the blanks below.
    const std::size_t rows = (cells + width - 1) / width;
    pic.width = width;
    pic.height = static_cast<int>(rows);
    pic.cells.assign(rows * width, Text_cell{' ', 7, 0});
    cells_from_attributes(pairs.data(), cells, true, pic.cells.data());
    return pic;
}
