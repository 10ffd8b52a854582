// The file picker: box geometry and selection rules as pure functions, and
// whole pick_file calls on a private machine in a scratch folder.
#include "viewer/picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "tests/unit/test_support.h"

namespace {

struct Geometry_case {
    int count, bottom_limit;
    int bottom, visible;
    bool more;
    int shadow_bottom;
};

TEST(PickerGeometry, BoxGrowsWithNamesUpToTheLimit)
{
    const Geometry_case cases[] = {
        {1, 23, 4, 1, false, 5},                                   // three rows: frame, name, frame
        {19, 23, 22, 19, false, 23}, {20, 23, 23, 20, false, 24},  // fills the box exactly
        {21, 23, 23, 20, true, 24},                                // same box, " more "
        {255, 23, 23, 20, true, 24}, {21, 24, 24, 21, false, 25},  // the program picker's limit
        {22, 24, 24, 21, true, 25},
    };
    for (const Geometry_case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " limit " + std::to_string(c.bottom_limit));
        Picker_box box = picker_geometry(36, 2, c.bottom_limit, c.count);
        EXPECT_EQ(box.left, 36);
        EXPECT_EQ(box.top, 2);
        EXPECT_EQ(box.bottom, c.bottom);
        EXPECT_EQ(box.visible, c.visible);
        EXPECT_EQ(box.more, c.more);
        EXPECT_EQ(box.shadow_right, 49);
        EXPECT_EQ(box.shadow_bottom, c.shadow_bottom);
    }
}

TEST(PickerGeometry, CornerOffTheScreenIsMovedOntoIt)
{
    // Too far right: the frame and its shadow stay on the screen, and the
    // frame keeps off column 80.
    Picker_box box = picker_geometry(75, 2, 23, 3);
    EXPECT_EQ(box.left, 68);
    EXPECT_EQ(box.shadow_right, 80);
    // A limit below the screen is the last row; a top at or below the limit
    // still leaves one list row.
    box = picker_geometry(36, 2, 40, 50);
    EXPECT_EQ(box.bottom, 25);
    EXPECT_EQ(box.shadow_bottom, 25);
    box = picker_geometry(36, 30, 23, 5);
    EXPECT_EQ(box.top, 21);
    EXPECT_EQ(box.bottom, 23);
    EXPECT_EQ(box.visible, 1);
    // On the 40-column screen of the graphics mode the box moves left.
    box = picker_geometry(36, 2, 24, 5, 40, 25);
    EXPECT_EQ(box.left, 28);
    EXPECT_EQ(box.shadow_right, 40);
}

// Runs keys through picker_step, collecting the scrolls.
std::vector<Picker_scroll> run_keys(Picker_pos& pos, const std::vector<uint8_t>& keys, const Picker_box& box,
                                    int count)
{
    std::vector<Picker_scroll> scrolls;
    for (uint8_t key : keys) {
        Picker_scroll s = picker_step(pos, key, box, count);
        if (s != Picker_scroll::none) scrolls.push_back(s);
    }
    return scrolls;
}

constexpr uint8_t down = 0x50, up = 0x48;

TEST(PickerStep, OneFileStaysPut)
{
    Picker_box box = picker_geometry(36, 2, 23, 1);
    Picker_pos pos{1, 3};
    EXPECT_TRUE(run_keys(pos, {down, down, up, up, down}, box, 1).empty());
    EXPECT_EQ(pos.index, 1);
    EXPECT_EQ(pos.row, 3);
}

TEST(PickerStep, EdgesOfAFullBoxDoNothing)
{
    Picker_box box = picker_geometry(36, 2, 23, 20);
    Picker_pos pos{1, 3};
    EXPECT_TRUE(run_keys(pos, {up}, box, 20).empty());
    EXPECT_EQ(pos.index, 1);
    EXPECT_EQ(pos.row, 3);
    std::vector<uint8_t> keys(25, down);
    EXPECT_TRUE(run_keys(pos, keys, box, 20).empty());
    EXPECT_EQ(pos.index, 20);
    EXPECT_EQ(pos.row, 22);
}

