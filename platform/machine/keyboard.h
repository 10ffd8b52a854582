// The keyboard: the BIOS ring (this module is the only one that touches
// it) and the keyboard BIOS calls over it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/machine/block.h"
#include "platform/machine/relaxed.h"

bool key_pressed();        // a key waits; nothing removed
uint8_t read_key();        // character; 0 then scan code for keys without one
bool bios_key_waiting();   // as key_pressed
uint16_t bios_read_key();  // int 16h function 0: whole entry (scan<<8 | char)

// Every reader and writer of the ring goes through these. A ring whose
// words a program left malformed is set back to the power-on ring.
// Appends an entry; false when full (tail+2 == head).
bool ring_put(uint16_t entry);
// Takes one entry if any; false when empty. No waiting, no script feeding.
bool ring_get(uint16_t& entry);
// Takes the entry at the head only when it is `entry` (Ctrl-Break's 0000h).
bool ring_take_if(uint16_t entry);
// False when the ring was empty a moment ago: its head and tail words looked
// at without the lock. Output asks before every character, when the ring is
// nearly always empty, so this is inline and costs two loads.
inline bool ring_may_hold_entry()
{
    uint8_t* bios = machine()->bios;
    auto peek = [bios](int off) { return relaxed_load(&bios[off]); };
    return peek(bda_kbd_head) != peek(bda_kbd_tail) || peek(bda_kbd_head + 1) != peek(bda_kbd_tail + 1);
}
bool ring_empty();
// Wakes every program blocked on the keyboard (a key came, or the end).
void ring_notify();
// Power-on state: the empty ring at 1Eh-3Dh and its lock, a robust
// process-shared mutex, so a program killed while it holds the lock hands
// it to the next taker instead of stopping every keyboard.
void ring_power_on(Machine& m);

// What running the key script came to.
enum class Script_feed { fed, holding, idle, exhausted };
// Runs the key script as far as it goes at this moment (the ring empty):
// waits that are over, shots that are due, and one key when the program
// looks at the keyboard (`looking`). `hold_until_us` receives the end of a
// wait in progress.
Script_feed keyboard_run_script(bool looking, long long& hold_until_us);
// A program waited for something else than a key: a run of empty polls ends.
void keyboard_note_wait();
