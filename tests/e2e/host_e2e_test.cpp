// The host end to end: pc_probe runs as a real process, headless, on the
// virtual clock with a key script, and the tests check its shot files, its
// printed last screen, its exit code and what a child left in the ring.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Result = Run_result;

class Probe : public testing::Test {
protected:
    Stage stage{"pc-e2e"};
    fs::path root = stage.scratch.root;
    fs::path shots = stage.shots;
    fs::path work = stage.run;
    // Settings for the next run; an empty value removes the variable.
    std::map<std::string, std::string> env{{"PC_DISPLAY", "headless"}, {"PC_CLOCK", "virtual"}};

    void SetUp() override { env["PC_SHOTS"] = shots.string(); }

    // The environment of a run: ours without any PC_* or display settings, then `env`.
    Settings settings() const
    {
        Settings all = env;
        all.emplace("DISPLAY", "");
        all.emplace("WAYLAND_DISPLAY", "");
        return all;
    }
    std::vector<std::string> environment() const { return program_environment(settings()); }

    // signal_after_s > 0: send `sig` once the probe has run that long.
    Result run(const std::vector<std::string>& steps, const std::string& program = PC_PROBE,
               double signal_after_s = 0, int sig = SIGTERM)
    {
        Run_options options;
        options.folder = work;
        options.settings = settings();
        // A hung probe must not hang the suite.
        options.wall_limit_s = 30;
        options.signal_after_s = signal_after_s;
        options.signal = sig;
        return run_program(program, steps, options);
    }

    std::vector<std::string> shot_lines(const std::string& name) const
    {
        return read_shot(shots, name).lines;
    }
};

}  // namespace

TEST_F(Probe, ScriptedKeysReachTheProgramAndTheShotShowsThem)
{
    env["PC_KEYS"] = "ab{F1}{shot typed}{Esc}";
    Result r = run({"text:0:PROBE READY", "untilesc"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = shot_lines("typed");
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "PROBE READY");
    // F1 reads as 0, then its scan code 3Bh (';').
    EXPECT_EQ(lines[10], "ab~;");
    EXPECT_EQ(lines[11], "61 62 00 3B");
    std::string bin = read_text(shots / "typed.bin");
    ASSERT_EQ(bin.size(), 68769u);
    EXPECT_EQ(bin.substr(0, 4), std::string("P\x07R\x07", 4));
    EXPECT_EQ(bin[(10 * 80 + 1) * 2], 'b');
    EXPECT_EQ(bin[68768], 3);  // video mode
    EXPECT_TRUE(fs::exists(shots / "typed.png"));
}

TEST_F(Probe, LastScreenIsPrintedTrimmedWithoutTrailingEmptyRows)
{
    Result r = run({"text:0:top   ", "text:3:  three", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "top\n\n\n  three\n");
}

TEST_F(Probe, GraphicsScreenLeavesNoTextBehind)
{
    Result r = run({"text:0:hidden", "mode:19", "pixels", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Probe, ExitCodes)
{
    struct Case {
        std::vector<std::string> steps;
        std::string keys, timeout_ms;
        int code;
        std::string message;  // part of standard error
    } cases[] = {
        {{"untilesc"}, "x{Esc}", "", 0, ""},
        {{"return:7"}, "", "", 7, ""},
        {{"exit:9"}, "", "", 9, ""},
        {{"untilesc"}, "xy", "", 124, "used up"},
        {{"poll"}, "", "", 124, "used up"},
        {{"spin"}, "", "500", 124, "time limit"},
        {{"untilesc"}, "{wait 100000}x", "1000", 124, "time limit"},
        {{"child:exit:4", "untilesc"}, "{Esc}", "", 0, ""},
        // The script runs out in the child: every program ends.
        {{"child:echo:1", "return:0"}, "", "", 124, "used up"},
    };
    for (const Case& c : cases) {
        env["PC_KEYS"] = c.keys;
        env["PC_TIMEOUT"] = c.timeout_ms;
        Result r = run(c.steps);
        EXPECT_EQ(r.exit_code, c.code) << c.steps[0] << " keys " << c.keys << ": " << r.err;
        if (!c.message.empty())
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "") << c.steps[0];
    }
}

TEST_F(Probe, BadSettingsAreRefusedBeforeAnythingRuns)
{
    struct Case {
        std::string name, value, named;  // the setting, its bad value, what the message names
    } cases[] = {
        {"PC_KEYS", "ab{Bogus}c", "Bogus"},   {"PC_KEYS", "{shot ../evil}x", "../evil"},
        {"PC_KEYS", "{Enter", "Enter"},       {"PC_CLOCK", "sundial", "sundial"},
        {"PC_TIMEOUT", "soon", "soon"},       {"PC_DISPLAY", "hologram", "hologram"},
        {"PC_EXIT_SHOT", "../out", "../out"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> saved = env;
        env[c.name] = c.value;
        Result r = run({"touch:ran", "text:0:ran", "return:0"});
        env = saved;
        EXPECT_EQ(r.exit_code, 2) << c.name << "=" << c.value;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work / "ran")) << c.name << "=" << c.value;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(shots));
        EXPECT_FALSE(fs::exists(root / "evil.txt"));
        EXPECT_FALSE(fs::exists(root / "out.txt"));
    }
}

TEST_F(Probe, ComspecNamesTheCommandInterpreterUnlessSet)
{
    env["PC_EXIT_SHOT"] = "final";
    // A COMMAND.COM beside the program wins over the build tree's interpreter.
    fs::create_directories(root / "pack");
    fs::copy_file(PC_PROBE, root / "pack" / "PROBE.EXE");
    write_text(root / "pack" / "COMMAND.COM", "stand-in");
    struct Case {
        std::string comspec, program, want;
    } cases[] = {
        {"", PC_PROBE, *PC_COMMAND ? PC_COMMAND : "(unset)"},
        {"C:\\OTHER.COM", PC_PROBE, "C:\\OTHER.COM"},
        {"", (root / "pack" / "PROBE.EXE").string(), (root / "pack" / "COMMAND.COM").string()},
    };
    for (const Case& c : cases) {
        env["COMSPEC"] = c.comspec;
        Result r = run({"env:COMSPEC", "return:0"}, c.program);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> lines = shot_lines("final");
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[15], c.want) << c.program;
    }
}

