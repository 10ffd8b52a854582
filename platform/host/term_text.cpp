// Text screens in a terminal.
#include "platform/host/term_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/render.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"

constexpr int screen_rows = 25;

int text_view_top(int term_rows, int cursor_row, int previous_top)
{
    if (term_rows >= screen_rows || term_rows <= 0)
        return 0;
    int top = previous_top;
    if (cursor_row >= 0 && cursor_row < screen_rows) {
        if (cursor_row < top)
            top = cursor_row;
        else if (cursor_row >= top + term_rows)
            top = cursor_row - term_rows + 1;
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

std::string text_screen_in_colour(const Machine& m)
{
    std::string out;
    uint8_t mode = m.bios[bda_video_mode];
    if (mode == 0x13)
        return out;
    int columns = (mode == 0 || mode == 1) ? 40 : 80;
    auto cell = [&](int row, int col) { return &m.text[(row * columns + col) * 2]; };
    // A blank on black is nothing to see; anything else is.
    auto row_shows = [&](int row) {
        for (int col = 0; col < columns; ++col) {
            const uint8_t* c = cell(row, col);
            if (!blank_char(c[0]) || attribute_colour(m, (c[1] >> 4) & 7) != attribute_colour(m, 0))
                return true;
        }
        return false;
    };
    int rows = screen_rows;
    while (rows > 0 && !row_shows(rows - 1))
        --rows;
    for (int row = 0; row < rows; ++row) {
        int last_attr = -1;
        for (int col = 0; col < columns; ++col) {
            const uint8_t* c = cell(row, col);
            if (c[1] != last_attr) {
                last_attr = c[1];
                out += "\x1b[0;";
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
