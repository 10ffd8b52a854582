// The host's own keys, one table for every front end: what a key does
// before any program sees it. The window, the terminal and the page each
// turn their input into a Key_press and hand it here; every key that is no
// host key goes on to the keyboard ring.
#pragma once

#include <cstdint>

struct Front_end;

// One key going down, as a front end knows it.
struct Key_press {
    // The BIOS entry the key gives (keymap_* of the front end; 0: none).
    uint16_t entry = 0;
    // The Key_modifiers held (keys.h); a front end that cannot tell gives none.
    unsigned modifiers = 0;
    // 0-9 for a key of the keypad's digits, else -1.
    int keypad_digit = -1;
    // Ctrl+Pause, the PC's Ctrl-Break (entry 0000h, which stands for none above).
    bool ctrl_break = false;
    // Held down: the key's own repeat.
    bool repeat = false;
};

enum class Host_action {
    type,          // on to the ring as it is
    full_screen,   // Alt+Enter
    screenshot,    // Ctrl+F5
    record,        // Ctrl+Alt+F5: a recording started or stopped
    fast_forward,  // Alt+F12 (clock.h)
    compose,       // Alt with a keypad digit: one more digit of a code
    ctrl_break,    // 0000h into the ring
};

// Alt+F12's BIOS entry, which no program of the pack reads.
constexpr uint16_t host_key_fast_forward = 0x8C00;

// What `press` does on `fe` (null: a front end with none of the actions of
// its own, full screen, screenshot or recording, whose keys then type).
Host_action host_key_action(const Front_end* fe, const Key_press& press);
// Does what host_key_action says: a front end's action once per press (its
// repeats do nothing), fast-forward turned, a compose digit kept, anything
// else typed. Any key but a compose digit ends a composition untyped, as on a PC.
void host_key_down(const Front_end* fe, const Key_press& press);
// Alt went down (a new composition) or up (the composed code typed, if any).
void host_alt_down();
void host_alt_up();
// A composition ends untyped (the window lost the keys).
void host_compose_cancel();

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
