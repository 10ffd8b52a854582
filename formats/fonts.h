// The fonts SAUCE names in its TInfoS field, for drawing art as its author
// saw it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct Bitmap_font {
    int width;                    // 8: no font has a ninth column of its own
    int height;                   // rows a glyph: 8, 14, 16 or 19
    bool amiga;                   // drawn 8 pixels apart, no ninth column
    const unsigned char* glyphs;  // 256 glyphs of `height` rows, a byte a row, most significant bit leftmost
    const char32_t* code_points;  // 256: the character each byte stands for (0: none)
    const char32_t* missing;      // code points the source fonts lacked: drawn with their replacement glyph
    std::size_t missing_count;
};

// The font named by a SAUCE font name: exact, case as written, trailing
// blanks and NULs ignored. Null for a name not covered (the caller keeps its
// VGA font).
const Bitmap_font* font_for_sauce_name(std::string_view name);

// Every name font_for_sauce_name knows.
std::span<const std::string_view> sauce_font_names();

// Glyph `c`'s rows.
inline const unsigned char* font_glyph(const Bitmap_font& font, unsigned char c)
{
    return font.glyphs + std::size_t(c) * font.height;
}
