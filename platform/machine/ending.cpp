// How programs end: by their own pc_exit, or all together when the host
// asks (a time limit, a closed window) or has gone.
#include "platform/machine/ending.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/machine/block.h"
#include "platform/machine/futex.h"
#include "platform/machine/program_exit.h"

static Machine& m() { return *machine(); }

#ifndef __EMSCRIPTEN__
static int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
#endif

// A program's end unwinds to its entry, giving back on the way what it
// borrowed (owned.h). In the page each program runs in an instance of its
// own, which simply ends, taking everything with it (the output flushed
// first): so the page needs no exception support at all.
// Inlined, so each end is the same code as a throw written in its place.
[[noreturn, gnu::always_inline]] static inline void end_program(int code)
{
#ifdef __EMSCRIPTEN__
    std::fflush(nullptr);
    std::exit(code);
#else
    throw Program_exit{code};
#endif
}

void pc_exit(int code) { end_program(code); }

void pc_end_all(int code, const char* message)
{
    uint32_t expected = 0;
    if (machine() && m().host.quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(code) + 1)) {
        if (message && *message) std::fprintf(stderr, "%s\n", message);
        pc_wake_waiters();
    }
    end_program(code);
}

void pc_wake_waiters()
{
    m().keyboard.key_event.fetch_add(1);
    futex_wake_all(&m().keyboard.key_event);
}

bool pc_quit_requested() { return machine() && m().host.quit_code.load() != 0; }

#ifndef __EMSCRIPTEN__
// The host process of this machine, opened once as a pidfd so a new process
// that happens to get its number later is not taken for it (-1: not yet, -2:
// no pidfd on this host, -3: this process is the host).
static int host_fd = -1;
// Monotonic time of the next look at the host: looking costs a system call,
// and the waits that ask come many thousand times a second.
static int64_t next_host_look_ns = 0;
#endif

bool pc_host_gone()
{
#ifdef __EMSCRIPTEN__
    return false;  // the page is the host of every program in it, and outlives them
#else
    if (!machine() || host_fd == -3) return false;
    const pid_t host = m().host.pid;
    if (host <= 0 || host == getpid()) {
        host_fd = -3;
        return false;
    }
    const int64_t now = monotonic_ns();
    if (now < next_host_look_ns) return false;
    next_host_look_ns = now + 20000000;
    if (host_fd == -1) {
        long fd = syscall(SYS_pidfd_open, host, 0);
        if (fd >= 0)
            host_fd = static_cast<int>(fd);
        else if (errno == ESRCH)
            return true;
        else
            host_fd = -2;
    }
    if (host_fd >= 0) {
        pollfd p{host_fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    return kill(host, 0) != 0 && errno == ESRCH;
#endif
}

void pc_check_quit()
{
    if (!machine()) return;
    uint32_t q = m().host.quit_code.load();
    if (q != 0) end_program(static_cast<int>(q - 1));
    if (pc_host_gone()) {
        std::fprintf(stderr, "pc: the machine's host has ended: ending too\n");
        end_program(host_gone_exit_code);
    }
}
