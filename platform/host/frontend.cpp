// What the host and its front ends share while a program runs: whether it
// has ended, the one way every program is asked to end, the wake of a
// sleeping front end, the program's name and the blink clock.
#include "platform/host/frontend.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/futex.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/retrace.h"

// Set by the program thread when the program has ended.
static std::atomic<bool> program_done{false};
// The program has not ended at the time limit after its grace: the host ends
// the process without waiting for the program's thread.
static std::atomic<bool> program_given_up{false};
// The last part of the program's argv[0]; none before the host has a program.
static std::string program_name;
static bool program_named = false;

bool host_program_done() { return program_done.load() || program_given_up.load(); }

void host_program_ended()
{
    program_done.store(true);
    host_wake_front_end();
}

void host_give_up_program()
{
    program_given_up.store(true);
    host_wake_front_end();
}

bool host_program_given_up() { return program_given_up.load(); }

bool host_request_end(int exit_code, const char* message)
{
    Machine* m = machine();
    if (!m) return false;
    uint32_t expected = 0;
    if (!m->host.quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(exit_code) + 1))
        return false;
    if (message) std::fprintf(stderr, "%s\n", message);
    ring_notify();
    return true;
}

void host_wake_front_end()
{
    Machine* m = machine();
    if (!m) return;
    m->host.frame_serial.fetch_add(1);
    futex_wake_all(&m->host.frame_serial);
}

const char* host_program_name() { return program_named ? program_name.c_str() : nullptr; }

void host_set_program_name(const char* argv0)
{
    program_named = argv0 != nullptr;
    if (!argv0) return;
    const char* slash = std::strrchr(argv0, '/');
    program_name = slash ? slash + 1 : argv0;
}

Blink_phases blink_phases(std::chrono::steady_clock::duration shown_for)
{
    long long retraces =
        std::chrono::duration_cast<std::chrono::microseconds>(shown_for).count() * retrace_hz / 1000000;
    return {(retraces / blink_retraces) % 2 == 0, (retraces / cursor_blink_retraces) % 2 == 0};
}

bool regular_file_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string program_beside_self(const char* name)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.erase(slash + 1);
    path += name;
    return regular_file_exists(path) ? path : "";
}
