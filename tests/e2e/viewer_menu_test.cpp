// The viewer from start to quit: sound choice, title, menu, hidden key, exit.
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/viewer_harness.h"
#include "viewer/art/art.h"

namespace {

TEST_F(ViewerTest, SoundChoiceRedrawsOnAWrongKey)
{
    Viewer_result r = run("{shot sound}x{F1}{Esc}{shot again}5{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    for (const char* name : {"sound", "again"}) {
        SCOPED_TRACE(name);
        Shot s = shot(name);
        EXPECT_EQ(s.mode(), 3);
        EXPECT_EQ(trimmed(s.row(1)), "Select Sound Output - [ ]");
        EXPECT_EQ(s.attr(1, 1) & 0x0F, 5);
        EXPECT_EQ(trimmed(s.row(2)), "");
        EXPECT_EQ(trimmed(s.row(3)), "1 - PC Scweeler");
        EXPECT_EQ(trimmed(s.row(4)), "2 - Soundblaster or Compatible");
        EXPECT_EQ(trimmed(s.row(5)), "3 - Disney's Sound Source");
        EXPECT_EQ(trimmed(s.row(6)), "4 - D/A Converter on LPT1");
        EXPECT_EQ(trimmed(s.row(7)), "5 - No Sound");
        for (int row = 3; row <= 7; ++row) EXPECT_EQ(s.attr(1, row) & 0x0F, 9) << row;
        EXPECT_EQ(trimmed(s.row(8)), "");
    }
}

TEST_F(ViewerTest, TitleFadesInWithItsPaletteAndPrompt)
{
    Viewer_result r = run("1{shot title}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot s = shot("title");
    EXPECT_EQ(s.mode(), 0x13);
    EXPECT_EQ(std::memcmp(s.dac(), title_palette, 768), 0);
    EXPECT_EQ(std::memcmp(s.frame(), title_picture, 62400), 0);
    // "Press Any Key To Continue ..." centred: 29 cells of four pixels from
    // x 106, dots in colour 15. The 'P' first:
    const char* p_rows[] = {"###", "#.#", "###", "#..", "#.."};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool dot = x < 3 && p_rows[y][x] == '#';
            EXPECT_EQ(s.pixel(106 + x, 195 + y), dot ? 15 : 0) << x << "," << y;
        }
    }
    // The three full stops at the end: one dot each at the bottom left.
    for (int cell = 26; cell < 29; ++cell) {
        const int x = 106 + cell * 4;
        EXPECT_EQ(s.pixel(x, 199), 15) << cell;
        EXPECT_EQ(s.pixel(x, 198), 0) << cell;
        EXPECT_EQ(s.pixel(x + 1, 199), 0) << cell;
    }
    // Nothing left or right of the prompt, only 0 and 15 in its rows.
    for (int y = 195; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = s.pixel(x, y);
            if (x < 106 || x >= 222)
                EXPECT_EQ(v, 0) << x << "," << y;
            else
                EXPECT_TRUE(v == 0 || v == 15) << x << "," << y;
        }
    }
}

TEST_F(ViewerTest, MenuShowsItsPictureAndPalette)
{
    // F1 at the title: its first character ends the title, its scan code
    // is the first menu pass and runs nothing.
    Viewer_result r = run("5{F1}{shot menu}q{Esc}{Enter}{shot again}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    for (const char* name : {"menu", "again"}) {
        SCOPED_TRACE(name);
        Shot s = shot(name);
        EXPECT_EQ(s.mode(), 0x13);
        EXPECT_EQ(std::memcmp(s.dac(), menu_palette, 768), 0);
        EXPECT_EQ(std::memcmp(s.frame(), menu_picture, 63999), 0);
    }
}

