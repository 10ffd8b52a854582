// ansi2png as a command on small fixtures: its pictures against the real
// viewer's shots of the same files, the tall picture, names that clash, and
// files that are missing or are not files among good ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Picture = Rgb_picture;

// The first pixel where two pictures (or bands of them) differ, as its
// byte offset / 3; -1 when they are equal. Keeps failures short to read.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i / 3);
    return -1;
}

class Ansi2png : public ::testing::Test {
protected:
    Scratch scratch{"ansi2png-e2e"};
    fs::path dir = scratch.root;
    fs::path out = dir / "out";

    void TearDown() override
    {
        if (HasFailure()) {
            scratch.keep = true;
            std::fprintf(stderr, "kept %s for a look\n", dir.c_str());
        }
    }

    Run_result run(const std::vector<std::string>& args)
    {
        Run_options options;
        options.folder = dir;
        options.wall_limit_s = 60;
        return run_program(ANSI2PNG_EXE, args, options);
    }

    // ansi2png [--tall] -o out on one file of these bytes; its picture.
    Picture picture_of(const std::string& bytes, bool tall = false, const std::string& name = "ONE")
    {
        write_text(dir / (name + ".ANS"), bytes);
        std::vector<std::string> args = {"-o", out.string(), name + ".ANS"};
        if (tall) args.insert(args.begin(), "--tall");
        Run_result r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Picture p;
        EXPECT_TRUE(read_png_rgb(out / (name + ".png"), p)) << name;
        return p;
    }

    // The real viewer viewing the file as the only one of its list: the
    // shot it takes under the pause prompt, and the 1-based row the prompt is on.
    Picture viewer_picture_of(const std::string& bytes, int& prompt_row, std::vector<std::string>& lines)
    {
        fs::path run_dir = dir / "viewer";
        fs::create_directories(run_dir / "shots");
        write_text(run_dir / "ART.ANS", bytes);
        Run_options options;
        options.folder = run_dir;
        options.argv0 = "VIEWER.EXE";
        options.settings = {{"PC_KEYS", "5{Enter}5{Enter}{shot end}x{Esc}8"},
                            {"PC_SHOTS", (run_dir / "shots").string()},
                            {"COMSPEC", VIEWER_COMSPEC}};
        options.wall_limit_s = 90;
        Run_result r = run_program(VIEWER_EXE, {}, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Shot shot = read_shot(run_dir / "shots", "end");
        EXPECT_TRUE(shot.ok());
        lines = shot.lines;
        prompt_row = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("PAUSE") != std::string::npos) prompt_row = static_cast<int>(i) + 1;
        EXPECT_NE(prompt_row, 0) << "no pause prompt in the viewer's shot";
        Picture p;
        EXPECT_TRUE(read_png_rgb(run_dir / "shots" / "end.png", p));
        fs::remove_all(run_dir);
        return p;
    }
};

std::string numbered_lines(int first, int last)
{
    std::string s;
    for (int i = first; i <= last; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "\x1b[%d;4%dmLine %02d \xDB\xB1\xC4\x1b[0m\r\n", 30 + i % 8, i % 8,
                      i);
        s += line;
    }
    return s;
}

// Colour art that scrolls: blinking cells, line drawing, cursor moves and
// saves, erases, a row that wraps without CR LF, then 1Ah and a record.
const std::string scrolling_art = "\x1b[2J\x1b[1;33;44m\xC9\xCD\xCD\xBB Title \x1b[5;31mblink\x1b[0m\r\n" +
                                  numbered_lines(1, 30) + "\x1b[s\x1b[10;60H\x1b[1;32mthere\x1b[u\x1b[36m" +
                                  std::string(80, '\xB2') + "after the wrap\x1b[K\r\n\x1b[0mlast\r\n";
const std::string sauce_record =
    std::string("\x1a") + "SAUCE00" + "Record title that is never drawn" + std::string(90, ' ');

}  // namespace

