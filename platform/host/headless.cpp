// The headless front end: shows nothing and types nothing; the key script
// and the programs drive the machine. It only waits for the program to end,
// sleeping between looks so a blocked program costs no CPU on the host side.
#include <ctime>

#include "platform/host/frontend.h"

static bool headless_open(std::string&) { return true; }

static void headless_run() {
    // Long enough to cost nothing, short enough that the end is prompt.
    const timespec nap{0, 50 * 1000 * 1000};
    while (!host_program_done()) nanosleep(&nap, nullptr);
}

static void headless_close() {}

const Front_end headless_front_end = {"headless", headless_open, headless_run, headless_close};
