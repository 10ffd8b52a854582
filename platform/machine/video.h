// The video BIOS and the VGA registers, over the machine's screen memory.
#pragma once

#include <cstdint>

#include "platform/machine/block.h"

// BIOS mode set. 0x13: frame buffer cleared, standard VGA 256-colour palette,
// all four planes writable. 0-3, 7: text memory blanked (space, 07h), the
// standard 16-colour palette, cursor 0,0 with the underline shape.
void set_video_mode(uint8_t mode);
uint8_t video_mode();
int text_columns();  // 40 or 80 (40 in mode 13h)
// B800 (or B000 in mode 7); the same bytes. Inline, as the cursor below:
// the console reaches both for every character.
inline uint8_t* text_memory() { return machine()->text; }
uint8_t* frame_buffer();  // A000

// Frame-buffer store as the CPU does it in mode 13h: the byte lands only if
// bit (offset mod 4) of the sequencer map mask is set.
void vga_store(uint16_t offset, uint8_t value);
uint8_t vga_load(uint16_t offset);

// `count` DAC entries of r, g, b from entry `first` on (the registers: video.cpp).
void dac_write(int first, int count, const uint8_t* rgb);
void dac_read(int first, int count, uint8_t* rgb);
void dac_write_entry(int index, uint8_t r, uint8_t g, uint8_t b);

// The vertical retrace, 70 a second (retrace.h; the register: video.cpp).
bool in_retrace();
void wait_retrace_end();      // until set, then until clear
void wait_retrace_start();    // while set, then until set
void wait_outside_retrace();  // while set
// Host pacing for loops a DOS PC ran as fast as it could: one frame per retrace.
void pace_frame();

void set_map_mask(uint8_t mask);  // port 3C4h index 2
void set_cursor_shape(uint8_t start, uint8_t end);
// BIOS scroll (int 10h function 6 up / 7 down) of the inclusive 0-based
// rectangle; lines 0 clears it. Fills with blanks in attribute.
void bios_scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attribute);

// BIOS cursor of page 0, 0-based.
inline void bios_set_cursor(int column, int row)
{
    uint8_t* bios = machine()->bios;
    bios[bda_cursor_pos] = static_cast<uint8_t>(column);
    bios[bda_cursor_pos + 1] = static_cast<uint8_t>(row);
}
inline int bios_cursor_column() { return machine()->bios[bda_cursor_pos]; }
inline int bios_cursor_row() { return machine()->bios[bda_cursor_pos + 1]; }
// Int 10h function 9 at the BIOS cursor: in text modes one cell; in mode 13h
// an 8x8 glyph at offset row*2560 + column*8 in colour `attribute`, background 0.
void bios_write_char(uint8_t ch, uint8_t attribute);
