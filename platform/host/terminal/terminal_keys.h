// The terminal's keys: raw terminal input into BIOS keyboard entries, the
// same entries the window gives.
#pragma once

#include <cstdint>

// Decodes the key at the start of `bytes` (raw terminal input): returns how
// many bytes it takes and sets `entry` (0: a sequence with no PC key). Returns
// 0 when the bytes begin a sequence that is not complete yet; with `complete`
// (nothing more arrived within the escape timeout) it always takes at least
// one byte, so a lone Esc is the Esc key and ESC+letter is Alt+letter.
int keymap_terminal(const uint8_t* bytes, int count, bool complete, uint16_t& entry);
