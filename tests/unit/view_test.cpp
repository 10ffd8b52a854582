// ANSI file viewing and the prompts: the number parsing as a table, the
// view, pause prompt and prompts on a private machine in a scratch folder.
#include "viewer/view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "tests/unit/test_support.h"
#include "viewer/ansi/ansi.h"
#include "viewer/state.h"
#include "viewer/vga/vga.h"

namespace {

TEST(WholeNumber, SignedDecimalKeepingTheLow16Bits)
{
    struct Case {
        const char* word;
        bool ok;
        int16_t value;
    };
    const Case cases[] = {
        {"1", true, 1},     {"4", true, 4},         {"+3", true, 3},         {"-1", true, -1},
        {"007", true, 7},   {"32767", true, 32767}, {"32768", true, -32768}, {"65536", true, 0},
        {"65539", true, 3}, {"", false, 0},         {"-", false, 0},         {"+", false, 0},
        {"3x", false, 0},   {"x3", false, 0},       {"1.5", false, 0},       {"--1", false, 0},
        {"fast", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::optional<int16_t> v = parse_whole_number(c.word);
        ASSERT_EQ(v.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*v, c.value);
        }
    }
    // 10^20 mod 65536: 10^20 = 2^20 * 5^20, so the low 16 bits are 0.
    EXPECT_EQ(parse_whole_number("100000000000000000000"), int16_t{0});
    // 99999999999999999999 = 10^20 - 1: low 16 bits all ones.
    EXPECT_EQ(parse_whole_number("99999999999999999999"), int16_t{-1});
}

TEST(WholeNumber, FirstWordSkipsBlanksAndControlCharacters)
{
    EXPECT_EQ(first_word("3"), "3");
    EXPECT_EQ(first_word("   3   4"), "3");
    EXPECT_EQ(first_word("\t\x01 12\tabc"), "12");
    EXPECT_EQ(first_word("slow please"), "slow");
    EXPECT_EQ(first_word("    "), "");
    EXPECT_EQ(first_word(""), "");
}

class ViewTest : public Scratch_machine {
protected:
    void SetUp() override
    {
        Scratch_machine::SetUp();
        console_init();
        ansi_init();
        vga_init();
        view_speed = 2;
        text_attr = 0x0F;
    }
    static void keys(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(keyscript_load(script, error)) << error;
    }
    static uint8_t attr_at(int col, int row) { return text_memory()[((row - 1) * 80 + col - 1) * 2 + 1]; }
};

TEST_F(ViewTest, StopsAtTheFirstEndOfTextByte)
{
    make_file("PART.ANS", "\x1b[1;31mRed\x1b[0m seen\r\nsecond line, long\x1a"
                          "hidden text");
    keys("{Enter}");
    view_ansi_file("part.ans");
    EXPECT_EQ(row_text(1, 1, 8), "Red seen");
    EXPECT_EQ(attr_at(1, 1), 0x0C);
    EXPECT_EQ(row_text(2, 12, 17), ", long");
    // No line end after the text: the pause frames overwrite the start of
    // the row the cursor ended on.
    EXPECT_EQ(row_text(2, 1, 11), "<->PAUSE<->");
    std::string screen;
    for (int r = 1; r <= 25; ++r) screen += row_text(r);
    EXPECT_EQ(screen.find("hidden"), std::string::npos);
}

TEST_F(ViewTest, EmptyFileShowsOnlyThePauseOnRowOne)
{
    for (const char* bytes : {"", "\x1a"
                                  "text after the end mark"}) {
        make_file("EMPTY.ANS", bytes);
        text_attr = 0x0F;
        put_char('x');
        keys("{Enter}");
        view_ansi_file("EMPTY.ANS");
        EXPECT_EQ(row_text(1, 1, 40), "<->PAUSE<->" + std::string(29, ' '));
        EXPECT_EQ(attr_at(1, 1), 0x0B);
        EXPECT_EQ(row_text(2), std::string(80, ' '));
    }
}

TEST_F(ViewTest, FileThatCannotBeOpenedIsReportedAndTheViewerGoesOn)
{
    keys("{Enter}");
    view_ansi_file("GONE.ANS");
    EXPECT_EQ(row_text(1, 1, 25), "Cannot Open File GONE.ANS");
    EXPECT_EQ(row_text(2, 1, 11), "<->PAUSE<->");
    EXPECT_TRUE(ring_empty());
}

TEST_F(ViewTest, PauseTakesOnlyTheFirstCharacterOfAnExtendedKey)
{
    keys("{Down}");
    pause_prompt();
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 0x50);
    EXPECT_EQ(machine()->bios[bda_cursor_start], 7);
}

