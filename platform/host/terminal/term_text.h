// Text screens in a terminal: which rows a terminal of fewer than 25 rows
// shows, and the last screen printed in its own colours.
#pragma once

#include <string>

struct Machine;

// What decides which rows a terminal of fewer than 25 rows shows.
struct Text_view_facts {
    int cursor_row = -1;         // 0-based; -1 when the cursor is hidden
    bool first_empty = false;    // row 1 shows nothing
    bool last_empty = false;     // row 25 shows nothing
    bool first_changed = false;  // row 1 changed since the last look
    bool last_changed = false;   // row 25 changed since the last look
};

// The first of the 25 screen rows shown on a terminal of `term_rows` rows.
// The view follows the cursor's row, moving only as far as it must, so a
// program writing at the bottom is seen at the bottom and a cleared screen is
// seen from its top. With the cursor hidden, the empty end of the screen is
// the one left out; when neither end is empty, the end that changed alone is
// the one shown (a pause prompt animating at the bottom, a heading rewritten
// at the top); else the view stays where it was (`previous_top`). 0 with 25
// rows or more.
int text_view_top(int term_rows, const Text_view_facts& facts, int previous_top);

// True when row `row` (0-based) of the text screen shows nothing: blanks on
// the colour of background 0.
bool text_row_empty(const Machine& m, int row);

// The text screen as terminal text in 24-bit colour, every cell in its own
// colours (blanks and their backgrounds included, through the attribute map
// and the DAC), so it looks the same on a light or a dark terminal. Rows up
// to the last one that shows anything; each ends with the colours reset and a
// line feed. Empty for mode 13h.
std::string text_screen_in_colour(const Machine& m);
