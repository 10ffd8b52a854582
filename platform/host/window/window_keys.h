// The window's keys: SDL keys into BIOS keyboard entries. Typed text goes
// through keymap_text (keymap.h), the host's own keys through host_keys.h.
#pragma once

#include <cstdint>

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
