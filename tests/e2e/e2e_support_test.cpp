// The end-to-end harness itself, with pc_probe as the program it runs: what
// reaches the child, what comes back, the guards, the scratch tree and the
// shot view.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::vector<std::string>& vars, const std::string& var)
{
    for (const std::string& v : vars)
        if (v == var) return true;
    return false;
}

bool names(const std::vector<std::string>& vars, const std::string& name)
{
    for (const std::string& v : vars)
        if (v.rfind(name + "=", 0) == 0) return true;
    return false;
}

TEST(E2eSupport, EnvironmentDropsInheritedSettingsAndAppliesDefaults)
{
    setenv("PC_KEYS", "inherited", 1);
    setenv("PC_MACHINE", "/tmp/somebody-elses", 1);
    setenv("COMSPEC", "C:\\INHERITED.COM", 1);
    setenv("E2E_SUPPORT_KEPT", "yes", 1);

    std::vector<std::string> plain = program_environment({});
    EXPECT_FALSE(names(plain, "PC_KEYS"));
    EXPECT_FALSE(names(plain, "PC_MACHINE"));
    EXPECT_TRUE(has(plain, "COMSPEC=C:\\INHERITED.COM"));
    EXPECT_TRUE(has(plain, "E2E_SUPPORT_KEPT=yes"));
    EXPECT_TRUE(has(plain, "PC_DISPLAY=headless"));
    EXPECT_TRUE(has(plain, "PC_CLOCK=virtual"));
    EXPECT_TRUE(has(plain, "PC_TIMEOUT=" + default_timeout_ms));

    // A setting replaces the default or the inherited variable; an empty one
    // leaves the variable out, default and all. Each name appears once.
    std::vector<std::string> set = program_environment(
        {{"PC_TIMEOUT", "600"}, {"PC_CLOCK", ""}, {"COMSPEC", ""}, {"E2E_SUPPORT_KEPT", "other"}});
    EXPECT_TRUE(has(set, "PC_TIMEOUT=600"));
    EXPECT_FALSE(has(set, "PC_TIMEOUT=" + default_timeout_ms));
    EXPECT_FALSE(names(set, "PC_CLOCK"));
    EXPECT_FALSE(names(set, "COMSPEC"));
    EXPECT_TRUE(has(set, "E2E_SUPPORT_KEPT=other"));
    EXPECT_FALSE(has(set, "E2E_SUPPORT_KEPT=yes"));
}

