// The VGA's code page 437 glyphs: 8x16 for text modes, 8x8 for the BIOS's
// text on the 320x200 screen. One byte a row, bit 7 leftmost.
#pragma once

#include <cstddef>

extern const unsigned char font_8x16[];
extern const std::size_t font_8x16_size;
extern const unsigned char font_8x8[];
extern const std::size_t font_8x8_size;
