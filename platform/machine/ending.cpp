// How programs end: by their own pc_exit, or all together when the host
// asks (a time limit, a closed window) or has gone.
#include "platform/machine/ending.h"

#include <cstdio>

#include "platform/machine/block.h"
#include "platform/machine/floor.h"
#include "platform/machine/futex.h"

// Whether the host has gone (pc_host_gone) is the floor's: floor_native.cpp,
// the page's code.

static Machine& m() { return *machine(); }

void pc_exit(int code) { floor_end_program(code); }

void pc_end_all(int code, const char* message)
{
    uint32_t expected = 0;
    if (machine() && m().host.quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(code) + 1)) {
        if (message && *message) std::fprintf(stderr, "%s\n", message);
        pc_wake_waiters();
    }
    floor_end_program(code);
}

void pc_wake_waiters()
{
    m().keyboard.key_event.fetch_add(1);
    futex_wake_all(&m().keyboard.key_event);
}

bool pc_quit_requested() { return machine() && m().host.quit_code.load() != 0; }

void pc_check_quit()
{
    if (!machine()) return;
    uint32_t q = m().host.quit_code.load();
    if (q != 0) floor_end_program(static_cast<int>(q - 1));
    if (pc_host_gone()) {
        std::fprintf(stderr, "pc: the machine's host has ended: ending too\n");
        floor_end_program(host_gone_exit_code);
    }
}
