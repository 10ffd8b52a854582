// The text console on a private machine: scroll and wrap rules, windows,
// line input fed through the keyboard ring, colours, line insert/delete,
// text modes, the break check and BIOS output in mode 13h.

#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/machine/keys.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "tests/unit/test_support.h"

namespace {

struct Console : Private_machine {
    void SetUp() override
    {
        Private_machine::SetUp();
        console_init();
    }
};

uint8_t attr_at(int x, int y) { return text_memory()[((y - 1) * screen_columns() + x - 1) * 2 + 1]; }

// Fills every cell of the 80x25 screen with the row's letter ('A' for row 1), or `ch`.
void fill_screen(char ch = 0)
{
    for (int i = 0; i < 2000; ++i) {
        text_memory()[i * 2] = ch ? ch : static_cast<char>('A' + i / 80);
        text_memory()[i * 2 + 1] = 0x07;
    }
}

void type(const std::string& keys)
{
    for (char c : keys) ASSERT_TRUE(ring_put(key_entry_for_char(static_cast<uint8_t>(c))));
}

void press(const char* name) { ASSERT_TRUE(ring_put(key_entry_named(name))); }

int exit_code_of(void (*body)())
{
    try {
        body();
    } catch (const Program_exit& e) {
        return e.code;
    }
    return -1;
}

TEST_F(Console, WritingTheBottomRightCellScrollsAtOnce)
{
    goto_xy(1, 1);
    write_text("top");
    goto_xy(1, 25);
    write_text("last");
    text_attr = 0x1E;
    goto_xy(80, 25);
    put_char('Z');
    // Everything moved up one row at once; the new bottom row is blank in text_attr.
    EXPECT_EQ(row_text(24, 1, 4), "last");
    EXPECT_EQ(row_text(24, 80, 80), "Z");
    EXPECT_NE(row_text(1, 1, 3), "top");
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(attr_at(1, 25), 0x1E);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
}

TEST_F(Console, ControlCharacters)
{
    goto_xy(5, 3);
    put_char(10);  // down, same column
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(where_y(), 4);
    put_char(13);
    EXPECT_EQ(where_x(), 1);
    put_char(8);  // not past the first column
    EXPECT_EQ(where_x(), 1);
    write_text("ab");
    put_char(8);
    EXPECT_EQ(where_x(), 2);
    put_char('X');
    EXPECT_EQ(row_text(4, 1, 3), "aX ");
    // A line feed on the last row scrolls too.
    goto_xy(7, 25);
    put_char(10);
    EXPECT_EQ(where_y(), 25);
    EXPECT_EQ(row_text(3, 1, 2), "aX");
}

TEST_F(Console, BellSoundsTheSpeakerAndWritesNothing)
{
    goto_xy(3, 3);
    uint32_t events = machine()->speaker.log_count.load();
    int64_t before = machine_time_us();
    put_char(7);
    EXPECT_GT(machine()->speaker.log_count.load(), events);
    EXPECT_EQ(machine()->speaker.gate & 3, 0);  // off again afterwards
    EXPECT_GT(machine_time_us(), before);
    EXPECT_EQ(where_x(), 3);
    EXPECT_EQ(row_text(3, 3, 3), " ");
}

TEST_F(Console, WindowRulesAndOutOfWindowPositions)
{
    struct Case {
        int x1, y1, x2, y2;
        bool taken;
    };
    const Case cases[] = {
        {10, 5, 20, 8, true},  {1, 1, 80, 25, true},   {5, 5, 5, 5, true},
        {0, 1, 10, 10, false}, {1, 0, 10, 10, false},  {1, 1, 81, 10, false},
        {1, 1, 10, 26, false}, {11, 1, 10, 10, false}, {1, 11, 10, 10, false},
    };
    for (const Case& c : cases) {
        set_window(2, 2, 30, 20);
        goto_xy(3, 4);
        set_window(c.x1, c.y1, c.x2, c.y2);
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        if (c.taken) {
            EXPECT_EQ(window_left(), c.x1);
            EXPECT_EQ(window_bottom(), c.y2);
            EXPECT_EQ(bios_cursor_column(), c.x1 - 1);
            EXPECT_EQ(bios_cursor_row(), c.y1 - 1);
        } else {
            EXPECT_EQ(window_left(), 2);
            EXPECT_EQ(window_right(), 30);
            EXPECT_EQ(where_x(), 3);
            EXPECT_EQ(where_y(), 4);
        }
    }

    set_window(10, 5, 20, 8);
    goto_xy(11, 4);  // the window is 11 wide and 4 high
    EXPECT_EQ(bios_cursor_column(), 19);
    EXPECT_EQ(bios_cursor_row(), 7);
    for (auto [x, y] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}, {-3, 2}}) {
        goto_xy(x, y);
        EXPECT_EQ(where_x(), 11);
        EXPECT_EQ(where_y(), 4);
    }
}

