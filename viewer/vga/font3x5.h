// A 3x5 bitmap font for the 320x200 screen: A-Z, 0-9 and ! . ? : drawn in
// opaque 4x5 cells (dots in the colour, the rest 0) through put_pixel.
#pragma once

#include <cstdint>
#include <string>

// Draws the text (at most its first 255 characters) on the band y..y+4.
// Each character advances 4 pixels before it is drawn, so the first cell
// starts at x+4; centred, x is 160 - 2 * length. Letters are case-blind;
// characters without a glyph (space included) leave their cell untouched.
void draw_text(int16_t x, int16_t y, uint16_t colour, bool centred, const std::string& text);
