// Translation between host devices and the machine: host keys (SDL keys,
// typed text, terminal byte sequences) into BIOS keyboard entries, built on
// the same tables as the key script; and terminal cells into the bytes that
// bring a terminal up to date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --- Window keys ---------------------------------------------------------
// `modifiers` are Key_modifiers (keys.h). Entry (scan << 8 | char) for an SDL
// keycode as a PC keyboard gives it; 0 when the BIOS gives nothing for it.
uint16_t keymap_sdl_key(int32_t keycode, unsigned modifiers, bool num_lock);
// Ctrl+Pause, the PC's Ctrl-Break: it types entry 0000h (key_ctrl_break),
// which keymap_sdl_key cannot return since 0 means "nothing" there.
bool keymap_sdl_is_break(int32_t keycode, unsigned modifiers);
// True when the key's character comes through text input (SDL_TEXTINPUT)
// rather than the key event, so a non-US layout types what its caps show.
bool keymap_sdl_is_text(int32_t keycode, unsigned modifiers);
// 0-9 for a keypad digit key, -1 for any other key.
int keymap_sdl_keypad_digit(int32_t keycode);
// Entry for one typed character: ASCII as the US key that makes it, other
// characters as their code page 437 byte (scan 0). 0 when it has none.
uint16_t keymap_text_char(char32_t u);
// Entries for typed UTF-8 text, in order; characters without an entry are dropped.
std::vector<uint16_t> keymap_text(const char* utf8);

// Alt held with keypad digits: the BIOS builds a byte from the digits and
// types it when Alt is released.
struct Alt_compose {
    int digits = 0;
    unsigned value = 0;
};
void alt_compose_digit(Alt_compose& c, int digit);
// Alt released: the entry to type (character = code, scan 0), or 0 when no
// digits were typed or the code came out 0. Starts a new composition.
uint16_t alt_compose_release(Alt_compose& c);
void alt_compose_cancel(Alt_compose& c);

// --- Terminal keys -------------------------------------------------------
// Decodes the key at the start of `bytes` (raw terminal input): returns how
// many bytes it takes and sets `entry` (0: a sequence with no PC key). Returns
// 0 when the bytes begin a sequence that is not complete yet; with `complete`
// (nothing more arrived within the escape timeout) it always takes at least
// one byte, so a lone Esc is the Esc key and ESC+letter is Alt+letter.
int keymap_terminal(const uint8_t* bytes, int count, bool complete, uint16_t& entry);

// --- Terminal cells ------------------------------------------------------
struct Term_cell {
    char32_t glyph = U' ';
    uint32_t fg = 0;    // 0xRRGGBB
    uint32_t bg = 0;
    bool operator==(const Term_cell&) const = default;
};

// Appends to `out` the escape sequences and UTF-8 that turn a terminal showing
// `old` into one showing `now` (row-major, cols x rows, drawn with its top left
// at 1-based terminal position row 1, column 1). Cells that did not change are
// not written. An `old` of another size means the terminal's content is unknown:
// everything is drawn.
void term_cells_update(const std::vector<Term_cell>& old, const std::vector<Term_cell>& now,
                       int cols, int rows, std::string& out);
