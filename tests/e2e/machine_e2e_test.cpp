// The machine shared by several processes, end to end: a lock holder or a
// host that dies, Ctrl-Break from the key script. pc_probe runs as real
// processes, headless.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

class Machine_e2e : public testing::Test {
protected:
    Stage stage{"machine-e2e"};
    fs::path tmp = stage.scratch.root / "tmp";
    Settings env;

    void SetUp() override
    {
        fs::create_directory(tmp);
        // Machine folders of a host killed outright stay in the scratch tree.
        env = {{"PC_SHOTS", stage.shots.string()},
               {"TMPDIR", tmp.string()},
               {"DISPLAY", ""},
               {"WAYLAND_DISPLAY", ""}};
    }

    Run_result run(const std::vector<std::string>& steps, double signal_after_s = 0, int sig = SIGTERM)
    {
        Run_options options;
        options.folder = stage.run;
        options.settings = env;
        options.wall_limit_s = 20;
        options.signal_after_s = signal_after_s;
        options.signal = sig;
        return run_program(PC_PROBE, steps, options);
    }
};

TEST_F(Machine_e2e, KeyboardWorksOnAfterALockHolderIsKilled)
{
    // A program dies by SIGKILL while it holds the ring's lock and the host
    // waits for a key: the host takes the lock over and reads the key.
    env["PC_KEYS"] = "x";
    Run_result r = run({"spawn:holdring:300", "waitfile:held", "echo:1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.wall_s, 10);
    EXPECT_TRUE(fs::exists(stage.run / "held"));
}

TEST_F(Machine_e2e, ChildWhoseHostIsKilledEnds)
{
    // The child waits for a key the script holds back for ten minutes; its
    // host is killed outright. We stand in for init, so the orphan's end is ours to see.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    env["PC_CLOCK"] = "real";
    env["PC_KEYS"] = "{wait 600000}x";
    Run_result r = run({"child:pidfile:child.pid,echo:1"}, 1.0, SIGKILL);
    EXPECT_EQ(r.exit_code, -1) << "the host was to be killed";
    const std::string text = read_text(stage.run / "child.pid");
    ASSERT_FALSE(text.empty()) << "the child never ran";
    const pid_t child = static_cast<pid_t>(std::stoi(text));
    int status = 0;
    pid_t done = 0;
    for (int tries = 0; tries < 1000 && done == 0; ++tries) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(10000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child still waited 10 s after its host was killed";
    }
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 129);
}

TEST_F(Machine_e2e, CtrlBreakFromTheScriptEndsTheProgramAtOutput)
{
    // The program looks at the keyboard once, which lets the script type;
    // the console's break check then ends it before the text is written.
    const struct {
        const char* keys;
        int code;
        const char* row;
    } cases[] = {
        {"{Ctrl+Break}", 130, ""},
        {"x", 0, "HELLO"},
        {"{Ctrl+C}", 0, "HELLO"},  // Ctrl+C is a key like any other at output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        env["PC_KEYS"] = c.keys;
        env["PC_EXIT_SHOT"] = "end";
        Run_result r = run({"look", "write:HELLO"});
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        Shot end = read_shot(stage.shots, "end");
        ASSERT_TRUE(end.ok());
        std::string row = end.row(1);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, c.row);
    }
}

}  // namespace