// The last screen of each file is the picture the viewer shows of it, dot
// for dot, apart from the row its pause prompt takes: colour art that
// scrolls, a switch to 40 columns, a SAUCE record after 1Ah, and plain
// text in the colours the file list leaves.
TEST_F(Ansi2png, LastScreenIsWhatTheViewerShows)
{
    const struct {
        const char* what;
        std::string bytes;
        int width;
    } cases[] = {
        {"scrolling art", scrolling_art + sauce_record, 720},
        {"40 columns", "\x1b[=1h\x1b[1;35mforty columns\r\n" + numbered_lines(1, 27) + "end", 360},
        {"back to 80", "\x1b[=1hforty\x1b[=3h\x1b[33meighty again\r\n", 720},
        {"plain text", "no escapes at all\r\n\tafter a tab\r\n", 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture ours = picture_of(c.bytes);
        int prompt_row = 0;
        std::vector<std::string> lines;
        Picture viewer = viewer_picture_of(c.bytes, prompt_row, lines);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, 400);
        ASSERT_EQ(viewer.width, ours.width);
        ASSERT_EQ(viewer.height, ours.height);
        for (int row = 0; row < 25; ++row) {
            if (row + 1 != prompt_row) {
                EXPECT_EQ(first_difference(ours.lines(row * 16, 16), viewer.lines(row * 16, 16)), -1)
                    << "row " << row + 1;
            }
        }
        for (const std::string& line : lines) EXPECT_EQ(line.find("SAUCE"), std::string::npos) << line;
    }
}

// Nothing after the 1Ah is drawn: the picture is the one of the bytes before
// it, and differs from the picture with the record drawn.
TEST_F(Ansi2png, SauceRecordAfterTheEndByteIsNeverDrawn)
{
    const std::string art = "\x1b[0;1;37mart\r\n";
    Picture with_record = picture_of(art + sauce_record, false, "WITH");
    Picture without = picture_of(art, false, "WITHOUT");
    std::string drawn = art + sauce_record;
    drawn.erase(drawn.find('\x1a'), 1);
    Picture record_drawn = picture_of(drawn, false, "DRAWN");
    EXPECT_EQ(first_difference(with_record.rgb, without.rgb), -1);
    EXPECT_NE(first_difference(with_record.rgb, record_drawn.rgb), -1);
}

// --tall: the rows that scrolled off, in order, then the screen down to its
// last row that shows anything, in either width.
TEST_F(Ansi2png, TallPictureHoldsTheRowsThatScrolledOff)
{
    // 40 lines with CR LF: 16 scroll off and 24 stay, the cursor on the empty 25th.
    const std::string forty = numbered_lines(1, 40);
    Picture tall = picture_of(forty, true, "TALL");
    ASSERT_EQ(tall.width, 720);
    ASSERT_EQ(tall.height, (16 + 24) * 16);
    Picture head = picture_of(numbered_lines(1, 16), false, "HEAD");
    Picture last = picture_of(forty, false, "LAST");
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(first_difference(tall.lines(row * 16, 16), head.lines(row * 16, 16)), -1)
            << "scrolled row " << row + 1;
    for (int row = 0; row < 24; ++row)
        EXPECT_EQ(first_difference(tall.lines((16 + row) * 16, 16), last.lines(row * 16, 16)), -1)
            << "screen row " << row + 1;

    // No scrolling: the rows down to the last one drawn, a coloured
    // background counting as drawn.
    Picture short_one = picture_of("one\r\n\r\n\x1b[44m \x1b[0m\r\n\r\n", true, "SHORT");
    EXPECT_EQ(short_one.height, 3 * 16);

    // 40 columns: 360 dots wide.
    Picture narrow = picture_of("\x1b[=1h" + numbered_lines(1, 30), true, "NARROW");
    EXPECT_EQ(narrow.width, 360);
    EXPECT_EQ(narrow.height, 30 * 16);

    // 80 columns that scrolled, then 40: the narrow rows padded with black.
    // The switch clears the screen, so of the rows before it only those
    // that scrolled off are left.
    Picture mixed = picture_of(numbered_lines(1, 30) + "\x1b[=1h\x1b[47m  \x1b[0m", true, "MIXED");
    EXPECT_EQ(mixed.width, 720);
    ASSERT_EQ(mixed.height, (6 + 1) * 16);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(first_difference(mixed.lines(row * 16, 16), tall.lines(row * 16, 16)), -1) << row;
    std::vector<uint8_t> last_band = mixed.lines(6 * 16, 16);
    const size_t line = 720 * 3;
    EXPECT_NE(last_band[0] | last_band[1] | last_band[2], 0);  // the grey cells
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 360 * 3; x < line; ++x) ASSERT_EQ(last_band[y * line + x], 0) << x / 3 << "," << y;

    // An empty file: one blank row.
    Picture empty = picture_of("", true, "EMPTY");
    EXPECT_EQ(empty.width, 720);
    EXPECT_EQ(empty.height, 16);
}

