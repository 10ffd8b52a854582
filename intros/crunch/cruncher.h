// The build-time side of crunched screens: reads a designed 80x25 screen
// (a text file of characters and colour letters) and packs it into a stream
// that draw_crunched_screen turns back into the same screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int design_columns = 80;
constexpr int design_rows = 25;

struct Design {
    uint8_t chars[design_rows * design_columns];  // code page 437
    uint8_t attrs[design_rows * design_columns];
};

// Parses a design source. Format, line by line:
//   "# ..."      comment (before the "screen" section)
//   "legend"     then lines "L HH": colour letter L stands for attribute HH (hex)
//   "screen"     then exactly 25 lines of up to 80 characters (UTF-8, code page 437 glyphs)
//   "colours"    then exactly 25 lines of up to 80 colour letters, one per cell
// Short lines are padded with spaces; a space in the colours grid means 07h,
// the attribute of a freshly cleared screen. False with a message on error.
bool parse_design(const std::string& text, Design& design, std::string& why);

// True when the two cells look the same on a VGA: same character and, for a
// blank (32), the same background (foreground and blink are invisible on a
// blank); else the same attribute.
bool cells_look_same(uint8_t ch_a, uint8_t attr_a, uint8_t ch_b, uint8_t attr_b);

// Packs the design. The stream begins with white on black (15, 16), draws
// every row and ends each with a new line; trailing blanks on black are left
// to the cleared screen. The shortest stream it finds is `shortest`; with
// target_length > shortest it picks longer but equally exact encodings (runs
// written out as single cells and the like, never filler codes) to come out
// at exactly target_length. Empty result when the target cannot be met.
std::vector<uint8_t> crunch_design(const Design& design, std::size_t target_length, std::size_t& shortest);

// Draws the stream over a freshly cleared screen (space, 07h) and tells
// whether the result looks exactly like the design; `first_bad` gets the
// first differing cell (row * 80 + column), -1 when none.
bool stream_shows_design(const uint8_t* stream, std::size_t length, const Design& design, int& first_bad);
