// Text screens in a terminal.
#include "platform/host/terminal/term_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/screen/render.h"

// Works out which of the 25 text rows a short terminal shows, and prints a text screen as escape
// sequences. Both the row test and the printing read character and attribute pairs from the
// machine's text memory and take colours from attribute_colour, so palette changes count.
constexpr int screen_rows = 25;

int text_view_top(int term_rows, const Text_view_facts& facts, int previous_top)
{
    if (term_rows >= screen_rows || term_rows <= 0) return 0;
    int bottom = screen_rows - term_rows;
    int top = previous_top;
    int cursor = facts.cursor_row;
    if (cursor >= 0 && cursor < screen_rows) {
        if (cursor < top)
            top = cursor;
        else if (cursor >= top + term_rows)
            top = cursor - term_rows + 1;
    } else if (facts.last_empty) {
        // Tested before first_empty, so a wholly blank screen is shown from its top.
        top = 0;
    } else if (facts.first_empty) {
        top = bottom;
    } else if (facts.last_changed && !facts.first_changed) {
        top = bottom;
    } else if (facts.first_changed && !facts.last_changed) {
        top = 0;
    }
    // Also pulls in a previous_top left from a smaller terminal: 5 with 24 rows becomes 1.
    return std::clamp(top, 0, bottom);
}

// Appends bare parameters, as in "38;2;255;0;0"; the caller writes the opening escape and the
// closing 'm'.
static void sgr_colour(std::string& out, int layer, uint32_t argb)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d;2;%u;%u;%u", layer, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255);
    out += buf;
}

static bool blank_char(uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

static int text_columns(const Machine& m)
{
    uint8_t mode = m.bios[bda_video_mode];
    return (mode == 0 || mode == 1) ? 40 : 80;
}

bool text_row_empty(const Machine& m, int row)
{
    int columns = text_columns(m);
    uint32_t black = attribute_colour(m, 0);
    for (int col = 0; col < columns; ++col) {
        const uint8_t* c = &m.text[(row * columns + col) * 2];
        // Compares colours, not attribute numbers, so a background whose palette entry is black
        // too counts as empty; the blink bit is masked off.
        if (!blank_char(c[0]) || attribute_colour(m, (c[1] >> 4) & 7) != black) return false;
    }
    return true;
}

std::string text_screen_in_colour(const Machine& m)
{
    std::string out;
    if (m.bios[bda_video_mode] == 0x13) return out;
    int columns = text_columns(m);
    int rows = screen_rows;
    while (rows > 0 && text_row_empty(m, rows - 1)) --rows;
    for (int row = 0; row < rows; ++row) {
        // Matches no attribute byte, so each row sets its colours again after the reset that ended
        // the one before.
        int last_attr = -1;
        for (int col = 0; col < columns; ++col) {
            const uint8_t* c = &m.text[(row * columns + col) * 2];
            if (c[1] != last_attr) {
                last_attr = c[1];
                // The leading 0 clears a blink left on by the previous attribute.
                out += "\x1b[0;";
                if (c[1] & 0x80) out += "5;";
                sgr_colour(out, 38, attribute_colour(m, c[1] & 15));
                out += ';';
                sgr_colour(out, 48, attribute_colour(m, (c[1] >> 4) & 7));
                out += 'm';
            }
            out += cp437_utf8(c[0]);
        }
        out += "\x1b[0m\n";
    }
    return out;
}