TEST(PickerStep, ScrollsWhenTheBarLeavesTheBox)
{
    // 25 names in 20 rows: the bar reaches the last row on the 20th name,
    // then each Down scrolls until name 25, where Down stops.
    Picker_box box = picker_geometry(36, 2, 23, 25);
    Picker_pos pos{1, 3};
    std::vector<uint8_t> keys(19, down);
    EXPECT_TRUE(run_keys(pos, keys, box, 25).empty());
    EXPECT_EQ(pos.index, 20);
    EXPECT_EQ(pos.row, 22);
    std::vector<uint8_t> more_keys(8, down);
    std::vector<Picker_scroll> scrolls = run_keys(pos, more_keys, box, 25);
    EXPECT_EQ(scrolls, std::vector<Picker_scroll>(5, Picker_scroll::up));
    EXPECT_EQ(pos.index, 25);
    EXPECT_EQ(pos.row, 22);

    // Up moves within the box first, then scrolls back down on the top row
    // until name 1 is at the top.
    std::vector<uint8_t> ups(19, up);
    EXPECT_TRUE(run_keys(pos, ups, box, 25).empty());
    EXPECT_EQ(pos.index, 6);
    EXPECT_EQ(pos.row, 3);
    std::vector<uint8_t> more_ups(9, up);
    scrolls = run_keys(pos, more_ups, box, 25);
    EXPECT_EQ(scrolls, std::vector<Picker_scroll>(5, Picker_scroll::down));
    EXPECT_EQ(pos.index, 1);
    EXPECT_EQ(pos.row, 3);
}

TEST(PickerStep, OtherKeysLeaveTheBar)
{
    Picker_box box = picker_geometry(36, 2, 23, 21);
    Picker_pos pos{5, 7};
    const uint8_t keys[] = {13, 27, 0x47, 0x4F, 0x49, 0x51, 'a', '1', 'p', 'h'};
    for (uint8_t key : keys) {
        EXPECT_EQ(picker_step(pos, key, box, 21), Picker_scroll::none) << int(key);
        EXPECT_EQ(pos.index, 5);
        EXPECT_EQ(pos.row, 7);
    }
}

TEST(PickerText, NamesWithoutExtensionInATenCharacterBar)
{
    EXPECT_EQ(strip_extension("VORTEQ.ANS"), "VORTEQ");
    EXPECT_EQ(strip_extension("README"), "README");
    EXPECT_EQ(strip_extension("A.B.C"), "A");
    EXPECT_EQ(strip_extension(".ANS"), "");
    EXPECT_EQ(picker_bar_text("VORTEQ.ANS"), " VORTEQ   ");
    EXPECT_EQ(picker_bar_text("ABCDEFGH.ANS"), " ABCDEFGH ");
    EXPECT_EQ(picker_bar_text("X"), " X        ");
    EXPECT_EQ(picker_bar_text("ABCDEFGHIJKL"), " ABCDEFGHI");
}

// --- Whole calls -----------------------------------------------------------

class PickFile : public Scratch_machine {
protected:
    void SetUp() override
    {
        Scratch_machine::SetUp();
        console_init();
        // A screen colour of its own, so the picker's colours stand out.
        text_attr = 0x4E;
        clear_screen();
    }
    void make_files(int count, const char* extension = "ANS")
    {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "FILE%02d.%s", i, extension);
            make_file(name, "");
        }
    }
    std::string pick(const std::string& keys, const std::string& spec = "*.ANS", int limit = 23)
    {
        std::string error;
        EXPECT_TRUE(keyscript_load(keys, error)) << error;
        return pick_file(spec, 36, 2, limit, true);
    }
    static uint8_t attr_at(int col, int row) { return text_memory()[((row - 1) * 80 + col - 1) * 2 + 1]; }
};

