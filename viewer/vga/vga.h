// The viewer's 320x200x256 screen: mode switches, the title's fade-in, the
// pixel write the bitmap font draws with, the random-pixel screen and the
// text cursor switch. The palettes and fades it uses are platform/vga's.
#pragma once

#include <cstdint>

// Start-up: clears the text screen once.
void vga_init();

// Mode 13h; console text then goes through the video BIOS onto the picture.
void set_mode_13h();
// 80x25 colour text, cleared.
void set_text_mode();

// Shows the first `count` bytes (at most 64000) of the picture out of black
// up to the palette, one step a retrace, computed in work_palette; the DAC
// and work_palette end equal to the palette.
void fade_in_picture(const uint8_t* picture, const uint8_t* palette, uint16_t count);

// Stores the colour as a little-endian word at offset (y*320 + x) mod 65536;
// bytes at offsets 64000 and above are not on the screen and are dropped.
void put_pixel(int16_t x, int16_t y, uint16_t colour);

// Random dots on the graphics screen until a key is pressed (the key stays
// in the ring), then back to text mode.
void random_pixels();

void set_cursor_visible(bool visible);
