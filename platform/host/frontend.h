// The contract between the host and a front end: one record of functions
// per front end (window/window.h, terminal/terminal.h, headless.h), tried
// by the host in the order of its table. The host owns the machine and the
// program thread; a front end shows the machine and types keys into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/machine/block.h"

struct Front_end {
    // The name PC_DISPLAY gives it.
    const char* name;
    Display_kind kind;
    // True when, with no PC_DISPLAY, this one is the default (the first in
    // the table that says so is taken).
    bool (*wanted)();
    // Prepares the display; false with a reason when it cannot (the host falls back).
    bool (*open)(std::string& why);
    // Runs on the main thread: shows the machine and turns host input into
    // keys until host_program_done() is true, then returns.
    void (*run)();
    // Restores everything open() changed; safe to call more than once.
    void (*close)();
    // Shows the title the host composed (title.h; UTF-8, may hold anything
    // a file's credits hold).
    void (*set_title)(const std::string& title);
    // The host keys' actions the front end has (host_keys.h); null where
    // it has none, and the key types as any other.
    void (*full_screen)();
    void (*screenshot)();
    void (*record)();
};

// True once the program has ended (or been given up at the time limit).
bool host_program_done();
// The host: the program has ended. Wakes the front end.
void host_program_ended();
// The host: the program has not ended at the time limit after its grace, so
// the process ends without waiting for its thread. Wakes the front end.
void host_give_up_program();
bool host_program_given_up();
// Every program is to end with `exit_code` (a closed window, a hung-up
// terminal, a signal, the time limit): the first request wins, says
// `message` (may be null) on standard error and wakes the programs; true
// for that first one. Async-signal-safe without a message.
bool host_request_end(int exit_code, const char* message = nullptr);
// Wakes a front end that sleeps on the machine's frame counter.
void host_wake_front_end();
// Types one BIOS entry (0: nothing) into the keyboard ring; a full ring
// drops it, as the BIOS does. The host's keys that need no modifier to
// tell (host_keys.h: Alt+F12) are kept by the host and never reach the ring.
void host_put_key(uint16_t entry);
// The name of the program the host runs (argv[0] without its folder), for
// a window title; null when the host runs none.
const char* host_program_name();
void host_set_program_name(const char* argv0);

// The VGA's blink phases at a time since the front end started showing:
// blinking characters and the cursor each on for the first half of their period.
struct Blink_phases {
    bool text_on;
    bool cursor_on;
};
Blink_phases blink_phases(std::chrono::steady_clock::duration shown_for);

// `name` in the running program's own folder when a regular file is there
// (the pack's programs and helpers lie side by side, as DOS found them on
// the PATH), else "".
std::string program_beside_self(const char* name);
// `path` names a regular file.
bool regular_file_exists(const std::string& path);
