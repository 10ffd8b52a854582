// The machine's floor on the host: programs are processes that share the
// block, wait on it with shared futexes and end by unwinding to their entry.
#include "platform/machine/ending.h"
#include "platform/machine/floor.h"
#include "platform/machine/futex.h"

#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/machine/block.h"
#include "platform/machine/program_exit.h"

const bool floor_one_thread = false;

void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, timeout, nullptr, 0);
}

void futex_wake_all(std::atomic<uint32_t>* word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Only the page's one thread needs to give its turn away.
void yield_now_and_then() {}

void floor_end_program(int code) { throw Program_exit{code}; }

void floor_ring_lock_attributes(pthread_mutexattr_t& attr)
{
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
}

static int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The host process of this machine, opened once as a pidfd so a new process
// that happens to get its number later is not taken for it (-1: not yet, -2:
// no pidfd on this host, -3: this process is the host).
static int host_fd = -1;
// Monotonic time of the next look at the host: looking costs a system call,
// and the waits that ask come many thousand times a second.
static int64_t next_host_look_ns = 0;

bool pc_host_gone()
{
    Machine* m = machine();
    if (!m || host_fd == -3) return false;
    const pid_t host = m->host.pid;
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
}
