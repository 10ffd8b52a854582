// Starting host programs: exit codes handed back, starts that fail told to
// the caller, descriptors placed as asked and nothing else of ours leaked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/machine/owned.h"
#include "platform/machine/spawn.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;

namespace {

Child_plan shell(const std::string& script)
{
    Child_plan plan;
    plan.program = "/bin/sh";
    plan.args = {"-c", script};
    return plan;
}

// Runs the plan to its end; -2 when it could not start.
int run(const Child_plan& plan)
{
    std::string why;
    Owned_child child = spawn_child(plan, why);
    if (child.pid <= 0) return -2;
    return wait_exit_code(child);
}

// What a descriptor's reader gets until every writer has closed it.
std::string read_all(int fd)
{
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The open descriptors of a process, from /proc.
std::set<int> open_fds(pid_t pid)
{
    std::set<int> fds;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.insert(std::stoi(e.path().filename().string()));
    return fds;
}

// Descriptors of this process that a program it execs keeps (no close-on-exec).
std::set<int> inherited_fds()
{
    std::set<int> fds;
    for (int fd : open_fds(getpid())) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC)) fds.insert(fd);
    }
    return fds;
}

// A free descriptor number from `from` up.
int free_fd(int from)
{
    while (fcntl(from, F_GETFD) != -1) ++from;
    return from;
}

TEST(Spawn, TheChildsEndComesBackAsItsExitCode)
{
    struct Case {
        const char* what;
        Child_plan plan;
        int code;
    } cases[] = {
        {"exit 0", shell("exit 0"), 0},
        {"exit 3", shell("exit 3"), 3},
        {"arguments as given, no shell between",
         [] {
             Child_plan p = shell("exit $#");
             p.args.insert(p.args.end(), {"x", "a b", "c"});
             return p;
         }(),
         2},
        {"killed by SIGTERM", shell("kill -TERM $$"), 128 + SIGTERM},
        {"its folder",
         [] {
             Child_plan p = shell("test \"$(pwd)\" = /");
             p.folder = "/";
             return p;
         }(),
         0},
        {"its own environment",
         [] {
             Child_plan p = shell("test \"$ONLY\" = this && test -z \"$HOME\"");
             p.own_environment = true;
             p.environment = {"ONLY=this"};
             return p;
         }(),
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.plan), c.code) << c.what;
}

