// The viewer's built-in art, carried in its image as constant data. The
// sources are in this folder (indexed PNG pictures, text palettes, a text
// screen); the build turns them into these arrays.
#pragma once

#include <cstddef>

// 320x200 pictures, one palette index a pixel, row-major, no header.
extern const unsigned char title_picture[64000];
extern const unsigned char menu_picture[64000];
// 256 x (red, green, blue), 0-63; equal but for entry 122.
extern const unsigned char title_palette[768];
extern const unsigned char menu_palette[768];
// 80x25 text cells, character then attribute.
extern const unsigned char exit_screen[4000];

extern const std::size_t title_picture_size;
extern const std::size_t menu_picture_size;
extern const std::size_t title_palette_size;
extern const std::size_t menu_palette_size;
extern const std::size_t exit_screen_size;
