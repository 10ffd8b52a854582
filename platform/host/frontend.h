// The contract between the host and a front end: one table of functions,
// chosen by PC_DISPLAY. The host owns the machine and the program thread.
#pragma once

#include <string>

struct Front_end {
    const char* name;
    // Prepares the display; false with a reason when it cannot (the host falls back).
    bool (*open)(std::string& why);
    // Runs on the main thread: shows the machine and turns host input into
    // keys until host_program_done() is true, then returns.
    void (*run)();
    // Restores everything open() changed; safe to call more than once.
    void (*close)();
};

extern const Front_end headless_front_end;
extern const Front_end window_front_end;
extern const Front_end terminal_front_end;

// Host state the front ends read.
bool host_program_done();
// A person closed the window or pressed the terminal's quit: every program ends.
void host_request_quit(int exit_code);
