// Text screens in a terminal: which rows a terminal of fewer than 25 rows
// shows, and the last screen printed in its own colours.
#pragma once

#include <string>

struct Machine;

// The first of the 25 screen rows shown on a terminal of `term_rows` rows:
// the view follows the cursor's row (0-based; -1 when the cursor is hidden),
// moving only as far as it must, so a program writing at the bottom is seen
// at the bottom and a cleared screen is seen from its top. A hidden cursor
// leaves the view where it was (`previous_top`). 0 with 25 rows or more.
int text_view_top(int term_rows, int cursor_row, int previous_top);

// The text screen as terminal text in 24-bit colour, every cell in its own
// colours (blanks and their backgrounds included, through the attribute map
// and the DAC), so it looks the same on a light or a dark terminal. Rows up
// to the last one that shows anything; each ends with the colours reset and a
// line feed. Empty for mode 13h.
std::string text_screen_in_colour(const Machine& m);