TEST_F(Console, OutputWrapsAndScrollsInsideTheWindowOnly)
{
    fill_screen('.');
    set_window(10, 5, 14, 6);  // 5 x 2
    write_text("abcdefghijkl");
    // "abcde" scrolled away, "fghij" moved up, "kl" on the last row.
    EXPECT_EQ(row_text(5, 9, 15), ".fghij.");
    EXPECT_EQ(row_text(6, 9, 15), ".kl   .");
    EXPECT_EQ(row_text(4, 9, 15), ".......");
    EXPECT_EQ(row_text(7, 9, 15), ".......");
    EXPECT_EQ(where_x(), 3);
    EXPECT_EQ(where_y(), 2);
}

// Rows the hook has seen leave the top, as text, with the width it was told.
std::vector<std::string> rows_seen;
int columns_seen = 0;

void note_row(const uint8_t* cells, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(cells[i * 2]);
    rows_seen.push_back(s);
    columns_seen = count;
}

// The scroll-off hook sees each row as it leaves the top of the screen, in
// either width, before the screen moves; windows that do not span the
// screen from its top row, and line deletes, scroll without it.
TEST_F(Console, ScrollOffHookSeesRowsLeavingTheTop)
{
    rows_seen.clear();
    scroll_off_hook = note_row;
    fill_screen();
    goto_xy(1, 25);
    write_text("\r\n\r\n");
    ASSERT_EQ(rows_seen.size(), 2u);
    EXPECT_EQ(rows_seen[0], std::string(80, 'A'));
    EXPECT_EQ(rows_seen[1], std::string(80, 'B'));
    EXPECT_EQ(columns_seen, 80);
    EXPECT_EQ(row_text(1), std::string(80, 'C'));

    // A window from the top row across the screen counts; others do not.
    set_window(1, 1, 80, 10);
    goto_xy(80, 10);
    put_char('x');
    EXPECT_EQ(rows_seen.size(), 3u);
    for (auto [x1, y1, x2, y2] :
         {std::array{1, 2, 80, 25}, std::array{2, 1, 80, 25}, std::array{1, 1, 79, 25}}) {
        set_window(x1, y1, x2, y2);
        goto_xy(x2 - x1 + 1, y2 - y1 + 1);
        write_text("\r\n");
    }
    set_window(1, 1, 80, 25);
    goto_xy(1, 1);
    delete_line();
    EXPECT_EQ(rows_seen.size(), 3u);

    text_mode(1);
    goto_xy(1, 1);
    write_text("forty");
    goto_xy(40, 25);
    write_text("\r\n");
    ASSERT_EQ(rows_seen.size(), 4u);
    EXPECT_EQ(rows_seen[3], "forty" + std::string(35, ' '));
    EXPECT_EQ(columns_seen, 40);
    scroll_off_hook = nullptr;
}

TEST_F(Console, CursorIsTheBiosCursor)
{
    set_window(11, 6, 40, 20);
    bios_set_cursor(14, 9);  // as a child program left it
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(where_y(), 5);
    put_char('Q');
    EXPECT_EQ(row_text(10, 15, 15), "Q");
    EXPECT_EQ(bios_cursor_column(), 15);
    // A cursor outside the window is taken as the nearest window cell.
    bios_set_cursor(70, 10);
    put_char('R');
    EXPECT_EQ(row_text(11, 40, 40), "R");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 7);
}