TEST(E2eSupport, RunGivesExitCodeOutputAndErrorsInItsFolder)
{
    Scratch s("e2e_support");
    Run_options options;
    options.folder = s.root;
    options.settings = {{"PC_EXIT_SHOT", "end"}, {"PC_SHOTS", s.root.string()}, {"E2E_SUPPORT_SEEN", "here"}};
    Run_result r =
        run_program(PC_PROBE, {"touch:made", "env:E2E_SUPPORT_SEEN", "text:0:printed", "return:7"}, options);
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_EQ(r.out.rfind("printed\n", 0), 0u) << r.out;
    EXPECT_TRUE(fs::exists(s.root / "made"));
    Shot end = read_shot(s.root, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.lines.at(15), "here");

    // Refused settings come back on standard error.
    options.settings["PC_CLOCK"] = "sundial";
    r = run_program(PC_PROBE, {"return:0"}, options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("sundial"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(E2eSupport, ProgramThatCannotStartOrDoesNotEndFailsTheTest)
{
    Scratch s("e2e_support");
    Run_options options;
    Run_result r;
    EXPECT_NONFATAL_FAILURE(r = run_program((s.root / "nothing").string(), {}, options), "cannot start");
    EXPECT_EQ(r.exit_code, -1);

    options.folder = s.root / "no-such-folder";
    EXPECT_NONFATAL_FAILURE(r = run_program(PC_PROBE, {"return:0"}, options), "cannot start");
    EXPECT_EQ(r.exit_code, -1);

    // A frame loop on the real clock with no time limit runs until killed.
    options.folder = s.root;
    options.settings = {{"PC_CLOCK", "real"}, {"PC_TIMEOUT", ""}};
    options.wall_limit_s = 0.5;
    EXPECT_NONFATAL_FAILURE(r = run_program(PC_PROBE, {"spin"}, options), "did not end within");
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_LT(r.wall_s, 5);
}

// The sanitized build (PACK_SANITIZE): a leak, a bad read or undefined
// behaviour in a program, or in a program that one runs, fails the test, and
// the program ends with the sanitizer's exit code, not its own.
TEST(E2eSupport, FaultInAProgramOrItsChildFailsTheTestInTheSanitizedBuild)
{
#ifndef PACK_SANITIZE
    GTEST_SKIP() << "not the sanitized build";
#endif
    Scratch s("e2e_support");
    Run_options options;
    options.folder = s.root;
    for (const char* kind : {"leak", "overrun", "overflow"}) {
        SCOPED_TRACE(kind);
        Run_result r;
        EXPECT_NONFATAL_FAILURE(
            r = run_program(PC_PROBE, {std::string("fault:") + kind, "return:0"}, options), "made a fault");
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NONFATAL_FAILURE(
            r = run_program(PC_PROBE, {std::string("child:fault:") + kind, "return:0"}, options),
            "made a fault");
        EXPECT_EQ(r.exit_code, 0) << "the child's code is the probe's to look at";
    }
}

// Run as an ordinary user: permissions bind nobody with root's rights.
// Exit 0: the tree went; 1: it stayed; 2: it could not be set up.
int scratch_with_read_only_folders_as_a_user()
{
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        fs::path root;
        try {
            Scratch s("e2e_support");
            root = s.root;
            fs::create_directories(s.root / "a" / "b");
            std::FILE* f = std::fopen((s.root / "a" / "b" / "file").c_str(), "w");
            if (f == nullptr) _exit(2);
            std::fclose(f);
            if (chmod((s.root / "a" / "b").c_str(), 0555) != 0 || chmod((s.root / "a").c_str(), 0) != 0)
                _exit(2);
        } catch (const std::exception&) {  // a set-up that failed
            _exit(2);
        }
        _exit(fs::exists(root) ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
}

// A program killed outright leaves its machine behind; the run's own
// temporary folder takes it, so nothing stays in ours.
TEST(E2eSupport, KilledProgramLeavesNothingInTheTemporaryFolder)
{
    Scratch outer("e2e-tmp");
    const char* had = std::getenv("TMPDIR");
    std::string old = had ? had : "";
    setenv("TMPDIR", outer.root.c_str(), 1);
    Run_options options;
    options.settings = {{"PC_CLOCK", "real"}, {"PC_KEYS", "{wait 20000}x"}};
    options.signal_after_s = 0.3;
    options.signal = SIGKILL;
    Run_result r = run_program(PC_PROBE, {"echo:1"}, options);
    if (had)
        setenv("TMPDIR", old.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_TRUE(std::filesystem::is_empty(outer.root));
}

TEST(E2eSupport, ScratchGoesWithReadOnlyFoldersInsideUnlessKept)
{
    EXPECT_EQ(scratch_with_read_only_folders_as_a_user(), 0);
    fs::path kept;
    {
        Scratch s("e2e_support");
        kept = s.root;
        s.keep = true;
    }
    EXPECT_TRUE(fs::is_directory(kept));
    fs::remove_all(kept);
}

TEST(E2eSupport, ShotViewOfTheBinLayout)
{
    Scratch s("e2e_support");
    std::vector<uint8_t> bin(shot_bin_bytes, 0);
    bin[0] = 'A';
    bin[1] = 0x1E;
    bin[(24 * 80 + 79) * 2] = 'Z';
    bin[(24 * 80 + 79) * 2 + 1] = 0x4F;
    bin[shot_text_bytes + 199 * 320 + 319] = 200;
    bin[shot_text_bytes + shot_frame_bytes + 767] = 63;
    bin[shot_bin_bytes - 1] = 0x13;
    write_bytes(s.root / "full.bin", bin);
    write_text(s.root / "full.txt", "A\n\nlast\n");
    Shot full = read_shot(s.root, "full");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.text()[0], 'A');
    EXPECT_EQ(full.row(1), "A" + std::string(79, '\0'));
    EXPECT_EQ(full.row(25).back(), 'Z');
    EXPECT_EQ(full.attr(1, 1), 0x1E);
    EXPECT_EQ(full.attr(80, 25), 0x4F);
    EXPECT_EQ(full.pixel(319, 199), 200);
    EXPECT_EQ(full.dac()[767], 63);
    EXPECT_EQ(full.mode(), 0x13);
    EXPECT_EQ(full.lines, (std::vector<std::string>{"A", "", "last"}));
    // Out of range rows and cells read as nothing.
    EXPECT_EQ(full.row(0), "");
    EXPECT_EQ(full.row(26), "");
    EXPECT_EQ(full.attr(81, 1), 0);

    // Short or missing: not ok, but every part can still be read.
    bin.resize(5000);
    write_bytes(s.root / "short.bin", bin);
    for (const char* name : {"short", "missing"}) {
        Shot shot = read_shot(s.root, name);
        EXPECT_FALSE(shot.ok()) << name;
        EXPECT_EQ(shot.bytes.size(), shot_bin_bytes) << name;
        EXPECT_EQ(shot.mode(), 0) << name;
        EXPECT_TRUE(shot.lines.empty()) << name;
    }
    EXPECT_EQ(read_shot(s.root, "short").text()[0], 'A');
}

}  // namespace
