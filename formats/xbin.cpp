// XBin: an 11-byte header ("XBIN" 1Ah, width, height, font height, flags),
// then a palette, a font of 256 or 512 glyphs and the cells, each optional,
// the cells raw or in runs that never cross a row.
#include <algorithm>
#include <cstring>

#include "formats/formats.h"

namespace {

// Reads an XBin by walking one offset through its optional parts in their fixed order: header,
// palette, font, cells. The flags byte decides which parts are present, and the cells, raw or
// unpacked, are gathered as character and attribute pairs before they become picture cells. Damage
// after the header adds a warning and the reader carries on with what it has; a part that is cut
// short moves the offset to the end, so its remains are not read as cells.
enum : uint8_t { has_palette = 1, has_font = 2, compressed = 4, non_blink = 8, chars_512 = 16 };
constexpr std::size_t header_size = 11;

// Row by row. A run that would cross the row's end is read whole and cut
// there (and told); data that ends early leaves the rest blank (told).
void unpack(const uint8_t* p, std::size_t size, int width, int height, std::vector<uint8_t>& pairs,
            std::vector<std::string>& warnings)
{
    std::size_t at = 0;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 2;
    bool crossed = false, ended = false;
    // All reads of compressed data go through here. A failed read sets `ended`, which also stops
    // the loops outside the one that hit it.
    auto next = [&](uint8_t& v) {
        if (at >= size) {
            ended = true;
            return false;
        }
        v = p[at++];
        return true;
    };
    for (int row = 0; row < height && !ended; ++row) {
        // `pairs` must already hold width * height * 2 bytes. The caller sets the height to 0 when
        // the width is 0, so this never indexes an empty vector.
        uint8_t* out = &pairs[static_cast<std::size_t>(row) * row_bytes];
        std::size_t filled = 0;
        while (filled < row_bytes) {
            uint8_t counter;
            if (!next(counter)) break;
            // The top two bits say what is repeated: 0 nothing, 1 the character, 2 the attribute,
            // 3 both. The low six hold the count less one, so C4h is five copies of one pair.
            const int type = counter >> 6;
            const int count = (counter & 63) + 1;
            uint8_t ch = 0, attr = 0;
            // A repeated byte is stored once, ahead of the run, and is read here; the parts that
            // vary are read for each cell in the loop below.
            if ((type == 1 || type == 3) && !next(ch)) break;
            if ((type == 2 || type == 3) && !next(attr)) break;
            for (int i = 0; i < count; ++i) {
                if ((type == 0 || type == 2) && !next(ch)) break;
                if ((type == 0 || type == 1) && !next(attr)) break;
                if (filled == row_bytes) {
                    // Surplus cells are dropped but their bytes are still consumed; otherwise the
                    // next row would take them for a counter.
                    crossed = true;
                    continue;
                }
                out[filled++] = ch;
                out[filled++] = attr;
            }
            if (ended) break;
        }
    }
    if (crossed) warnings.push_back("a compressed run crosses the end of a row; cut there");
    if (ended) warnings.push_back("the compressed cells end early; the rest is blank");
}

}  // namespace

