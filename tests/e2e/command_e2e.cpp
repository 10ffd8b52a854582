// The real command interpreter, headless on virtual time, as the viewer runs
// it: COPY and DEL, a program's output on the machine's screen or redirected,
// its exit code, a child's run-time error shown once and logged on the
// host's standard error, and the caller's graphics screen left standing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// A stage whose run/ holds the stand-in program as CHILD.EXE.
struct Desk {
    Stage stage{"command_e2e"};
    fs::path run = stage.run;
    fs::path shots = stage.shots;
    Desk() { fs::create_symlink(COMMAND_CHILD_EXE, run / "CHILD.EXE"); }
};

struct Command_result {
    int exit_code = -1;
    std::string err;
    std::string screen;         // the exit shot's text screen
    std::vector<uint8_t> shot;  // the exit shot's .bin
};

// COMMAND.COM as the host, with the arguments as the viewer passes them.
Command_result run_command(const Desk& s, const std::vector<std::string>& args, const std::string& keys = "")
{
    Run_options options;
    options.folder = s.run;
    options.settings = {{"PC_KEYS", keys},
                        {"PC_SHOTS", s.shots.string()},
                        {"PC_EXIT_SHOT", "end"},
                        {"PC_TIMEOUT", "60000"},
                        {"COMSPEC", COMMAND_EXE}};
    Run_result run = run_program(COMMAND_EXE, args, options);
    Command_result r;
    r.exit_code = run.exit_code;
    r.err = run.err;
    r.screen = read_text(s.shots / "end.txt");
    r.shot = read_bytes(s.shots / "end.bin");
    return r;
}

int count_of(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(CommandE2e, CopyAndDelAsTheViewerSendsThem)
{
    Desk s;
    write_text(s.run / "ART.ANS", "art bytes");
    write_text(s.run / "Temp.Dat", "");
    Command_result r = run_command(s, {"/C", "Copy art.ans Temp.Dat > Nul"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(s.run / "Temp.Dat"), "art bytes");
    EXPECT_EQ(count_of(r.screen, "copied"), 0);

    r = run_command(s, {"/C", "Del TEMP.DAT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(s.run / "Temp.Dat"));
    EXPECT_TRUE(fs::exists(s.run / "ART.ANS"));
}

// A folder of long names: COPY and DEL take their 8.3 aliases, and a
// program under a long name runs by its alias.
TEST(CommandE2e, LongNamesCopiedDeletedAndRunByTheirAliases)
{
    Desk s;
    write_text(s.run / "my_long_artwork_name.ans", "long art");
    write_text(s.run / "Temp.Dat", "");
    fs::create_symlink(COMMAND_CHILD_EXE, s.run / "my dos program.exe");
    Command_result r = run_command(s, {"/C", "Copy MY_LON~1.ANS Temp.Dat > Nul"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screen;
    EXPECT_EQ(read_text(s.run / "Temp.Dat"), "long art");

    r = run_command(s, {"/C", "MYDOSP~1 print by its alias"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screen;
    EXPECT_EQ(r.screen.rfind("by\nits\nalias\n", 0), 0u) << r.screen;

    r = run_command(s, {"/C", "Del my_lon~1.ans"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screen;
    EXPECT_FALSE(fs::exists(s.run / "my_long_artwork_name.ans"));
    EXPECT_TRUE(fs::exists(s.run / "Temp.Dat"));
}

TEST(CommandE2e, ProgramOutputOnTheScreenOrRedirected)
{
    Desk s;
    Command_result r = run_command(s, {"/C", "child print one \"two | three\""});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.screen.rfind("one\ntwo | three\n", 0), 0u) << r.screen;

    r = run_command(s, {"/C", "CHILD print hidden > out.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(s.run / "out.txt"), "hidden\n");
    EXPECT_EQ(count_of(r.screen, "hidden"), 0);

    r = run_command(s, {"/C", "child.exe print gone > NUL"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.screen, "gone"), 0);
}

TEST(CommandE2e, ExitCodesAndRefusals)
{
    Desk s;
    EXPECT_EQ(run_command(s, {"/C", "child exit 7"}).exit_code, 7);
    Command_result r = run_command(s, {"/C", "nosuch"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.screen, "Bad command or file name"), 1);
    r = run_command(s, {"/C", "child print x | more"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.screen, "Pipes not supported"), 1);
    EXPECT_EQ(count_of(r.screen, "x"), 0);
}

TEST(CommandE2e, ChildRuntimeErrorShowsOnceAndPassesItsCode)
{
    Desk s;
    Command_result r = run_command(s, {"/C", "child error 2"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(count_of(r.screen, "Runtime error 002 at 1234:0042."), 1) << r.screen;
    EXPECT_EQ(count_of(r.err, "Runtime error 002 at 1234:0042."), 1) << r.err;
}

TEST(CommandE2e, TheCallersGraphicsScreenStays)
{
    Desk s;
    // The child sets mode 13h and runs an unknown command through COMSPEC:
    // the interpreter's message is drawn on the graphics screen.
    Command_result r = run_command(s, {"/C", "child graphics nosuch"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_EQ(r.shot.size(), 4000u + 64000u + 768u + 1u);
    EXPECT_EQ(r.shot.back(), 0x13);
    int lit = 0;
    for (int i = 0; i < 64000; ++i) lit += r.shot[4000 + i] != 0;
    EXPECT_GT(lit, 100);
}

}  // namespace
