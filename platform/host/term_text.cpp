// Text screens in a terminal.
#include "platform/host/term_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/render.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"

// Chooses which screen rows a short terminal shows and turns text cells into 24-bit colour escape
// sequences. A cell is two bytes, character then attribute, and its colours are resolved through
// attribute_colour. The printed screen is trimmed at the bottom with the same emptiness test that
// callers can use on a single row. No view position is kept here: it comes in as `previous_top`.
constexpr int screen_rows = 25;

int text_view_top(int term_rows, int cursor_row, int previous_top, bool first_row_empty, bool last_row_empty)
{
    if (term_rows >= screen_rows || term_rows <= 0)
        return 0;
    int top = previous_top;
    if (cursor_row >= 0 && cursor_row < screen_rows) {
        // With 20 terminal rows and the top at 0, a cursor on row 24 moves the top to 24 - 20 + 1
        // = 5.
        if (cursor_row < top)
            top = cursor_row;
        else if (cursor_row >= top + term_rows)
            top = cursor_row - term_rows + 1;
    } else if (last_row_empty) {
        top = 0;
    } else if (first_row_empty) {
        top = screen_rows - term_rows;
    }
    return std::clamp(top, 0, screen_rows - term_rows);
}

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
        // Resolved colours are compared, not attribute numbers, so another background that maps to
        // the same colour counts as empty too.
        if (!blank_char(c[0]) || attribute_colour(m, (c[1] >> 4) & 7) != black)
            return false;
    }
    return true;
}

std::string text_screen_in_colour(const Machine& m)
{
    std::string out;
    if (m.bios[bda_video_mode] == 0x13)
        return out;
    int columns = text_columns(m);
    int rows = screen_rows;
    while (rows > 0 && text_row_empty(m, rows - 1))
        --rows;
    for (int row = 0; row < rows; ++row) {
        // No attribute byte equals -1, so each row sets its colours anew after the reset that
        // ended the row before.
        int last_attr = -1;
        for (int col = 0; col < columns; ++col) {
            const uint8_t* c = &m.text[(row * columns + col) * 2];
            if (c[1] != last_attr) {
                last_attr = c[1];
                out += "\x1b[0;";
                // Bit 7 is taken as blink, so the background below has only three bits.
                if (c[1] & 0x80)
                    out += "5;";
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
