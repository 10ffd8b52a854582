// A folder of the user's own art under long names: the viewer lists them
// under their 8.3 aliases and views them, as the command interpreter copies
// and deletes them by alias (command_e2e.cpp).
#include "tests/e2e/viewer_harness.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST_F(ViewerTest, LongNamesAreListedAndViewedUnderTheirAliases)
{
    make_file("my_long_artwork_name.ans", "\x1b[2J\x1b[1;36mLong name art\x1b[0m\r\n");
    make_file("Artist-1996.ans", "\x1b[2JBy the artist\r\n");
    make_file("short.ans", "\x1b[2JShort\r\n");
    make_file(".hidden.ans", "never listed");
    make_file("notes about the pack.txt", "not an ANSI file");
    Viewer_result r = run(to_menu + "5{shot picker}{Down}{Enter}{shot view}x{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    Shot picker = shot("picker");
    EXPECT_EQ(picker.row(3).substr(35, 12), "\xBA ARTIST~1 \xBA");
    EXPECT_EQ(picker.row(4).substr(35, 12), "\xBA MY_LON~1 \xBA");
    EXPECT_EQ(picker.row(5).substr(35, 12), "\xBA short    \xBA");
    EXPECT_EQ(picker.row(6).substr(35, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");

    Shot view = shot("view");
    EXPECT_EQ(trimmed(view.row(1)), "Long name art");
    EXPECT_EQ(view.attr(1, 1) & 0x0F, 0x0B);
    // The files are as they were: nothing renamed, nothing left behind.
    EXPECT_TRUE(exists("my_long_artwork_name.ans"));
    EXPECT_FALSE(exists("MY_LON~1.ANS"));
    EXPECT_FALSE(exists("Temp.Dat"));
}

}  // namespace
