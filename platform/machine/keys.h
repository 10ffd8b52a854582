// PC keyboard: the BIOS entries (scan code << 8 | character) that a US
// keyboard produces, shared by the key script and the front ends.
#pragma once

#include <cstdint>
#include <string>

// Scan codes of keys without a character of their own (BIOS set 1).
namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41, f8 = 0x42,
                  f9 = 0x43, f10 = 0x44, f11 = 0x85, f12 = 0x86;
constexpr uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D, end = 0x4F, down = 0x50,
                  pgdn = 0x51, ins = 0x52, del = 0x53;
}  // namespace scan

// Ctrl-Break: the BIOS leaves entry 0000h in the ring. Ctrl+C is an ordinary key.
constexpr uint16_t key_ctrl_break = 0x0000;
constexpr uint16_t key_ctrl_c = 0x2E03;

enum Key_modifiers : unsigned { mod_none = 0, mod_shift = 1, mod_ctrl = 2, mod_alt = 4 };

// Entry for a printable ASCII character typed as on a US keyboard (Shift
// included); characters 128-255 arrive as Alt+keypad codes: scan 0. 0 = none.
uint16_t key_entry_for_char(uint8_t ch);
// Scan code of the US key that carries letter or digit `ch` (either case).
uint8_t key_scan_for_char(uint8_t ch);
// Alt+letter or Alt+digit: character 0, the Alt scan code (Alt+1..=: 78h-83h).
uint16_t key_entry_alt(uint8_t letter_or_digit);
// Ctrl+letter: the control character with the letter's scan code.
uint16_t key_entry_ctrl(uint8_t letter);
// A named key: "Enter", "Esc", "Tab", "Backspace", "Up", "Down", "Left",
// "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "F1".."F12", with
// modifiers as a PC BIOS gives them. 0 when the name is not known.
uint16_t key_entry_named(const std::string& name, unsigned modifiers = mod_none);
