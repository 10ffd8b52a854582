// Starting a program of the host. The child shares this process's memory
// until its exec (clone with CLONE_VM and CLONE_VFORK, as the C library's
// posix_spawn does), so a start costs no copy of the page tables however
// large the program is; this process waits meanwhile. The child makes system
// calls only, on a stack of its own, with every signal blocked until it has
// put each handler back to its default: a handler of ours must never run in
// it. Everything it needs is laid out before the clone.
#include "platform/machine/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The child's code runs on a stack the address sanitizer does not know, so
// it is left uninstrumented, as the C library's own is.
#if defined(__clang__) || defined(__GNUC__)
#define CHILD_CODE __attribute__((no_sanitize("address")))
#else
#define CHILD_CODE
#endif

namespace {
// The step at which a child failed, as the child reports it to its parent.
enum Step : int { entering_folder = 1, starting = 2, placing_fds = 3, orphaned = 4 };

struct Failure {
    int step;
    int err;
};

// The strings of a plan as the exec call takes them.
struct Exec_text {
    std::vector<std::string> argv_text;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

Exec_text exec_text(const Child_plan& plan)
{
    Exec_text t;
    t.argv_text.push_back(plan.program);
    t.argv_text.insert(t.argv_text.end(), plan.args.begin(), plan.args.end());
    for (std::string& a : t.argv_text) t.argv.push_back(a.data());
    t.argv.push_back(nullptr);
    if (plan.own_environment) {
        for (const std::string& e : plan.environment) t.envp.push_back(const_cast<char*>(e.c_str()));
        t.envp.push_back(nullptr);
    }
    return t;
}

std::string failure_text(const Child_plan& plan, int step, int err)
{
    const std::string reason = std::strerror(err);
    if (step == entering_folder) return "cannot enter the folder " + plan.folder + ": " + reason;
    if (step == orphaned) return "cannot start " + plan.program + ": this process is ending";
    return "cannot start " + plan.program + ": " + reason;
}

// Marks every descriptor from `first` to `last` close-on-exec.
CHILD_CODE void cloexec_range(unsigned first, unsigned last, unsigned open_max)
{
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (unsigned fd = first; fd <= last && fd < open_max; ++fd)
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

[[noreturn]] CHILD_CODE void child_fails(int report, int step)
{
    const Failure f{step, errno};
    ssize_t n;
    do n = write(report, &f, sizeof f);
    while (n < 0 && errno == EINTR);
    _exit(127);
}

// What the child works from, in the parent's memory.
struct Child_start {
    const Child_plan* plan;
    const Exec_text* text;
    pid_t parent;
    int report;
    std::vector<int>* moved;
    const std::vector<unsigned>* kept;
    unsigned open_max;
    sigset_t mask;  // the parent's signal mask, the child's once its handlers are reset
};

// The child's side: signals, descriptors, folder, then the program.
[[noreturn]] CHILD_CODE void run_child(const Child_plan& plan, const Exec_text& text, pid_t parent,
                                       int report, std::vector<int>& moved, const std::vector<unsigned>& kept,
                                       unsigned open_max, const sigset_t& mask)
{
    // Caught signals back to their default (ignored ones stay ignored, as
    // an exec keeps them), then the mask the parent had.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        if (sig == SIGKILL || sig == SIGSTOP || syscall(SYS_rt_sigaction, sig, nullptr, &sa, NSIG / 8) != 0)
            continue;
        if (sa.sa_handler == SIG_IGN || sa.sa_handler == SIG_DFL) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (plan.default_interrupts) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGINT, &dfl, nullptr);
        sigaction(SIGQUIT, &dfl, nullptr);
    }
    if (plan.ends_with_parent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) child_fails(report, orphaned);
    }
    // Every source is first moved above every target, so no placement
    // overwrites a source still to be placed.
    int above = 3;
    for (const Child_fd& f : plan.fds) above = std::max(above, f.to + 1);
    report = fcntl(report, F_DUPFD_CLOEXEC, above);
    if (report < 0) _exit(127);
    for (std::size_t i = 0; i < plan.fds.size(); ++i) {
        const int from = plan.fds[i].from;
        moved[i] = from < 0 ? open("/dev/null", O_RDWR | O_CLOEXEC) : fcntl(from, F_DUPFD_CLOEXEC, above);
        if (moved[i] < 0) child_fails(report, placing_fds);
    }
    for (std::size_t i = 0; i < plan.fds.size(); ++i)
        if (dup2(moved[i], plan.fds[i].to) < 0) child_fails(report, placing_fds);
    if (plan.only_these_fds) {
        unsigned from = 3;
        for (unsigned keep : kept) {
            if (keep > from) cloexec_range(from, keep - 1, open_max);
            from = keep + 1;
        }
        cloexec_range(from, ~0U, open_max);
    }
    if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) child_fails(report, entering_folder);
    execve(plan.program.c_str(), text.argv.data(),
           plan.own_environment ? const_cast<char**>(text.envp.data()) : environ);
    child_fails(report, starting);
}