TEST_F(ViewTest, PauseNoticesAKeyAfterTheFifthFrame)
{
    // A key waiting from the start is still taken only after a whole cycle.
    keys("x");
    const int64_t start = machine_time_us();
    pause_prompt();
    EXPECT_EQ(machine_time_us() - start, 250000);
    EXPECT_TRUE(ring_empty());
}

TEST_F(ViewTest, SpeedPromptSkipsEmptyLinesAndKeepsTheLow16Bits)
{
    keys("{Enter}   {Enter}  3 junk{Enter}");
    ask_view_speed();
    EXPECT_EQ(view_speed, 3);
    EXPECT_EQ(row_text(1, 1, 60), "What Speed Would You Like To View At [1(Slow)-4(Fast)] : [ ]");
    EXPECT_EQ(attr_at(1, 1), 0x05);
    EXPECT_EQ(row_text(1, 59, 59), " ");
    EXPECT_EQ(row_text(3, 1, 9), "  3 junk ");
    clear_screen();
    keys("65537{Enter}");
    ask_view_speed();
    EXPECT_EQ(view_speed, 1);
}

TEST_F(ViewTest, SpeedReplyThatIsNoNumberKeepsTheSpeed)
{
    view_speed = 3;
    keys("fast{Enter}");
    ask_view_speed();
    EXPECT_EQ(view_speed, 3);
    keys("2x{Enter}");
    ask_view_speed();
    EXPECT_EQ(view_speed, 3);
}

TEST_F(ViewTest, FileSpecIsTheLineAsTyped)
{
    keys("*.TXT <x>{Enter}");
    ask_file_spec();
    EXPECT_EQ(file_spec, "*.TXT <x>");
    EXPECT_EQ(row_text(1, 1, 32), std::string(32, ' '));  // cleared afterwards
    keys("{Enter}");
    ask_file_spec();
    EXPECT_EQ(file_spec, "");
}

// The machine ends (a time limit) while a file is shown: the view unwinds
// from its wait with the file closed.
TEST_F(ViewTest, ViewEndedByTheMachineClosesItsFile)
{
    auto open_descriptors = [] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)e;
            ++n;
        }
        return n;
    };
    make_file("LONG.ANS", std::string(5000, 'x'));
    machine()->timeout_us = machine_time_us() + 200000;
    view_speed = 1;  // a wait before every character
    const int before = open_descriptors();
    int code = -1;
    try {
        view_ansi_file("LONG.ANS");
    } catch (const Program_exit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 124);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ViewTest, PacingGoesFromSlowToInstantInThePromptsOrder)
{
    // Machine time of 1600 characters at each speed (a multiple of every
    // table step, so where the count starts does not matter).
    struct Case {
        int16_t speed;
        int64_t ms;
    };
    const Case cases[] = {
        {1, 1600}, {2, 400},   {3, 100}, {4, 0},
        {0, 1600}, {-7, 1600}, {5, 0},   {32767, 0},  // outside the prompt's range: the nearest end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const int64_t start = machine_time_us();
        for (int i = 0; i < 1600; ++i) pace_character(c.speed);
        EXPECT_EQ((machine_time_us() - start) / 1000, c.ms);
    }
}

}  // namespace
