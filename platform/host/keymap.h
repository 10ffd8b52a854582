// The PC keys both front ends type, built on the same tables as the key
// script: a key of the main block with Shift, Ctrl or Alt, and typed
// characters. The window's SDL keys (window/window_keys.h) and the
// terminal's byte sequences (terminal/terminal_keys.h) come down to these.
#pragma once

#include <cstdint>
#include <vector>

// A BIOS keyboard entry: scan code and character.
inline uint16_t keymap_entry(uint8_t scan_code, uint8_t ch)
{
    return static_cast<uint16_t>(scan_code << 8 | ch);
}

// The key of the main block that carries ASCII `c` (lower case for letters),
// with `modifiers` (Key_modifiers, keys.h) as a US PC keyboard gives it; 0
// when the BIOS gives nothing for it.
uint16_t keymap_main_block_key(char c, unsigned modifiers);
// Entry for one typed character: ASCII as the US key that makes it, other
// characters as their code page 437 byte (scan 0). 0 when it has none.
uint16_t keymap_text_char(char32_t u);
// Entries for typed UTF-8 text, in order; characters without an entry are dropped.
std::vector<uint16_t> keymap_text(const char* utf8);