TEST_F(Console, ClearScreenAndEndOfLineUseTextAttr)
{
    fill_screen('#');
    set_window(5, 1, 20, 3);
    text_attr = 0x4F;
    goto_xy(4, 1);
    clear_eol();
    EXPECT_EQ(row_text(1, 1, 24), std::string(7, '#') + std::string(13, ' ') + "####");
    EXPECT_EQ(attr_at(8, 1), 0x4F);
    EXPECT_EQ(attr_at(21, 1), 0x07);
    EXPECT_EQ(where_x(), 4);
    goto_xy(6, 3);
    clear_screen();
    EXPECT_EQ(row_text(1, 1, 4), "####");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(Console, InsertAndDeleteLineStayInTheWindow)
{
    fill_screen();
    set_window(10, 3, 20, 6);  // rows C..F, columns 10-20
    text_attr = 0x2A;
    goto_xy(2, 2);  // row D
    insert_line();
    EXPECT_EQ(row_text(3, 9, 21), "CCCCCCCCCCCCC");
    EXPECT_EQ(row_text(4, 9, 21), "D           D");
    EXPECT_EQ(row_text(5, 9, 21), "EDDDDDDDDDDDE");
    EXPECT_EQ(row_text(6, 9, 21), "FEEEEEEEEEEEF");  // F's row was lost
    EXPECT_EQ(row_text(7, 9, 21), "GGGGGGGGGGGGG");
    EXPECT_EQ(attr_at(10, 4), 0x2A);
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(where_y(), 2);

    goto_xy(1, 1);  // row C
    delete_line();
    EXPECT_EQ(row_text(3, 9, 21), "C           C");
    EXPECT_EQ(row_text(4, 9, 21), "DDDDDDDDDDDDD");
    EXPECT_EQ(row_text(5, 9, 21), "EEEEEEEEEEEEE");
    EXPECT_EQ(row_text(6, 9, 21), "F           F");
    EXPECT_EQ(row_text(2, 9, 21), "BBBBBBBBBBBBB");
}

TEST_F(Console, Colours)
{
    struct Case {
        uint8_t before;
        int fg;  // -1: not set
        int bg;  // -1: not set
        uint8_t after;
    };
    const Case cases[] = {
        {0x07, 14, -1, 0x0E}, {0x9F, 3, -1, 0x13},       {0x17, 16 + 4, -1, 0x94},
        {0x17, 31, -1, 0x9F}, {0x07, 128 + 2, -1, 0x82}, {0x8E, -1, 1, 0x9E},
        {0x0E, -1, 9, 0x1E},  {0x4E, -1, 0, 0x0E},       {0x8E, -1, 15, 0xFE},
    };
    for (const Case& c : cases) {
        text_attr = c.before;
        if (c.fg >= 0) text_color(c.fg);
        if (c.bg >= 0) text_background(c.bg);
        EXPECT_EQ(text_attr, c.after) << "before " << int(c.before) << " fg " << c.fg << " bg " << c.bg;
    }
}

TEST_F(Console, StartAttributeIsTheCellUnderTheCursorWithoutBlink)
{
    bios_set_cursor(4, 2);
    text_memory()[(2 * 80 + 4) * 2 + 1] = 0x9E;
    console_init();
    EXPECT_EQ(start_attr, 0x1E);
    EXPECT_EQ(text_attr, 0x1E);
    EXPECT_EQ(start_mode, 3);
    text_attr = 0x4F;
    text_mode(3);
    EXPECT_EQ(text_attr, 0x1E);
    EXPECT_EQ(attr_at(40, 12), 0x1E);  // cleared in start_attr
}

TEST_F(Console, TextModes)
{
    struct Case {
        int asked;
        uint8_t mode;
        int columns;
    };
    for (const Case& c : {Case{0, 0, 40}, Case{1, 1, 40}, Case{2, 2, 80}, Case{3, 3, 80}, Case{7, 7, 80},
                          Case{0x13, 3, 80}, Case{-5, 3, 80}}) {
        set_window(3, 3, 10, 10);
        goto_xy(2, 2);
        text_attr = 0x5A;
        direct_video = false;
        text_mode(c.asked);
        EXPECT_EQ(video_mode(), c.mode) << c.asked;
        EXPECT_EQ(screen_columns(), c.columns);
        EXPECT_EQ(window_left(), 1);
        EXPECT_EQ(window_right(), c.columns);
        EXPECT_EQ(window_bottom(), 25);
        EXPECT_EQ(where_x(), 1);
        EXPECT_EQ(where_y(), 1);
        EXPECT_EQ(text_attr, start_attr);
        EXPECT_TRUE(direct_video);
    }
    text_mode(1);
    goto_xy(40, 1);
    put_char('W');  // the last column of a 40-column row wraps
    EXPECT_EQ(text_memory()[39 * 2], 'W');
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 2);
}

