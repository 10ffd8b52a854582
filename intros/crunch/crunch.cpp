// Decoding crunched screens into text memory: colour changes, characters,
// runs and line breaks, each cell written whole.
#include "intros/crunch/crunch.h"

#include <algorithm>

// Stream codes below 32; every other byte is a character cell.
constexpr uint8_t code_last_foreground = 15;
constexpr uint8_t code_last_background = 23;
constexpr uint8_t code_new_line = 24;
constexpr uint8_t code_blank_run = 25;
constexpr uint8_t code_char_run = 26;
constexpr uint8_t code_blink = 27;
constexpr std::size_t row_bytes = 160;

// Fills `count` cells from byte offset `cursor`, keeping to the screen.
static void fill_cells(uint8_t* destination, std::size_t cursor, std::size_t count, uint8_t ch,
                       uint8_t attribute)
{
    if (cursor >= text_screen_bytes) return;
    std::size_t cells = std::min(count, (text_screen_bytes - cursor) / 2);
    uint8_t* cell = destination + cursor;
    for (std::size_t i = 0; i < cells; ++i, cell += 2) {
        cell[0] = ch;
        cell[1] = attribute;
    }
}

void draw_crunched_screen(const uint8_t* stream, std::size_t length, uint8_t* destination)
{
    // The stream's length is a 16-bit count.
    length = std::min<std::size_t>(length, 65535);
    uint8_t attribute = 0;
    // Offsets rather than pointers: a long stream may run far past the screen.
    std::size_t cursor = 0;
    std::size_t line_start = 0;
    std::size_t pos = 0;
    while (pos < length) {
        uint8_t b = stream[pos];
        std::size_t left = length - pos;
        if (b <= code_last_foreground) {
            attribute = static_cast<uint8_t>((attribute & 0xF0) | b);
            pos += 1;
        } else if (b <= code_last_background) {
            attribute = static_cast<uint8_t>((attribute & 0x8F) | ((b - 16) << 4));
            pos += 1;
        } else if (b == code_new_line) {
            line_start += row_bytes;
            cursor = line_start;
            pos += 1;
        } else if (b == code_blank_run) {
            if (left < 2) return;
            std::size_t count = std::size_t(stream[pos + 1]) + 1;
            fill_cells(destination, cursor, count, ' ', attribute);
            cursor += 2 * count;
            pos += 2;
        } else if (b == code_char_run) {
            if (left < 3) return;
            std::size_t count = std::size_t(stream[pos + 1]) + 1;
            fill_cells(destination, cursor, count, stream[pos + 2], attribute);
            cursor += 2 * count;
            pos += 3;
        } else if (b == code_blink) {
            attribute ^= 0x80;
            pos += 1;
        } else if (b < 32) {
            pos += 1;  // 28-31: reserved, skipped
        } else {
            fill_cells(destination, cursor, 1, b, attribute);
            cursor += 2;
            pos += 1;
        }
    }
}
