// Which lines of the picture a front end must draw again: it keeps what it
// drew last (the visible machine state and the blink and cursor phases) and
// asks, at each look, for the lines a change touches, so a blink, a cursor
// flip or a spinner redraws a row or two and not the whole screen.
#pragma once

#include <cstdint>
#include <vector>

struct Machine;

// What was drawn: the visible state and the phases it was drawn in.
struct Drawn_screen {
    bool valid = false;
    uint8_t mode = 0;
    std::vector<uint8_t> memory;  // the text cells, or the 64000 pixels of mode 13h
    uint8_t attr_map[16] = {};
    uint8_t dac[768] = {};
    uint8_t cursor_column = 0, cursor_row = 0, cursor_start = 0, cursor_end = 0;
    bool blink_on = false;
    bool cursor_on = false;
};

// Lines [first, end) of the picture (400 for text, 200 for mode 13h).
struct Line_span {
    int first;
    int end;
};

// The lines that differ between what `drawn` shows and the machine in the
// given phases, in order and joined where they meet; none when nothing
// differs, the whole picture when the mode, the attribute map or the DAC
// changed (or nothing was drawn yet). `drawn` is brought up to the state
// those lines are then drawn from, row by row as each is compared, so a
// change the program makes meanwhile is never taken as drawn without being
// drawn: the lines rendered afterwards are at least as new, and the next
// look sees what came later. `state_changed`: the machine itself changed,
// not only a phase.
void screen_changes(const Machine& m, bool blink_on, bool cursor_on, Drawn_screen& drawn,
                    std::vector<Line_span>& out, bool& state_changed);