TEST_F(PickFile, OneFileDrawsAThreeRowBoxWithShadow)
{
    make_files(1);
    EXPECT_EQ(pick("{Down}{Up}{Enter}"), "FILE01.ANS");
    EXPECT_EQ(row_text(2, 36, 47), "\xC9" + std::string(10, '\xCD') + "\xBB");
    EXPECT_EQ(row_text(3, 36, 47), "\xBA FILE01   \xBA");
    EXPECT_EQ(row_text(4, 36, 47), "\xC8" + std::string(10, '\xCD') + "\xBC");
    EXPECT_EQ(attr_at(36, 2), 0x1F);
    EXPECT_EQ(attr_at(40, 3), 0x1F);  // the bar went back to the list colour
    // Shadow: two columns right of the frame, one row below it.
    for (int row = 3; row <= 5; ++row) {
        EXPECT_EQ(attr_at(48, row), 0x07) << row;
        EXPECT_EQ(attr_at(49, row), 0x07) << row;
    }
    EXPECT_EQ(attr_at(37, 5), 0x07);
    EXPECT_NE(attr_at(36, 5), 0x07);  // the shadow starts one column in
    EXPECT_NE(attr_at(50, 3), 0x07);
    EXPECT_EQ(row_text(5, 36, 36), " ");
    // Left as the callers expect: cursor shown, whole-screen window, list colour.
    EXPECT_EQ(text_attr, 0x1F);
    EXPECT_EQ(window_left(), 1);
    EXPECT_EQ(window_top(), 1);
    EXPECT_EQ(window_right(), 80);
    EXPECT_EQ(window_bottom(), 25);
    EXPECT_EQ(machine()->bios[bda_cursor_start], 7);
    EXPECT_EQ(machine()->bios[bda_cursor_end], 8);
}

TEST_F(PickFile, TwentyFilesFillTheBoxTwentyOneShowMore)
{
    make_files(20);
    EXPECT_EQ(pick("{Enter}"), "FILE01.ANS");
    EXPECT_EQ(row_text(23, 36, 47), "\xC8" + std::string(10, '\xCD') + "\xBC");
    EXPECT_EQ(row_text(22, 37, 46), " FILE20   ");

    make_files(21);
    clear_screen();
    EXPECT_EQ(pick("{Enter}"), "FILE01.ANS");
    EXPECT_EQ(row_text(23, 36, 47), "\xC8\xCD\xCD\xCD\xCD more \xBC");
    EXPECT_EQ(row_text(22, 37, 46), " FILE20   ");
    EXPECT_EQ(row_text(24, 37, 49), std::string(13, ' '));
}

TEST_F(PickFile, DownOnTheLastRowScrollsTheList)
{
    make_files(22);
    std::string keys;
    for (int i = 0; i < 21; ++i) keys += "{Down}";
    EXPECT_EQ(pick(keys + "{Enter}"), "FILE22.ANS");
    // Two lines scrolled: names 3 to 22 in the box, the frame untouched.
    EXPECT_EQ(row_text(3, 37, 46), " FILE03   ");
    EXPECT_EQ(row_text(21, 37, 46), " FILE21   ");
    EXPECT_EQ(row_text(22, 37, 46), " FILE22   ");
    EXPECT_EQ(row_text(3, 36, 36), "\xBA");
    EXPECT_EQ(row_text(3, 47, 47), "\xBA");
    EXPECT_EQ(attr_at(38, 22), 0x1F);

    clear_screen();
    // Back up: twenty Ups bring the bar to the top row on name 3, two more
    // scroll the list down to name 1.
    std::string back;
    for (int i = 0; i < 21; ++i) back += "{Down}";
    for (int i = 0; i < 21; ++i) back += "{Up}";
    EXPECT_EQ(pick(back + "{Enter}"), "FILE01.ANS");
    EXPECT_EQ(row_text(3, 37, 46), " FILE01   ");
    EXPECT_EQ(row_text(22, 37, 46), " FILE20   ");
}

TEST_F(PickFile, CapitalPAndHMoveLikeTheArrows)
{
    make_files(5);
    EXPECT_EQ(pick("PPPH{Enter}"), "FILE03.ANS");
    EXPECT_EQ(pick("{Home}{End}{PgDn}pp1{Enter}"), "FILE01.ANS");
    EXPECT_EQ(pick("{Down}{Down}{F1}{Enter}"), "FILE03.ANS");
}

