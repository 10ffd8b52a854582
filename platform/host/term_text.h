// Text screens in a terminal: which rows a terminal of fewer than 25 rows
// shows, and the last screen printed in its own colours.
#pragma once

#include <string>

struct Machine;

// The first of the 25 screen rows shown on a terminal of `term_rows` rows.
// The view follows the cursor's row (0-based; -1 when the cursor is hidden),
// moving only as far as it must, so a program writing at the bottom is seen
// at the bottom and a cleared screen is seen from its top. With the cursor
// hidden, the empty end of the screen is the one left out (the first and
// last rows' emptiness given); when neither end is empty the view stays
// where it was (`previous_top`). 0 with 25 rows or more.
int text_view_top(int term_rows, int cursor_row, int previous_top, bool first_row_empty, bool last_row_empty);

// True when row `row` (0-based) of the text screen shows nothing: blanks on
// the colour of background 0.
bool text_row_empty(const Machine& m, int row);

// The text screen as terminal text in 24-bit colour, every cell in its own
// colours (blanks and their backgrounds included, through the attribute map
// and the DAC), so it looks the same on a light or a dark terminal. Rows up
// to the last one that shows anything; each ends with the colours reset and a
// line feed. Empty for mode 13h.
std::string text_screen_in_colour(const Machine& m);
