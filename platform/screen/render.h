// Turns the machine's visible screen into 32-bit ARGB pixels as a VGA shows
// it: text modes in 9x16 cells of the code page 437 font (720x400; 40-column
// modes 360x400), mode 13h 320x200 from the DAC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine/dac.h"  // dac_to_8bit

struct Machine;

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // ARGB8888, row-major
};

// blink_on: the phase in which blinking characters show; cursor_on: the
// cursor's phase. Colours go through the attribute map into the DAC.
void render_screen(const Machine& m, Frame& out, bool blink_on, bool cursor_on);
// Only lines [first, end) of the picture in `out` (text: the whole rows of
// cells they touch); an `out` of another size gets the whole screen.
void render_screen_lines(const Machine& m, Frame& out, bool blink_on, bool cursor_on, int first, int end);

// Whether the screen shows anything but black, blinking characters in
// their shown phase and without the cursor: a window keeps a last screen
// only when there is something on it to read.
bool screen_shows_something(const Machine& m);

// The colour of DAC entry `entry`, and of text colour 0-15 through the
// attribute map, as ARGB pixels.
uint32_t dac_colour(const Machine& m, int entry);
uint32_t attribute_colour(const Machine& m, int colour);

// What a person sees of the machine (the mode, the visible memory, the
// attribute map, the cursor, the DAC) as bytes: equal bytes, equal picture.
// The front ends keep a copy and compare in place, so a still screen costs
// no copy.
void copy_visible_state(const Machine& m, std::vector<uint8_t>& out);
bool visible_state_matches(const Machine& m, const std::vector<uint8_t>& seen);

// The same picture as render_screen as palette indices, for PNGs: text modes
// index the 16 text colours (attribute_colour 0-15), mode 13h the 256 DAC
// entries (dac_colour). palette[pixels[i]] is render_screen's pixel i.
struct Indexed_frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;    // palette indices, row-major
    std::vector<uint32_t> palette;  // ARGB8888
};
void render_screen_indexed(const Machine& m, Indexed_frame& out, bool blink_on, bool cursor_on);

// One row of `columns` colour text cells (character, attribute) as 16 lines
// of 9-dot cells in text colours 0-15, as render_screen draws a colour text
// mode without the cursor: line y goes to out + y * stride. With
// `bright_backgrounds` (iCE colours, as a VGA with blink turned off shows
// them) attribute bit 7 is the background's intensity and nothing blinks.
void render_text_row_indices(const uint8_t* cells, int columns, bool blink_on, uint8_t* out,
                             std::size_t stride, bool bright_backgrounds = false);