// A drawing taller than a PNG reader takes is cut to its first rows, with a line saying so.
TEST_F(Ansi2png, TallPictureIsCutAtTheRowLimit)
{
    std::string bytes = "\x1b[=1h";
    for (int i = 0; i < 62600; ++i) bytes += "x\r\n";
    write_text(dir / "HUGE.ANS", bytes);
    Run_result r = run({"--tall", "-o", out.string(), "HUGE.ANS"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("HUGE.ANS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("62500"), std::string::npos) << r.err;
    Picture p;
    ASSERT_TRUE(read_png_rgb(out / "HUGE.png", p));
    EXPECT_EQ(p.height, 62500 * 16);
}

// What is not a readable file gets a line naming it and why; the rest are
// still drawn, and the exit status says that some had no picture.
TEST_F(Ansi2png, FilesThatCannotBeReadAreToldAndTheRestDrawn)
{
    write_text(dir / "GOOD1.ANS", "\x1b[31mfirst");
    write_text(dir / "GOOD2.ANS", "\x1b[32msecond");
    fs::create_directory(dir / "FOLDER.ANS");
    ASSERT_EQ(mkfifo((dir / "PIPE.ANS").c_str(), 0600), 0);
    Run_result r = run(
        {"-o", out.string(), "GOOD1.ANS", "MISSING.ANS", "FOLDER.ANS", "/dev/null", "PIPE.ANS", "GOOD2.ANS"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const struct {
        const char* name;
        const char* why;
    } refused[] = {{"MISSING.ANS", "No such file"},
                   {"FOLDER.ANS", "a folder"},
                   {"/dev/null", "a device"},
                   {"PIPE.ANS", "a pipe"}};
    for (const auto& f : refused)
        EXPECT_NE(r.err.find(std::string(f.name) + ": " + f.why), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out / "GOOD1.png"));
    EXPECT_TRUE(fs::exists(out / "GOOD2.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GOOD1.png", "GOOD2.png"}));
}

// Two files of one name from two folders: the second picture takes the
// next free name, with a line saying so; neither is lost.
TEST_F(Ansi2png, NamesThatClashAreKeptApart)
{
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    write_text(dir / "a" / "ART.ANS", "\x1b[31mred");
    write_text(dir / "b" / "ART.ANS", "\x1b[34mblue");
    write_text(dir / "ART-2.ANS", "\x1b[35mthird");
    Run_result r = run({"-o", out.string(), "a/ART.ANS", "b/ART.ANS", "ART-2.ANS"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("b/ART.ANS: ART.png is taken by a/ART.ANS: written as ART-2.png"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ART-2.ANS: ART-2.png is taken by b/ART.ANS: written as ART-2-2.png"),
              std::string::npos)
        << r.err;
    Picture red, blue, third;
    ASSERT_TRUE(read_png_rgb(out / "ART.png", red));
    ASSERT_TRUE(read_png_rgb(out / "ART-2.png", blue));
    ASSERT_TRUE(read_png_rgb(out / "ART-2-2.png", third));
    EXPECT_EQ(first_difference(red.rgb, picture_of("\x1b[31mred", false, "RED").rgb), -1);
    EXPECT_EQ(first_difference(blue.rgb, picture_of("\x1b[34mblue", false, "BLUE").rgb), -1);
    EXPECT_NE(first_difference(red.rgb, blue.rgb), -1);
}

// On a terminal, more than ten files get a progress line, cleared at the
// end and before any line it would spoil; ten or fewer, and any number off
// a terminal, get none.
TEST_F(Ansi2png, ProgressLineOnATerminalForManyFiles)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 11; ++i) {
        names.push_back("F" + std::to_string(i) + ".ANS");
        write_text(dir / names.back(), "file " + std::to_string(i));
    }
    std::vector<std::string> eleven = {"-o", out.string()};
    eleven.insert(eleven.end(), names.begin(), names.end());
    eleven.push_back("GONE.ANS");
    int code = -1;
    std::string shown = run_on_terminal(ANSI2PNG_EXE, eleven, nullptr, dir, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(shown.find("\r1/12 F1.ANS\x1b[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r11/12 F11.ANS\x1b[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1b[Kansi2png: GONE.ANS: No such file"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1b[Kansi2png: 1 of 12 files have no picture"), std::string::npos) << shown;

    std::vector<std::string> ten(eleven.begin(), eleven.begin() + 12);
    shown = run_on_terminal(ANSI2PNG_EXE, ten, nullptr, dir, code);
    EXPECT_EQ(code, 0) << shown;
    EXPECT_EQ(shown, "");
    Run_result piped = run(eleven);
    EXPECT_EQ(piped.err.find("1/12"), std::string::npos) << piped.err;
}

TEST_F(Ansi2png, UsageErrorsAndHelp)
{
    write_text(dir / "A.ANS", "a");
    write_text(dir / "NOTDIR", "x");
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* told;  // in what it prints
    } cases[] = {
        {{"A.ANS"}, 2, "usage: ansi2png"},
        {{"-o", out.string()}, 2, "usage: ansi2png"},
        {{"-o"}, 2, "-o needs a folder"},
        {{"--bogus", "-o", out.string(), "A.ANS"}, 2, "unknown option --bogus"},
        {{"-o", "NOTDIR", "A.ANS"}, 2, "NOTDIR: not a folder"},
        {{"--help"}, 0, "usage: ansi2png"},
        {{"-o", (out / "made").string(), "A.ANS"}, 0, ""},
    };
    for (const auto& c : cases) {
        Run_result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << r.err;
        EXPECT_NE((r.out + r.err).find(c.told), std::string::npos) << c.args[0] << " " << r.err;
    }
    // The folder is made when missing, and nothing is said of a run that goes well.
    EXPECT_TRUE(fs::exists(out / "made" / "A.png"));
    EXPECT_EQ(run({"-o", out.string(), "A.ANS"}).err, "");
}

namespace {

// A SAUCE record of an ANSi file, with its width in columns and its flags, after 1Ah.
std::string ansi_record(int columns, int flags)
{
    std::string r(128, ' ');
    r.replace(0, 7, "SAUCE00");
    r.replace(7, 10, "Sauce test");
    for (int i = 90; i < 128; ++i) r[i] = '\0';
    r[94] = 1;  // character data
    r[95] = 1;  // ANSi
    r[96] = static_cast<char>(columns & 0xFF);
    r[97] = static_cast<char>(columns >> 8);
    r[105] = static_cast<char>(flags);
    return "\x1a" + r;
}

// The colour of pixel (x, y), as 0xRRGGBB.
uint32_t pixel(const Picture& p, int x, int y)
{
    const uint8_t* at = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return static_cast<uint32_t>(at[0] << 16 | at[1] << 8 | at[2]);
}

}  // namespace

// --sauce: iCE colours make attribute bit 7 a bright background (the cell's
// ninth column is background: blue 0000AA, bright blue 5555FF), and a
// record of 40 columns plays the file on the 40-column screen.
TEST_F(Ansi2png, SauceRecordsIceColoursAndWidth)
{
    const std::string art = "\x1b[0;5;44;33mX" + std::string(49, 'w') + "\x1b[0m\r\n";
    auto drawn = [&](const std::string& name, const std::string& bytes, bool sauce) {
        write_text(dir / (name + ".ANS"), bytes);
        std::vector<std::string> args = {"-o", out.string(), name + ".ANS"};
        args.insert(args.begin(), sauce ? "--sauce" : "--as-viewer");
        Run_result r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Picture p;
        EXPECT_TRUE(read_png_rgb(out / (name + ".png"), p)) << name;
        return std::make_pair(p, r.err);
    };
    const Picture ice = drawn("ICE", art + ansi_record(80, 0x01), true).first;
    const Picture blink = drawn("BLINK", art + ansi_record(80, 0x00), true).first;
    const Picture no_sauce = drawn("NOSAUCE", art + ansi_record(80, 0x01), false).first;
    ASSERT_EQ(ice.width, 720);
    EXPECT_EQ(pixel(ice, 8, 0), 0x5555FFu);
    EXPECT_EQ(pixel(blink, 8, 0), 0x0000AAu);
    EXPECT_EQ(pixel(no_sauce, 8, 0), 0x0000AAu);
    // The glyph is drawn either way (a still picture shows blink's on phase).
    EXPECT_EQ(first_difference(ice.lines(1 * 16, 16), blink.lines(1 * 16, 16)), -1);
    long glyph_dots = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) glyph_dots += pixel(ice, x, y) == 0xAA5500u;
    EXPECT_GT(glyph_dots, 10);

    // 40 columns: 360 wide, the 50 characters wrapped onto a second row.
    const auto [forty, told] = drawn("FORTY", art + ansi_record(40, 0x00), true);
    EXPECT_EQ(forty.width, 360);
    EXPECT_EQ(pixel(forty, 8, 0), 0x0000AAu);
    const std::vector<uint8_t> second = forty.lines(1 * 16, 16);
    EXPECT_NE(std::count(second.begin(), second.end(), 0xAA), 0) << "nothing wrapped onto row 2";
    EXPECT_EQ(told, "");
    // Wider than the screen: drawn at 80, and said.
    const auto [wide, wide_told] = drawn("WIDE", art + ansi_record(132, 0x00), true);
    EXPECT_EQ(wide.width, 720);
    EXPECT_NE(wide_told.find("WIDE.ANS: the SAUCE record says 132 columns; drawn at 80"), std::string::npos)
        << wide_told;
}

// As the viewer shows it (--as-viewer) without --sauce nothing changes: the
// same PNG bytes whatever the record says; with it, and by default, a file
// without a record or with a plain one is drawn as ever.
TEST_F(Ansi2png, WithoutTheFlagsPicturesAreByteIdentical)
{
    const std::string art =
        "\x1b[0;5;41;36mblink\x1b[0m and \x1b[1;44mplain\x1b[0m\r\n" + numbered_lines(1, 3);
    auto png = [&](const std::string& name, const std::string& bytes, std::vector<std::string> flags) {
        write_text(dir / (name + ".ANS"), bytes);
        flags.insert(flags.end(), {"-o", out.string(), name + ".ANS"});
        Run_result r = run(flags);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_bytes(out / (name + ".png"));
    };
    for (bool tall : {false, true}) {
        SCOPED_TRACE(tall ? "tall" : "last screen");
        const std::vector<std::string> plain_default =
            tall ? std::vector<std::string>{"--tall"} : std::vector<std::string>{};
        std::vector<std::string> base = plain_default;
        base.push_back("--as-viewer");
        std::vector<std::string> sauced = base;
        sauced.push_back("--sauce");
        const std::vector<uint8_t> today = png("TODAY", art, base);
        ASSERT_FALSE(today.empty());
        EXPECT_EQ(png("ICE40", art + ansi_record(40, 0x01), base), today);
        EXPECT_EQ(png("NORECORD", art, sauced), today);
        EXPECT_EQ(png("PLAIN", art + ansi_record(80, 0x00), sauced), today);
        EXPECT_NE(png("ICE", art + ansi_record(80, 0x01), sauced), today);
        EXPECT_EQ(png("DEFAULT", art, plain_default), today);
        EXPECT_EQ(png("DEFAULTPLAIN", art + ansi_record(80, 0x00), plain_default), today);
    }
}
