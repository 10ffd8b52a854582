// Crunched text screens: the packed stream of colour changes, characters,
// runs and line breaks that the intros carry for their closing screens.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of an 80x25 text screen image, two bytes a cell.
constexpr std::size_t text_screen_bytes = 4000;

// Draws `length` bytes of `stream` into the 80x25 text screen image at
// `destination` (at least text_screen_bytes long). Cells that would fall at
// or past offset 4000 are dropped; a run cut off by the end of the stream
// is not drawn. Touches nothing but the destination's cells.
void draw_crunched_screen(const uint8_t* stream, std::size_t length, uint8_t* destination);
