// The window's keys: SDL keycodes into BIOS entries as a PC keyboard gives
// them, and Alt with keypad digits. Pure functions, so the tests check every
// key without a window.
#include "platform/host/window/window_keys.h"

#include <SDL2/SDL_keycode.h>

#include "platform/host/keymap.h"
#include "platform/machine/keys.h"

// The keypad keys of the digits 0-9.
static const SDL_Keycode keypad_digit_keys[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                                  SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
// Scan codes of the keypad digits 0-9 (the same keys as the cursor keys).
static const uint8_t keypad_digit_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// The cursor key of each keypad digit when Num Lock is off (5 has none).
static const char* const keypad_digit_names[10] = {"Ins",   "End",   "Down", "PgDn", "Left",
                                                   nullptr, "Right", "Home", "Up",   "PgUp"};

int keymap_sdl_keypad_digit(int32_t keycode)
{
    for (int d = 0; d < 10; ++d)
        if (keypad_digit_keys[d] == keycode) return d;
    return -1;
}

static const char* sdl_named_key(int32_t keycode)
{
    switch (keycode) {
    case SDLK_RETURN: return "Enter";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_INSERT: return "Ins";
    case SDLK_DELETE: return "Del";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return nullptr;
    }
}

uint16_t keymap_sdl_key(int32_t keycode, unsigned modifiers, bool num_lock)
{
    if (const char* name = sdl_named_key(keycode)) return key_entry_named(name, modifiers);
    int digit = keymap_sdl_keypad_digit(keycode);
    if (digit >= 0) {
        // Shift inverts Num Lock on the keypad, as on a PC.
        bool digits = num_lock != ((modifiers & mod_shift) != 0);
        if (modifiers & (mod_alt | mod_ctrl)) {
            if (modifiers & mod_alt) return 0;  // Alt+digits compose a code instead
            const char* name = keypad_digit_names[digit];
            return name ? key_entry_named(name, mod_ctrl) : 0;
        }
        if (digits) return keymap_entry(keypad_digit_scans[digit], static_cast<uint8_t>('0' + digit));
        const char* name = keypad_digit_names[digit];
        return name ? key_entry_named(name) : 0;
    }
    switch (keycode) {
    case SDLK_KP_ENTER: return key_entry_named("Enter", modifiers);
    case SDLK_KP_PERIOD:
        if (num_lock != ((modifiers & mod_shift) != 0) && !(modifiers & (mod_alt | mod_ctrl)))
            return keymap_entry(0x53, '.');
        return key_entry_named("Del", modifiers & ~mod_shift);
    case SDLK_KP_DIVIDE: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : keymap_entry(0x35, '/');
    case SDLK_KP_MULTIPLY: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : keymap_entry(0x37, '*');
    case SDLK_KP_MINUS: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : keymap_entry(0x4A, '-');
    case SDLK_KP_PLUS: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : keymap_entry(0x4E, '+');
    default: break;
    }
    if (keycode >= 0x20 && keycode < 0x7F) {
        char c = static_cast<char>(keycode);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return keymap_main_block_key(c, modifiers);
    }
    return 0;
}

bool keymap_sdl_is_break(int32_t keycode, unsigned modifiers)
{
    return keycode == SDLK_PAUSE && (modifiers & mod_ctrl) && !(modifiers & mod_alt);
}

bool keymap_sdl_is_text(int32_t keycode, unsigned modifiers)
{
    // Keys of a layout's own characters (é on a French keyboard) are text too.
    bool character = (keycode & SDLK_SCANCODE_MASK) == 0 && keycode >= 0x20 && keycode != 0x7F;
    return character && !(modifiers & (mod_ctrl | mod_alt));
}
