// A program started as a child process of the host, its output read from a
// pipe as it comes.
#include "platform/dos/dos.h"
#include "platform/dos/exec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/machine/owned.h"
#include "platform/machine/spawn.h"

// The host's standard error: inherited from the program that started us,
// else our own.
static int host_stderr()
{
    if (dos_getenv(host_stderr_variable) == std::to_string(host_stderr_fd) &&
        fcntl(host_stderr_fd, F_GETFD) != -1)
        return host_stderr_fd;
    return 2;
}

void dos_write_host_stderr(const std::string& line)
{
    ssize_t written = write(host_stderr(), line.data(), line.size());
    (void)written;  // nowhere left to report a failure to
}

// The child's environment: ours, naming the descriptor that carries the
// host's standard error.
static std::vector<std::string> child_environment()
{
    std::vector<std::string> env;
    std::string name = std::string(host_stderr_variable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, name.c_str(), name.size()) != 0) env.emplace_back(*e);
    env.push_back(name + std::to_string(host_stderr_fd));
    return env;
}

// Draws the child's output at the cursor until it closes its end of the pipe.
static void show_child_output(int from)
{
    Dos_output_decoder decoder;
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) dos_draw_output(decoder, buf[i]);
    }
    dos_draw_output_end(decoder);
}

int dos_exec(const std::string& program, const std::vector<std::string>& args, const std::string& output_file,
             bool append_output)
{
    bool onto_console = output_file.empty();
    // Declared first, so an end that unwinds from here closes the pipe
    // before the child is waited for: a child blocked on a full pipe ends.
    Owned_child child;
    Owned_fd out_fd;
    Owned_fd from_child;
    if (onto_console) {
        int pipe_fds[2] = {-1, -1};
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
        from_child.reset(pipe_fds[0]);
        out_fd.reset(pipe_fds[1]);
    } else {
        out_fd.reset(dos_open_output(output_file, append_output));
        if (!out_fd.ok()) return -1;
    }
    Owned_fd host_err(fcntl(host_stderr(), F_DUPFD_CLOEXEC, 0));
    if (!host_err.ok()) return -1;

    // Keys come from the machine, never from the host's standard input.
    Child_plan plan;
    plan.program = program;
    plan.args = args;
    plan.fds = {{-1, 0}, {out_fd.get(), 1}, {out_fd.get(), 2}, {host_err.get(), host_stderr_fd}};
    plan.own_environment = true;
    plan.environment = child_environment();
    std::string why;
    child = spawn_child(plan, why);
    out_fd.reset();
    host_err.reset();
    if (child.pid <= 0) return -1;

    if (onto_console) {
        Dos_break_check_off own_output;
        show_child_output(from_child.get());
        from_child.reset();
    }
    return wait_exit_code(child);
}

// A native parent reads its pipe while the child runs: nothing to hand over.
void dos_output_breath() {}
