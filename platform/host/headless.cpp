// The headless front end: shows nothing and types nothing; the key script
// and the programs drive the machine. It only waits for the program to end,
// asleep on the machine's frame counter (the host wakes it when the program
// ends), and looks again now and then, so it never spins.
#include <ctime>

#include "platform/host/headless.h"
#include "platform/machine/futex.h"
#include "platform/machine/machine.h"

// Wherever nothing else is: the last in the host's table.
static bool headless_wanted() { return true; }

static bool headless_open(std::string&) { return true; }

static void headless_run()
{
    const timespec nap{0, 100 * 1000 * 1000};
    Machine* m = machine();
    while (!host_program_done()) {
        uint32_t seen = m->host.frame_serial.load();
        if (host_program_done()) break;
        futex_wait(&m->host.frame_serial, seen, &nap);
    }
}

static void headless_close() {}

const Front_end headless_front_end = {"headless",      Display_kind::headless,
                                      headless_wanted, headless_open,
                                      headless_run,    headless_close,
                                      nullptr,         nullptr,
                                      nullptr,         nullptr};