TEST_F(Console, StartUpSetsColourTextUnlessATextModeIsUp)
{
    set_video_mode(0x13);
    console_init();
    EXPECT_EQ(start_mode, 0x13);
    EXPECT_EQ(video_mode(), 3);
    set_video_mode(7);
    console_init();
    EXPECT_EQ(video_mode(), 7);
    set_video_mode(1);
    console_init();
    EXPECT_EQ(video_mode(), 1);
    EXPECT_EQ(screen_columns(), 40);
}

TEST_F(Console, AttachKeepsGraphicsAndWritesThroughTheBios)
{
    set_video_mode(0x13);
    console_attach();
    EXPECT_EQ(video_mode(), 0x13);
    EXPECT_FALSE(direct_video);
    EXPECT_EQ(screen_columns(), 80);
    text_attr = 0x0C;
    goto_xy(2, 2);
    put_char(0xDB);  // full block: an 8x8 square of colour 12 at pixel 8,8
    EXPECT_EQ(frame_buffer()[8 * 320 + 8], 0x0C);
    EXPECT_EQ(frame_buffer()[15 * 320 + 15], 0x0C);
    EXPECT_EQ(frame_buffer()[7 * 320 + 8], 0x00);
    EXPECT_EQ(text_memory()[(1 * 80 + 1) * 2], ' ');
    EXPECT_EQ(where_x(), 3);
}

TEST_F(Console, ReadLineEditing)
{
    goto_xy(5, 10);
    type("helx");
    press("Backspace");
    type("lo");
    press("Left");  // an extended key: ignored, scan code included
    press("F1");
    ring_put(key_entry_ctrl('A'));
    press("Enter");
    EXPECT_EQ(read_line(), "hello");
    EXPECT_EQ(row_text(10, 5, 10), "hello ");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 11);

    type("wrong");
    press("Esc");
    type("ok");
    ring_put(0x007F);  // DEL typed with Alt+127 is not text
    ring_put(0x00E1);  // Alt+225: a code page 437 character
    press("Enter");
    EXPECT_EQ(read_line(), "ok\xE1");
    EXPECT_EQ(row_text(11, 1, 6), "ok\xE1   ");
}

TEST_F(Console, ReadLineTakesAtMost126Characters)
{
    std::string error;
    ASSERT_TRUE(keyscript_load(std::string(130, 'x') + "{Backspace}z{Enter}", error)) << error;
    std::string got = read_line();
    EXPECT_EQ(got, std::string(125, 'x') + "z");
    EXPECT_EQ(row_text(2, 45, 47), "xz ");  // the echo wrapped once
}

TEST_F(Console, BackspaceAndEscReachBackAcrossAWrap)
{
    set_window(1, 1, 10, 5);
    goto_xy(8, 1);
    std::string error;
    ASSERT_TRUE(keyscript_load("abcdef{Backspace}{Backspace}{Backspace}{Backspace}Q{Enter}", error)) << error;
    EXPECT_EQ(read_line(), "abQ");
    EXPECT_EQ(row_text(1, 8, 10), "abQ");
    EXPECT_EQ(row_text(2, 1, 3), "   ");
    ASSERT_TRUE(keyscript_load("0123456789abc{Esc}{Enter}", error)) << error;
    goto_xy(5, 3);
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(row_text(3, 1, 10), std::string(10, ' '));
    EXPECT_EQ(row_text(4, 1, 10), std::string(10, ' '));
}

TEST_F(Console, BreakCheckEndsAtOutputAndAtLineInput)
{
    // Ctrl-Break waiting in the ring ends the program at the next output.
    ring_put(key_ctrl_break);
    EXPECT_EQ(exit_code_of([] { put_char('a'); }), break_exit_code);
    EXPECT_TRUE(ring_empty());
    // Ctrl+C ends line input, but is only a key to output.
    ring_put(key_ctrl_c);
    put_char('b');
    EXPECT_FALSE(ring_empty());
    EXPECT_EQ(exit_code_of([] { read_line(); }), break_exit_code);

    break_check = false;
    ring_put(key_ctrl_break);
    put_char('c');
    EXPECT_FALSE(ring_empty());
    type("ab");
    ring_put(key_ctrl_c);
    press("Enter");
    EXPECT_EQ(read_line(), "ab");  // both are ignored as control keys
}

}  // namespace