TEST_F(PickFile, EscGivesTheCancelMarkerWhereverTheBarIs)
{
    make_files(3);
    EXPECT_EQ(pick("{Esc}"), cancel_marker);
    EXPECT_EQ(pick("{Down}{Down}{Esc}"), cancel_marker);
    EXPECT_EQ(cancel_marker, std::string(1, '\xE1'));
}

TEST_F(PickFile, NoMatchDrawsNothing)
{
    make_files(3);
    std::string error;
    ASSERT_TRUE(keyscript_load("", error));
    EXPECT_EQ(pick_file("*.MOD", 36, 2, 23, true), no_match_marker);
    EXPECT_EQ(pick_file("", 36, 2, 23, true), no_match_marker);
    EXPECT_EQ(row_text(2, 36, 49), std::string(14, ' '));
    EXPECT_EQ(attr_at(37, 3), 0x4E);
    EXPECT_EQ(machine()->bios[bda_cursor_start], 7);
}

TEST_F(PickFile, SpecIsCutAtThirteenCharacters)
{
    make_files(2);
    // Fourteen characters, and with the fourteenth the extension would be
    // too long to match anything; what follows the star is ignored.
    EXPECT_EQ(pick("{Down}{Enter}", "F*0123456.ANSX"), "FILE02.ANS");
}

TEST_F(PickFile, ProgramPickerReachesRowTwentyFour)
{
    make_files(23, "EXE");
    EXPECT_EQ(pick("{Enter}", "*.EXE", 24), "FILE01.EXE");
    EXPECT_EQ(row_text(24, 36, 47), "\xC8\xCD\xCD\xCD\xCD more \xBC");
    EXPECT_EQ(row_text(23, 37, 46), " FILE21   ");
    EXPECT_EQ(attr_at(37, 25), 0x07);
    EXPECT_EQ(attr_at(48, 25), 0x07);
}

TEST_F(PickFile, MoreThan255NamesKeepTheFirst255)
{
    for (int i = 0; i < 260; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%03d.ANS", i);
        std::FILE* f = std::fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::string keys;
    for (int i = 0; i < 300; ++i) keys += "{Down}";
    EXPECT_EQ(pick(keys + "{Enter}"), "N254.ANS");
}

TEST_F(PickFile, NamesKeepTheirCaseOnDisk)
{
    std::fclose(std::fopen("mixed.ans", "wb"));
    std::fclose(std::fopen("Upper.ANS", "wb"));
    EXPECT_EQ(pick("{Enter}"), "mixed.ans");
    EXPECT_EQ(row_text(3, 37, 46), " mixed    ");
    EXPECT_EQ(row_text(4, 37, 46), " Upper    ");
}

// The commands' "Choose ..." step leaves a blank screen on black with the
// cursor home, in the colour a message after it is written in: the input
// colour when nothing matched, the list's white after a pick or Esc.
TEST_F(PickFile, ChooseFileLeavesABlankScreenOnBlack)
{
    make_files(2);
    struct Case {
        const char* keys;
        const char* spec;
        std::string result;
        uint8_t attr;
    };
    const Case cases[] = {
        {"{Down}{Enter}", "*.ANS", "FILE02.ANS", 0x0F},
        {"{Esc}", "*.ANS", cancel_marker, 0x0F},
        {"", "*.MOD", no_match_marker, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        text_attr = 0x4E;
        goto_xy(10, 10);
        std::string error;
        ASSERT_TRUE(keyscript_load(c.keys, error)) << error;
        EXPECT_EQ(choose_file("Choose A Test :", c.spec), c.result);
        EXPECT_EQ(text_attr, c.attr);
        EXPECT_EQ(where_x(), 1);
        EXPECT_EQ(where_y(), 1);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
            EXPECT_EQ(attr_at(40, row), c.attr) << row;
        }
    }
}

}  // namespace