TEST(Spawn, AStartThatFailsIsToldToTheCaller)
{
    Scratch_folder scratch;
    {
        std::FILE* f = std::fopen("plain.txt", "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a program\n", f);
        std::fclose(f);
    }
    const std::string here = scratch.path().string();
    struct Case {
        const char* what;
        std::string program;
        std::string folder;
        int err;
        std::string why;
    } cases[] = {
        {"no such program", "/no/such/program", "", ENOENT,
         "cannot start /no/such/program: No such file or directory"},
        {"not executable", here + "/plain.txt", "", EACCES,
         "cannot start " + here + "/plain.txt: Permission denied"},
        {"a folder", here, "", EACCES, "cannot start " + here + ": Permission denied"},
        {"no such folder", "/bin/true", here + "/gone", ENOENT,
         "cannot enter the folder " + here + "/gone: No such file or directory"},
    };
    for (const Case& c : cases) {
        Child_plan plan;
        plan.program = c.program;
        plan.folder = c.folder;
        std::string why;
        errno = 0;
        Owned_child child = spawn_child(plan, why);
        EXPECT_EQ(child.pid, -1) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
        EXPECT_EQ(why, c.why) << c.what;

        why.clear();
        errno = 0;
        become_program(plan, why);  // returns: this test process goes on
        EXPECT_EQ(errno, c.err) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
    // The failed children were reaped: none is left for a wait to find.
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Spawn, DescriptorsArePlacedEvenOntoEachOther)
{
    // Two pipes whose write ends the child gets the other way round: each
    // source is a target of the other, which a plain dup2 in order loses.
    int p[2], q[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(q, O_CLOEXEC), 0);
    Owned_fd p_read(p[0]), q_read(q[0]);
    const int a = free_fd(5);
    ASSERT_EQ(dup3(p[1], a, O_CLOEXEC), a);
    const int b = free_fd(a + 1);
    ASSERT_EQ(dup3(q[1], b, O_CLOEXEC), b);
    Owned_fd p_write(a), q_write(b);
    close(p[1]);
    close(q[1]);
    ASSERT_LT(b, 10) << "the shell names descriptors by one digit";

    Child_plan plan = shell("echo to$0 >&" + std::to_string(a) + "; echo to$1 >&" + std::to_string(b) +
                            "; read line; echo \"[$line]\" >&" + std::to_string(a));
    plan.args.insert(plan.args.end(), {std::to_string(a), std::to_string(b)});
    plan.fds = {{a, b}, {b, a}, {-1, 0}};
    std::string why;
    Owned_child child = spawn_child(plan, why);
    ASSERT_GT(child.pid, 0) << why;
    p_write.reset();
    q_write.reset();
    EXPECT_EQ(read_all(q_read.get()), "to" + std::to_string(a) + "\n[]\n");
    EXPECT_EQ(read_all(p_read.get()), "to" + std::to_string(b) + "\n");
    EXPECT_EQ(wait_exit_code(child), 0);
}

TEST(Spawn, NothingOfOursLeaksIntoTheChild)
{
    // A descriptor of ours without close-on-exec, as a library may leave one.
    Owned_fd stray(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray.ok());
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Owned_fd out_read(out[0]), out_write(out[1]);

    struct Case {
        const char* what;
        bool only_these;
        std::set<int> expected;
    } cases[] = {
        // What exec keeps of ours, and the placed ones: never the helper's own
        // report pipe or the copies it placed from.
        {"inherited", false,
         [&] {
             std::set<int> s = inherited_fds();
             s.insert({0, 1, 2, 7});
             return s;
         }()},
        {"only these", true, {0, 1, 2, 7}},
    };
    ASSERT_TRUE(cases[0].expected.count(stray.get())) << "the stray descriptor is no test of a leak";
    for (const Case& c : cases) {
        // The shell says it is ready and waits on its input: its loader's
        // opens are over then, and its descriptors are the ones it was given.
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        Owned_fd in_read(in[0]), in_write(in[1]);
        // (No redirection: the shell would keep a copy of the descriptor it
        // redirects while the builtin runs.)
        Child_plan plan = shell("echo ready; read line");
        plan.fds = {{in_read.get(), 0}, {out_write.get(), 1}, {out_write.get(), 7}};
        plan.only_these_fds = c.only_these;
        std::string why;
        Owned_child child = spawn_child(plan, why);
        ASSERT_GT(child.pid, 0) << why;
        char ready[6] = {};
        ASSERT_EQ(read(out_read.get(), ready, sizeof ready), 6);
        EXPECT_EQ(open_fds(child.pid), c.expected) << c.what;
        in_write.reset();  // the read sees the end
        EXPECT_EQ(wait_exit_code(child), 1) << c.what;
    }
}

TEST(Spawn, InterruptsIgnoredHereAreTheChildsAgainWhenAsked)
{
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &saved), 0);
    Child_plan plan = shell("kill -INT $$; exit 0");
    const int kept = run(plan);
    plan.default_interrupts = true;
    const int restored = run(plan);
    sigaction(SIGINT, &saved, nullptr);
    EXPECT_EQ(kept, 0);  // an ignored signal stays ignored across exec
    EXPECT_EQ(restored, 128 + SIGINT);
}

TEST(Spawn, AMovedOwnerWaitsForTheChildOnce)
{
    std::string why;
    Owned_child first = spawn_child(shell("exit 5"), why);
    ASSERT_GT(first.pid, 0) << why;
    Owned_child second = std::move(first);
    EXPECT_EQ(first.pid, -1);
    // The emptied owner has nothing to wait for: never the other's child.
    int status = 0;
    EXPECT_FALSE(first.wait(status));
    EXPECT_EQ(wait_exit_code(first), -1);
    EXPECT_EQ(wait_exit_code(second), 5);
}

}  // namespace