CHILD_CODE int child_entry(void* arg)
{
    const Child_start& c = *static_cast<const Child_start*>(arg);
    run_child(*c.plan, *c.text, c.parent, c.report, *c.moved, *c.kept, c.open_max, c.mask);
}

// The child's stack: a few pages are plenty for system calls.
constexpr std::size_t child_stack_bytes = 64 * 1024;
}  // namespace

Owned_child spawn_child(const Child_plan& plan, std::string& why)
{
    const Exec_text text = exec_text(plan);
    std::vector<int> moved(plan.fds.size(), -1);
    std::vector<unsigned> kept;
    for (const Child_fd& f : plan.fds)
        if (f.to >= 3) kept.push_back(static_cast<unsigned>(f.to));
    std::sort(kept.begin(), kept.end());
    rlimit limit{};
    const unsigned open_max = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                  ? static_cast<unsigned>(limit.rlim_cur)
                                  : 65536;
    int report_fds[2];
    if (pipe2(report_fds, O_CLOEXEC) != 0) {
        why = failure_text(plan, starting, errno);
        return Owned_child();
    }
    Owned_fd report_read(report_fds[0]);
    Owned_fd report_write(report_fds[1]);
    void* stack = mmap(nullptr, child_stack_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        why = failure_text(plan, starting, errno);
        return Owned_child();
    }
    Child_start start{&plan, &text, getpid(), report_write.get(), &moved, &kept, open_max, {}};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &start.mask);
    // Returns once the child has run its program or ended.
    const pid_t pid = clone(child_entry, static_cast<char*>(stack) + child_stack_bytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_errno = errno;
    pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
    munmap(stack, child_stack_bytes);
    if (pid < 0) {
        why = failure_text(plan, starting, clone_errno);
        return Owned_child();
    }
    Owned_child child(pid);
    report_write.reset();
    // Nothing comes back when the exec took place: its end closed the pipe.
    Failure f{};
    ssize_t n;
    do n = read(report_read.get(), &f, sizeof f);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof f)) return child;
    int status = 0;
    child.wait(status);
    why = failure_text(plan, f.step, f.err);
    errno = f.err;
    return Owned_child();
}

void become_program(const Child_plan& plan, std::string& why)
{
    if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) {
        const int err = errno;
        why = failure_text(plan, entering_folder, err);
        errno = err;
        return;
    }
    const Exec_text text = exec_text(plan);
    execve(plan.program.c_str(), text.argv.data(),
           plan.own_environment ? const_cast<char**>(text.envp.data()) : environ);
    const int err = errno;
    why = failure_text(plan, starting, err);
    errno = err;
}

int wait_exit_code(Owned_child& child)
{
    int status = 0;
    if (!child.wait(status)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
