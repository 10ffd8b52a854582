// Facts of the PC's video modes that the services, the console and the
// front ends all rely on.
#pragma once

#include <cstdint>

// Text modes: 0, 1 (40x25), 2, 3 (80x25), 7 (monochrome 80x25).
constexpr bool is_text_mode(uint8_t mode) { return mode <= 3 || mode == 7; }
// Columns of the text screen shown in a mode: 40 in modes 0 and 1, else 80.
constexpr int text_mode_columns(uint8_t mode) { return mode <= 1 ? 40 : 80; }
// Character columns the BIOS keeps for a mode (mode 13h: 40 cells of 8 pixels).
constexpr int bios_mode_columns(uint8_t mode) { return mode == 0x13 ? 40 : text_mode_columns(mode); }
// Rows of every text mode the pack uses.
constexpr int text_rows = 25;

// The cursor's scan lines as the BIOS keeps them: bit 5 of the start line
// switches it off, and a start below the end draws nothing either (so
// (9, 0) hides it and (7, 8) is the underline).
constexpr bool cursor_visible(uint8_t start, uint8_t end)
{
    return !(start & 0x20) && (start & 0x1F) <= (end & 0x1F);
}
// The shape a mode set leaves: the underline of the 8x16 cell.
constexpr uint8_t mode_set_cursor_start = 6;
constexpr uint8_t mode_set_cursor_end = 7;