TEST_F(Probe, WithoutDisplayOrTerminalTheHostRunsHeadlessAndSaysSo)
{
    env["PC_DISPLAY"] = "";
    env["PC_KEYS"] = "q";
    Result r = run({"echo:1", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// window -> terminal -> headless, one line each on why.
TEST_F(Probe, UnavailableFrontEndsFallBackToHeadless)
{
    env["PC_DISPLAY"] = "window";
    // No X display to reach (and no other video driver to try instead).
    env["SDL_VIDEODRIVER"] = "x11";
    env["PC_KEYS"] = "q";
    Result r = run({"echo:1", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    size_t window = r.err.find("window"), terminal = r.err.find("terminal"),
           headless = r.err.find("headless");
    ASSERT_NE(window, std::string::npos) << r.err;
    ASSERT_NE(headless, std::string::npos) << r.err;
    EXPECT_LT(window, terminal);
    EXPECT_LT(terminal, headless);
    EXPECT_NE(r.out.find("q"), std::string::npos);
}

// Headless, PC_AUDIO_FILE receives the sound: a tone of 250 ms of machine
// time is at least that long in the file (44100 Hz, 16-bit mono).
TEST_F(Probe, HeadlessSoundGoesToTheAudioFile)
{
    env["PC_AUDIO_FILE"] = (root / "out.wav").string();
    Result r = run({"beep:440:250", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string wav = read_text(root / "out.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_GE(wav.size() - 44, 44100u * 2 / 4);
}

TEST_F(Probe, RelativeShotsFolderIsCreatedFromTheStartingDirectory)
{
    env["PC_SHOTS"] = "out/shots";
    env["PC_KEYS"] = "{shot rel}";
    Result r = run({"echo:1"});
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_EQ(fs::file_size(work / "out" / "shots" / "rel.bin"), 68769u);
}

TEST_F(Probe, KeyLeftByAChildIsReadByTheParent)
{
    env["PC_EXIT_SHOT"] = "final";
    Result r = run({"child:put:2064,exit:5", "echo:1", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = shot_lines("final");
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[20], "child exit 5");
    EXPECT_EQ(lines[10], "d");
    EXPECT_NE(r.out.find("child exit 5"), std::string::npos);
}

// The child is fed from the same script and takes the shot itself; the
// parent goes on where the child left the script.
TEST_F(Probe, ChildIsFedFromTheScriptAndShootsIntoTheSameFolder)
{
    env["PC_KEYS"] = "k{shot fromchild}mn";
    env["PC_EXIT_SHOT"] = "final";
    Result r = run({"child:echo:2", "echo:1", "return:0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = shot_lines("fromchild");
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[10], "k");
    lines = shot_lines("final");
    ASSERT_EQ(lines.size(), 25u);
    // The parent's echo starts at column 0 again, over the child's "k".
    EXPECT_EQ(lines[10], "nm");
    EXPECT_EQ(lines[20], "child exit 0");
}

TEST_F(Probe, SameScriptGivesByteIdenticalShots)
{
    env["PC_KEYS"] = "{wait 250}x{shot gfx}";
    std::string bins[2], pngs[2];
    for (int i = 0; i < 2; ++i) {
        Result r = run({"mode:19", "echo:1", "pixels", "echo:1"});
        EXPECT_EQ(r.exit_code, 124) << r.err;
        bins[i] = read_text(shots / "gfx.bin");
        pngs[i] = read_text(shots / "gfx.png");
        fs::remove(shots / "gfx.bin");
        fs::remove(shots / "gfx.png");
    }
    ASSERT_EQ(bins[0].size(), 68769u);
    EXPECT_TRUE(bins[0] == bins[1]);
    EXPECT_FALSE(pngs[0].empty());
    EXPECT_TRUE(pngs[0] == pngs[1]);
    const std::string& b = bins[0];
    for (int y : {1, 77, 199})
        for (int x : {0, 5, 319}) EXPECT_EQ(static_cast<uint8_t>(b[4000 + y * 320 + x]), (x ^ y) & 0xFF);
    // DAC entry 1 and the mode byte.
    EXPECT_EQ(b.substr(68000 + 3, 3), std::string("\x3F\x20\x00", 3));
    EXPECT_EQ(static_cast<uint8_t>(b[68768]), 0x13);
    // The time of day is machine time: the 250 ms wait, give or take the
    // polls, is 25 hundredths past midnight.
    EXPECT_EQ(static_cast<uint8_t>(b[4000]), 25);
}

// On a terminal the last screen keeps its colours; a blank cell on a coloured
// background is part of the picture and stays, where plain text drops it.
TEST_F(Probe, LastScreenInColourOnATerminal)
{
    int code = -1;
    std::vector<std::string> steps{"text:0:hi", "attr:4E", "text:2:   ", "return:0"};
    const std::vector<std::string> env = environment();
    std::string out = run_on_terminal(PC_PROBE, steps, &env, work, code);
    EXPECT_EQ(code, 0);
    // Light grey (DAC 42,42,42) on black, the text, and the rest of the row
    // in its own colours too, so a light terminal shows no holes; then a reset.
    const std::string grey = "\x1b[0;38;2;170;170;170;48;2;0;0;0m";
    EXPECT_NE(out.find(grey + "hi" + std::string(78, ' ') + "\x1b[0m\r\n"), std::string::npos) << out;
    // (The terminal turns each line feed into CR LF.) A blank row between is printed in its colours as well.
    EXPECT_NE(out.find("\x1b[0m\r\n" + grey + std::string(80, ' ') + "\x1b[0m\r\n"), std::string::npos)
        << out;
    // Yellow on red: three blanks still shown.
    EXPECT_NE(out.find("38;2;255;255;85;48;2;170;0;0m"
                       "   " +
                       grey + std::string(77, ' ') + "\x1b[0m\r\n"),
              std::string::npos)
        << out;

    Result plain = run(steps);
    EXPECT_EQ(plain.out, "hi\n");
}

// --help or /? as the whole command line: the program's help on standard
// output, exit 0, and no machine made or program run.
TEST_F(Probe, HelpAsTheWholeCommandLine)
{
    for (const char* ask : {"--help", "/?"}) {
        Run_options options;
        options.folder = work;
        options.settings = settings();
        options.argv0 = "VIEWER.EXE";
        Result r = run_program(PC_PROBE, {ask}, options);
        EXPECT_EQ(r.exit_code, 0) << ask;
        EXPECT_NE(r.out.find("VIEWER.EXE - the pack's viewer"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("PC_DISPLAY"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::is_empty(shots));
    EXPECT_TRUE(fs::is_empty(work));
}

// A kill ends the programs the ordinary way: exit 128 + signal, the last
// screen printed and the machine's file removed.
TEST_F(Probe, TerminationSignalEndsCleanly)
{
    env["PC_CLOCK"] = "real";
    env["PC_KEYS"] = "{wait 20000}x";
    Result r = run({"env:PC_MACHINE", "echo:1", "return:0"}, PC_PROBE, 0.3);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
    EXPECT_LT(r.wall_s, 5);
    size_t at = r.out.find("/machine");
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t begin = r.out.rfind('\n', at);
    std::string path = r.out.substr(begin == std::string::npos ? 0 : begin + 1, at + 8 - (begin + 1));
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << path;
}

// A host killed outright leaves its machine behind; a program that inherits
// its path must not run unseen on it but start a machine of its own.
TEST_F(Probe, StaleMachineOfADeadHostIsNotJoined)
{
    env["PC_CLOCK"] = "real";
    env["PC_KEYS"] = "{shot where}{wait 20000}x";
    // The killed host's machine must outlive the run for the second one to find.
    fs::create_directory(root / "tmp");
    env["TMPDIR"] = (root / "tmp").string();
    Result killed = run({"env:PC_MACHINE", "echo:1"}, PC_PROBE, 0.5, SIGKILL);
    EXPECT_EQ(killed.exit_code, -1);
    std::vector<std::string> lines = shot_lines("where");
    ASSERT_EQ(lines.size(), 25u);
    std::string stale = lines[15];
    ASSERT_TRUE(fs::exists(stale)) << stale;

    env["PC_CLOCK"] = "virtual";
    env["PC_KEYS"] = "q";
    env["PC_MACHINE"] = stale;
    env["PC_EXIT_SHOT"] = "final";
    Result r = run({"echo:1", "return:0"});
    fs::remove_all(fs::path(stale).parent_path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("no host"), std::string::npos) << r.err;
    lines = shot_lines("final");
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[10], "q");
}

namespace {

// What the threads of a process did over a stretch of time, seen from /proc.
struct Activity {
    long wake_ups = 0;  // context switches of all threads
    int samples = 0;    // looks at the threads' states
    int running = 0;    // looks that found a thread running or ready to run
};

// Context switches (voluntary and not) of all threads of the process so far.
long context_switches(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        FILE* f = std::fopen((task.path() / "status").c_str(), "r");
        if (!f) continue;
        char line[256];
        long n = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                total += n;
        std::fclose(f);
    }
    return total;
}

// True when some thread of the process is running or ready to run.
bool a_thread_runs(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::string stat = read_text(task.path() / "stat");
        // The state follows the parenthesised name, which may hold blanks.
        std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') return true;
    }
    return false;
}

// Watches the process for `seconds`, looking at its threads every 5 ms.
Activity watch(pid_t pid, double seconds)
{
    Activity a;
    long before = context_switches(pid);
    const int looks = static_cast<int>(seconds * 200);
    for (int i = 0; i < looks; ++i) {
        ++a.samples;
        a.running += a_thread_runs(pid);
        usleep(5000);
    }
    a.wake_ups = context_switches(pid) - before;
    return a;
}

}  // namespace

// On the real clock a program waiting for a key sleeps, whether it blocks
// in read_key or polls key_pressed in a bare loop: over a second of waiting
// its threads are found asleep nearly every time one looks, and wake a few
// dozen times (a retrace, a look for the host's end), not in a loop. What
// the wait costs in CPU is a benchmark's figure (bench/host_bench.cpp).
TEST_F(Probe, WaitingForAKeySleeps)
{
    for (const char* step : {"echo:1", "poll"}) {
        SCOPED_TRACE(step);
        env["PC_CLOCK"] = "real";
        env["PC_KEYS"] = "{wait 2500}x";
        std::vector<std::string> env_strings = environment();
        std::vector<char*> envp;
        for (std::string& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(126);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            execle(PC_PROBE, PC_PROBE, step, "return:0", static_cast<char*>(nullptr), envp.data());
            _exit(127);
        }
        // Past start-up and the first 50 ms of polling, well before the key.
        usleep(500000);
        Activity a = watch(pid, 1.0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::printf("%s: %ld wake-ups, a thread running in %d of %d looks\n", step, a.wake_ups, a.running,
                    a.samples);
        EXPECT_LT(a.wake_ups, 300);
        EXPECT_LT(a.running, a.samples / 5);
    }
}
