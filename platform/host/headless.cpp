// The headless front end: shows nothing and types nothing; the key script
// and the programs drive the machine. It only waits for the program to end,
// asleep on the machine's frame counter (the host wakes it when the program
// ends), and looks again now and then, so it never spins.
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/frontend.h"
#include "platform/machine/machine.h"

static bool headless_open(std::string&) { return true; }

static void headless_run() {
    const timespec nap{0, 100 * 1000 * 1000};
    Machine* m = machine();
    while (!host_program_done()) {
        uint32_t seen = m->frame_serial.load();
        if (host_program_done()) break;
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m->frame_serial), FUTEX_WAIT, seen, &nap, nullptr, 0);
    }
}

static void headless_close() {}

const Front_end headless_front_end = {"headless", headless_open, headless_run, headless_close};
