// ANSI files through the real viewer: the picker, views one after another,
// the pause prompt, and the speed and file-pattern prompts.
#include "tests/e2e/viewer_harness.h"
#include "viewer/art/art.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

const std::string frame_top = "\xC9" + std::string(10, '\xCD') + "\xBB";
const std::string frame_bottom = "\xC8" + std::string(10, '\xCD') + "\xBC";
const std::string frame_more = "\xC8\xCD\xCD\xCD\xCD more \xBC";

TEST_F(ViewerTest, FilesAreViewedOneAfterAnotherUntilEsc)
{
    make_file("FIRST.ANS", "\x1b[2J\x1b[1;33;44mFirst screen\x1b[0m\r\nline two\r\n");
    make_file("SECOND.ANS", "\x1b[5;20H\x1b[32mSecond\x1a"
                            "NOT SHOWN");
    Viewer_result r = run(to_menu + "5{shot picker}{Enter}{shot first}x{shot again}{Down}{Enter}"
                                    "{shot second}{Down}{shot down}{Esc}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    Shot picker = shot("picker");
    EXPECT_EQ(picker.mode(), 3);
    EXPECT_EQ(trimmed(picker.row(1)), "Choose An Ansi :");
    EXPECT_EQ(picker.attr(1, 1) & 0x0F, 5);
    EXPECT_EQ(picker.row(2).substr(35, 12), frame_top);
    EXPECT_EQ(picker.row(3).substr(35, 12), "\xBA FIRST    \xBA");
    EXPECT_EQ(picker.row(4).substr(35, 12), "\xBA SECOND   \xBA");
    EXPECT_EQ(picker.row(5).substr(35, 12), frame_bottom);
    EXPECT_EQ(picker.attr(37, 3), 0x70);  // the bar on the first name
    EXPECT_EQ(picker.attr(37, 4), 0x1F);
    EXPECT_EQ(picker.attr(48, 3), 0x07);  // shadow

    Shot first = shot("first");
    EXPECT_EQ(trimmed(first.row(1)), "First screen");
    EXPECT_EQ(first.attr(1, 1), 0x1E);
    EXPECT_EQ(trimmed(first.row(2)), "line two");
    EXPECT_EQ(trimmed(first.row(3)), "<->PAUSE<->");
    EXPECT_EQ(first.attr(1, 3) & 0x0F, 11);

    // Back in the picker, the bar on the first name again.
    Shot again = shot("again");
    EXPECT_EQ(trimmed(again.row(1)), "Choose An Ansi :");
    EXPECT_EQ(again.attr(37, 3), 0x70);
    EXPECT_EQ(again.row(2).substr(35, 12), frame_top);

    Shot second = shot("second");
    EXPECT_EQ(second.row(5).substr(19, 6), "Second");
    // Green over the bright white the picker leaves: the intensity stays.
    EXPECT_EQ(second.attr(20, 5), 0x0A);
    EXPECT_EQ(second.row(5).substr(0, 11), "<->PAUSE<->");
    for (const std::string& line : second.lines) EXPECT_EQ(line.find("NOT SHOWN"), std::string::npos);

    // The Down that ended the pause left its scan code for the picker,
    // which took it at once: the bar is on the second name.
    Shot down = shot("down");
    EXPECT_EQ(trimmed(down.row(1)), "Choose An Ansi :");
    EXPECT_EQ(down.attr(37, 4), 0x70);
    EXPECT_EQ(down.attr(37, 3), 0x1F);

    Shot menu = shot("menu");
    EXPECT_EQ(menu.mode(), 0x13);
    EXPECT_EQ(std::memcmp(menu.frame(), menu_picture, 63999), 0);
}

TEST_F(ViewerTest, DemoScreenThatScrolls)
{
    copy_demo_file("HISTORY.ANS");
    Viewer_result r = run(to_menu + "5{Enter}{shot end}x{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot end = shot("end");
    // The file's last rows are at the bottom, the pause under them; its
    // first rows scrolled away.
    EXPECT_NE(end.lines[22].find("- the end -"), std::string::npos) << end.lines[22];
    EXPECT_NE(end.lines[19].find("Leave mail"), std::string::npos) << end.lines[19];
    for (const std::string& line : end.lines)
        EXPECT_EQ(line.find("the story so far"), std::string::npos) << line;
    EXPECT_EQ(trimmed(end.row(25)), "<->PAUSE<->");
    for (const std::string& line : end.lines) EXPECT_EQ(line.find("PAST THE END"), std::string::npos);
}

TEST_F(ViewerTest, GarbageFileIsShownAndTheViewerGoesOn)
{
    // Sequences that push at every limit, then 64 KiB of noise with no
    // cursor report in it (its reply would type keys of its own).
    std::string bytes = "\x1b[=1h\x1b[999;999H\x1b[65535D\x1b[99999999999A\x1b[1;2;3;4;5;6;7;8;9;10;11;12m"
                        "\x1b[\"unclosed;\x1b[200L\x1b[200M\x1b[=3h";
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 16);
        bytes += c == 'n' ? 'N' : c;
    }
    make_file("NOISE.ANS", bytes);
    make_file("OTHER.ANS", "fine");
    Viewer_result r = run(to_menu + "5{Enter}{shot noise}x{Esc}{shot menu}5{Down}{Enter}{shot other}x{Esc}8",
                          {{"PC_EXIT_SHOT", "exit"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(shot("noise").ok());
    EXPECT_EQ(shot("menu").mode(), 0x13);
    EXPECT_EQ(trimmed(shot("other").row(1)), "<->PAUSE<->");
    EXPECT_EQ(trimmed(shot("exit").row(21)), "VORTEQ Ansi Viewer Version 1.02");
}

TEST_F(ViewerTest, NoMatchingFilesSaysSoAndReturnsToTheMenu)
{
    make_file("NOTES.TXT");
    Viewer_result r = run(to_menu + "5{shot none}x{shot menu}6{Enter}5{shot empty}x8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    for (const char* name : {"none", "empty"}) {
        SCOPED_TRACE(name);
        Shot s = shot(name);
        EXPECT_EQ(trimmed(s.row(1)), "No Files Match FileSpec");
        EXPECT_EQ(s.attr(1, 1), 0x07);
        EXPECT_EQ(trimmed(s.row(2)), "<->PAUSE<->");
        EXPECT_EQ(s.attr(1, 2), 0x0B);
    }
    EXPECT_EQ(shot("menu").mode(), 0x13);
}

TEST_F(ViewerTest, FileSpecPromptChangesTheList)
{
    make_files(2, "ANS");
    make_files(3, "TXT");
    Viewer_result r = run(to_menu + "6{shot prompt}*.txt{Enter}5{shot picker}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot prompt = shot("prompt");
    EXPECT_EQ(prompt.row(1).substr(0, 32), "Enter a FileSpec (i.e. *.ANS) : ");
    EXPECT_EQ(prompt.attr(1, 1), 0x07);
    Shot picker = shot("picker");
    EXPECT_EQ(picker.row(5).substr(35, 12), "\xBA FILE03   \xBA");
    EXPECT_EQ(picker.row(6).substr(35, 12), frame_bottom);
}

// A file far longer than a screen, each line numbered, so a shot tells how
// far a view has come.
constexpr int long_file_lines = 5000;
std::string long_file()
{
    std::string text;
    char line[32];
    for (int i = 1; i <= long_file_lines; ++i) {
        std::snprintf(line, sizeof line, "LINE %05d ", i);
        text += line + std::string(60, 'x') + "\r\n";
    }
    return text;
}

// The highest line number on the screen; 0 when none shows.
int last_line_shown(const Shot& s)
{
    int last = 0;
    for (int r = 1; r <= 25; ++r) {
        int n = 0;
        if (std::sscanf(s.row(r).c_str(), "LINE %d", &n) == 1 && n > last) last = n;
    }
    return last;
}

TEST_F(ViewerTest, SpeedPromptTakesANumberAndSurvivesText)
{
    // The speed is seen through machine time: the same long view, under the
    // same time limit, is drawn to its end at speed 4 and is still drawing
    // at speed 2. The limit leaves the way to the view (sound choice, title
    // fades) far behind and a paced view of 365 KB far ahead.
    make_file("LONG.ANS", long_file());
    const Settings limit = {{"PC_TIMEOUT", "30000"}, {"PC_EXIT_SHOT", "last"}};

    Viewer_result fast = run(to_menu + "4{shot prompt}{Enter} 4{Enter}{shot menu}4fast{Enter}{shot kept}"
                                       "5{Enter}{shot view}x{Esc}8",
                             limit);
    EXPECT_EQ(fast.exit_code, 0) << fast.errors;
    Shot prompt = shot("prompt");
    EXPECT_EQ(prompt.row(1).substr(0, 60), "What Speed Would You Like To View At [1(Slow)-4(Fast)] : [ ]");
    EXPECT_EQ(prompt.attr(1, 1) & 0x0F, 5);
    EXPECT_EQ(shot("menu").mode(), 0x13);
    // Text instead of a number goes back to the menu and keeps speed 4.
    EXPECT_EQ(shot("kept").mode(), 0x13);
    Shot view = shot("view");
    EXPECT_EQ(last_line_shown(view), long_file_lines);
    EXPECT_EQ(trimmed(view.row(25)), "<->PAUSE<->");

    std::filesystem::remove_all(shots);
    std::filesystem::create_directory(shots);
    Viewer_result slow = run(to_menu + "4 2{Enter}5{Enter}{shot view}x{Esc}8", limit);
    EXPECT_EQ(slow.exit_code, 124) << slow.errors;
    EXPECT_FALSE(std::filesystem::exists(shots / "view.bin"));
    // Stopped by the limit in the middle of the file, not before it.
    int reached = last_line_shown(shot("last"));
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, long_file_lines);
}

TEST_F(ViewerTest, PickerWithTwentyAndTwentyOneFiles)
{
    make_files(20);
    Viewer_result r = run(to_menu + "5{shot twenty}{Esc}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot twenty = shot("twenty");
    EXPECT_EQ(twenty.row(22).substr(35, 12), "\xBA FILE20   \xBA");
    EXPECT_EQ(twenty.row(23).substr(35, 12), frame_bottom);
    EXPECT_EQ(twenty.attr(37, 24), 0x07);
    EXPECT_EQ(shot("menu").mode(), 0x13);

    make_file("FILE21.ANS");
    std::string downs;
    for (int i = 0; i < 20; ++i) downs += "{Down}";
    r = run(to_menu + "5{shot more}" + downs + "{shot scrolled}{Enter}{shot view}x{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot more = shot("more");
    EXPECT_EQ(more.row(23).substr(35, 12), frame_more);
    EXPECT_EQ(more.row(22).substr(35, 12), "\xBA FILE20   \xBA");
    Shot scrolled = shot("scrolled");
    EXPECT_EQ(scrolled.row(3).substr(35, 12), "\xBA FILE02   \xBA");
    EXPECT_EQ(scrolled.row(22).substr(35, 12), "\xBA FILE21   \xBA");
    EXPECT_EQ(scrolled.attr(37, 22), 0x70);
    EXPECT_EQ(scrolled.row(23).substr(35, 12), frame_more);
    EXPECT_EQ(trimmed(shot("view").row(1)), "<->PAUSE<->");
}

TEST_F(ViewerTest, PickerWithOneFileAndEsc)
{
    make_file("ONLY.ANS", "x");
    Viewer_result r = run(to_menu + "5{Down}{Up}{shot one}{Esc}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot one = shot("one");
    EXPECT_EQ(one.row(2).substr(35, 12), frame_top);
    EXPECT_EQ(one.row(3).substr(35, 12), "\xBA ONLY     \xBA");
    EXPECT_EQ(one.row(4).substr(35, 12), frame_bottom);
    EXPECT_EQ(one.attr(37, 3), 0x70);
    EXPECT_EQ(one.row(4).substr(47, 2), "  ");
    EXPECT_EQ(one.attr(48, 4), 0x07);
    EXPECT_EQ(shot("menu").mode(), 0x13);
}

// A view that never waits, of a file it could not finish in minutes (64 GiB,
// sparse: zeros that take no room): the machine's end reaches it within a
// block, well inside the grace after which the host would end it by force.
// The time limit on the real clock (the way to the view takes about 4.5 s
// there: fades and the title), a signal on the virtual one.
TEST_F(ViewerTest, FullSpeedViewOfAHugeFileEndsPromptly)
{
    make_file("HUGE.ANS", "\x1b[1;32mthe start of a long file\r\n");
    std::filesystem::resize_file(dir / "HUGE.ANS", std::uintmax_t{64} << 30);
    struct Case {
        const char* what;
        Settings env;
        double signal_after_s;
        int exit_code;
    };
    const Case cases[] = {
        {"time limit", {{"PC_CLOCK", "real"}, {"PC_TIMEOUT", "7000"}}, 0, 124},
        {"kill", {}, 1.5, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(shots);
        std::filesystem::create_directory(shots);
        Settings env = c.env;
        env["PC_EXIT_SHOT"] = "last";
        signal_after_s = c.signal_after_s;
        signal = SIGTERM;
        Viewer_result r = run(to_menu + "4 4{Enter}5{Enter}", env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_EQ(r.errors.find("did not end"), std::string::npos) << r.errors;
        // Stopped in the zeros, drawn in the file's green: no pause prompt, no list.
        Shot last = shot("last");
        EXPECT_EQ(last.mode(), 3);
        EXPECT_EQ(last.attr(1, 1), 0x0A);
        for (const std::string& line : last.lines) EXPECT_EQ(trimmed(line), "");
    }
}

}  // namespace
