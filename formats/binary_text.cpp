// BinaryText (.BIN): a raw copy of text memory, (character, attribute)
// pairs, its width known only from SAUCE (FileType * 2), else 160 columns.
#include "formats/picture_rows.h"

namespace {
constexpr int default_columns = 160;
}

Picture read_binary_text(const uint8_t* data, std::size_t size, int columns)
{
    Picture pic;
    pic.format = Art_format::binary_text;
    pic.palette.assign(vga_palette, vga_palette + 16);
    if (columns <= 0) columns = default_columns;
    if (columns > picture_columns_max) {
        pic.warnings.push_back("a width of " + std::to_string(columns) + " columns; drawn at " +
                               std::to_string(picture_columns_max));
        columns = picture_columns_max;
    }
    pairs_to_rows(pic, data, size, columns);
    return pic;
}