TEST_F(ViewerTest, QuitShowsTheCreditsAndDeletesTheScratchFile)
{
    make_file("TEMP.DAT", "left from another run");
    Viewer_result r = run(to_menu + "8", {{"PC_EXIT_SHOT", "exit"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_FALSE(exists("TEMP.DAT"));
    EXPECT_FALSE(exists("Temp.Dat"));
    Shot s = shot("exit");
    EXPECT_EQ(s.mode(), 3);
    EXPECT_EQ(std::memcmp(s.text(), exit_screen, 20 * 160), 0);
    EXPECT_EQ(trimmed(s.row(21)), "VORTEQ Ansi Viewer Version 1.02");
    EXPECT_EQ(trimmed(s.row(22)).rfind("Coding By : ", 0), 0u);
    EXPECT_GT(trimmed(s.row(22)).size(), 12u);
    EXPECT_EQ(trimmed(s.row(23)).rfind("Art By : ", 0), 0u);
    EXPECT_GT(trimmed(s.row(23)).size(), 9u);
    for (int row = 21; row <= 23; ++row) EXPECT_EQ(s.attr(1, row) & 0x0F, 11) << row;
    EXPECT_EQ(std::memcmp(s.text() + 23 * 160, exit_screen + 23 * 160, 320), 0);
}

TEST_F(ViewerTest, QuitWithoutAnInterpreterKeepsTheEmptiedScratchFile)
{
    make_file("Temp.Dat", "old contents");
    Viewer_result r = run(to_menu + "8", {{"COMSPEC", "/nonexistent/COMMAND.COM"}, {"PC_EXIT_SHOT", "exit"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    ASSERT_TRUE(exists("Temp.Dat"));
    EXPECT_EQ(std::filesystem::file_size(dir / "Temp.Dat"), 0u);
    EXPECT_EQ(trimmed(shot("exit").row(21)), "VORTEQ Ansi Viewer Version 1.02");

    // Created when there was none.
    std::filesystem::remove(dir / "Temp.Dat");
    r = run(to_menu + "8", {{"COMSPEC", "/nonexistent/COMMAND.COM"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    ASSERT_TRUE(exists("Temp.Dat"));
    EXPECT_EQ(std::filesystem::file_size(dir / "Temp.Dat"), 0u);
}

TEST_F(ViewerTest, HiddenPixelScreenHandsItsKeyToTheMenu)
{
    // Alt+197 shows the pixels; the 8 that ends them is the menu's next key.
    Viewer_result r = run(to_menu + "{#197}{wait 300}{shot pixels}8", {{"PC_EXIT_SHOT", "exit"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot s = shot("pixels");
    EXPECT_EQ(s.mode(), 0x13);
    int lit = 0;
    for (std::size_t i = 0; i < shot_frame_bytes; ++i) lit += s.frame()[i] != 0;
    EXPECT_GT(lit, 1000);
    EXPECT_NE(std::memcmp(s.frame(), menu_picture, 63999), 0);
    EXPECT_EQ(trimmed(shot("exit").row(21)), "VORTEQ Ansi Viewer Version 1.02");
}

TEST_F(ViewerTest, KeysOutsideTheTableRunNothing)
{
    // Neither a digit 1-8 nor Alt+197 or Alt+225: an extended key's second
    // byte (its scan code) is read as a key too, so F10 is 'D' and Alt+X '-'.
    const char* const outside[] = {"a",     "9",       "0",      "{Esc}",  "{Enter}", "{Tab}", "{Backspace}",
                                   "{F10}", "{Alt+X}", "{#196}", "{#198}", "{#224}",  "{#226}"};
    make_files(1);
    std::string keys = to_menu + "{shot before}";
    for (std::size_t i = 0; i < std::size(outside); ++i)
        keys += std::string(outside[i]) + "{shot after" + std::to_string(i) + "}";
    Viewer_result r = run(keys + "5{shot picker}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    // A command, even one that shows nothing, passes through text mode and
    // leaves its traces in text memory; these keys leave the machine as it was.
    Shot before = shot("before");
    EXPECT_EQ(before.mode(), 0x13);
    EXPECT_EQ(std::memcmp(before.frame(), menu_picture, 63999), 0);
    for (std::size_t i = 0; i < std::size(outside); ++i) {
        Shot after = shot("after" + std::to_string(i));
        EXPECT_TRUE(after.bytes == before.bytes) << outside[i];
    }
    EXPECT_EQ(trimmed(shot("picker").row(1)), "Choose An Ansi :");
    // Nothing was written: the art is all the folder holds after the quit.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path() != shots) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"FILE01.ANS"});
}

}  // namespace