Picture read_xbin(const uint8_t* data, std::size_t size)
{
    Picture pic;
    pic.format = Art_format::xbin;
    pic.letter_spacing = 8;
    pic.palette.assign(vga_palette, vga_palette + 16);
    if (size < header_size || std::memcmp(data, "XBIN\x1a", 5) != 0) {
        pic.warnings.push_back("not an XBin: no XBIN header");
        return pic;
    }
    int width = data[5] | (data[6] << 8);
    int height = data[7] | (data[8] << 8);
    int font_height = data[9];
    const uint8_t flags = data[10];
    pic.ice = flags & non_blink;
    std::size_t at = header_size;
    if (flags & has_palette) {
        // Sixteen colours of three bytes each. `at` never exceeds `size`, so the unsigned
        // subtraction cannot wrap.
        if (size - at < 48) {
            pic.warnings.push_back("the palette is cut short");
            at = size;
        } else {
            for (int i = 0; i < 16; ++i) pic.palette[i] = rgb_from_dac(data + at + i * 3);
            at += 48;
        }
    }
    if (flags & has_font) {
        if (font_height < 1 || font_height > 32) {
            pic.warnings.push_back("a font of " + std::to_string(font_height) +
                                   " lines; the VGA's 8x16 used");
            font_height = 0;
        }
        const int glyphs = flags & chars_512 ? 512 : 256;
        // A 512-glyph font of 16 lines takes 512 * 16 = 8192 bytes, one byte for each glyph line.
        const std::size_t font_bytes = static_cast<std::size_t>(glyphs) * font_height;
        if (font_height && size - at < font_bytes) {
            pic.warnings.push_back("the font is cut short");
            at = size;
        } else if (font_height) {
            // The picture's font is touched only once all its bytes are known to be there, so a
            // cut font leaves the default in place.
            pic.font.height = font_height;
            pic.font.glyphs = glyphs;
            pic.font.bitmaps.assign(data + at, data + at + font_bytes);
            pic.font.name = "the file's own";
            at += font_bytes;
        }
    } else if (flags & chars_512) {
        pic.warnings.push_back("512 characters but no font; the VGA's 256 used");
    }
    if (width > picture_columns_max || height > picture_rows_max ||
        static_cast<std::size_t>(width) * height > picture_cells_max) {
        pic.warnings.push_back("a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                               " cells is too big; cut to fit");
        if (width > picture_columns_max) width = picture_columns_max;
        // The width is cut first, so the rows are worked out from the width that will be used.
        if (static_cast<std::size_t>(width) * height > picture_cells_max)
            height = width ? static_cast<int>(picture_cells_max / width) : 0;
    }
    const uint8_t* body = data + at;
    const std::size_t body_size = size - at;
    // No more rows than the data can fill (a run covers at most 64 cells),
    // so a header that claims a vast picture over a few bytes draws a few.
    const std::size_t claimed = static_cast<std::size_t>(width) * height;
    if (!(flags & compressed) && body_size / 2 < claimed)
        pic.warnings.push_back("the cells are cut short: " + std::to_string(body_size / 2) + " of " +
                               std::to_string(claimed));
    if ((flags & compressed) && body_size == 0 && claimed > 0)
        pic.warnings.push_back("the compressed cells end early");
    if (width == 0 && height > 0) {
        pic.warnings.push_back("a picture of no columns: nothing to draw");
        height = 0;
    }
    if (width > 0) {
        // For compressed data this is an upper bound: 10 bytes hold at most 640 cells, which at
        // width 80 limits the picture to 8 rows. Rounding up below keeps a partly filled last row.
        const std::size_t held = flags & compressed ? body_size * 64 : body_size / 2;
        const std::size_t rows_held = (held + width - 1) / width;
        if (static_cast<std::size_t>(height) > rows_held) height = static_cast<int>(rows_held);
    }
    // Zero filled, so cells the data does not reach become glyph 0 in black on black.
    std::vector<uint8_t> pairs(static_cast<std::size_t>(width) * height * 2, 0);
    const std::size_t cells = static_cast<std::size_t>(width) * height;
    if (flags & compressed) {
        unpack(body, body_size, width, height, pairs, pic.warnings);
    } else {
        // The smaller of the two sizes is copied: a short body leaves zeros behind, and bytes
        // beyond the last cell are ignored.
        if (!pairs.empty()) std::memcpy(pairs.data(), body, std::min(body_size, pairs.size()));
    }
    pic.width = width;
    pic.height = height;
    pic.cells.resize(cells);
    // All four background bits are kept whatever the header says; pic.ice carries the header's
    // choice separately.
    cells_from_attributes(pairs.data(), cells, true, pic.cells.data());
    // With 512 glyphs, attribute bit 3 picks the second 256.
    if (pic.font.glyphs == 512)
        for (std::size_t i = 0; i < cells; ++i)
            if (pairs[i * 2 + 1] & 8) {
                // The bit is then no longer part of the colour: character 41h with attribute 0Ch
                // becomes glyph 141h in foreground 4.
                pic.cells[i].glyph += 256;
                pic.cells[i].fg &= 7;
            }
    return pic;
}
