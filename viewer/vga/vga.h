// The viewer's 320x200x256 screen: mode switches, whole palettes to and from
// the DAC, the title's palette fades, the pixel write the bitmap font draws
// with, the random-pixel screen and the text cursor switch.
#pragma once

#include <cstdint>

// 256 x (red, green, blue), 0-63: what upload_palette and read_palette move.
extern uint8_t work_palette[768];

// Start-up: clears the text screen once.
void vga_init();

// Mode 13h; console text then goes through the video BIOS onto the picture.
void set_mode_13h();
// 80x25 colour text, cleared.
void set_text_mode();

// The 768 values into the DAC from entry 0, no retrace wait.
void load_palette(const uint8_t* palette);
void upload_palette();   // work_palette -> DAC
void read_palette();     // DAC -> work_palette

// Shows the first `count` bytes (at most 64000) of the picture out of black
// up to the palette, one step a retrace; the DAC ends equal to the palette.
void fade_in_picture(const uint8_t* picture, const uint8_t* palette, uint16_t count);
// 64 steps of two retraces each from whatever the DAC holds: every value to
// 50 (grey) or to 0 (black); values that pass 63 wrap through 0 on the DAC.
void fade_to_grey();
void fade_to_black();

// Stores the colour as a little-endian word at offset (y*320 + x) mod 65536;
// bytes at offsets 64000 and above are not on the screen and are dropped.
void put_pixel(int16_t x, int16_t y, uint16_t colour);

// Random dots on the graphics screen until a key is pressed (the key stays
// in the ring), then back to text mode.
void random_pixels();

void set_cursor_visible(bool visible);
