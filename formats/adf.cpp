// ArtWorx ADF: a version byte, a 64-entry EGA palette (6-bit RGB) of which
// the 16 text colours take entries 0-5, 20, 7, 56-63, an 8x16 font of 256
// glyphs, then 80-column (character, attribute) pairs.
#include "formats/picture_rows.h"

namespace {
constexpr std::size_t palette_bytes = 192;
constexpr std::size_t font_bytes = 4096;
constexpr std::size_t header_size = 1 + palette_bytes + font_bytes;
constexpr int columns = 80;
constexpr uint8_t text_entries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
}  // namespace

Picture read_adf(const uint8_t* data, std::size_t size)
{
    Picture pic;
    pic.format = Art_format::adf;
    pic.letter_spacing = 8;
    pic.ice = true;
    pic.palette.assign(vga_palette, vga_palette + 16);
    if (size < header_size) {
        pic.warnings.push_back("the palette and font are cut short (" + std::to_string(size) + " of " +
                               std::to_string(header_size) + " bytes)");
        pairs_to_rows(pic, data, 0, columns);
        return pic;
    }
    if (data[0] != 1) pic.warnings.push_back("version " + std::to_string(data[0]) + ", not 1");
    for (int i = 0; i < 16; ++i) pic.palette[i] = rgb_from_dac(data + 1 + text_entries[i] * 3);
    pic.font.bitmaps.assign(data + 1 + palette_bytes, data + header_size);
    pic.font.name = "the file's own";
    pairs_to_rows(pic, data + header_size, size - header_size, columns);
    return pic;
}
