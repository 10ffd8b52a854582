// Text screens in a terminal: the rows an 80x24 terminal shows, and the last
// screen printed with every cell in its own colours.

#include "platform/host/terminal/term_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

TEST(TextView, FollowsTheCursorRow)
{
    struct Case {
        int term_rows, cursor, previous, top;
        const char* what;
    };
    const Case cases[] = {
        {25, 24, 0, 0, "the whole screen fits"},
        {30, 24, 3, 0, "a taller terminal"},
        {24, 0, 0, 0, "cursor at the top"},
        {24, 23, 0, 0, "cursor on the last row shown"},
        {24, 24, 0, 1, "cursor on row 25: the view moves down one"},
        {24, 10, 1, 1, "a cursor in view moves nothing"},
        {24, 0, 1, 0, "a cleared screen: back to the top"},
        {20, 24, 0, 5, "a shorter terminal follows to the bottom"},
        {20, 7, 5, 5, "row 7 is in view from 5"},
        {20, 3, 5, 3, "up to the cursor"},
        {24, 24, 9, 1, "a stale view is brought back into range"},
    };
    for (const Case& c : cases) {
        // With the cursor shown, what the rows hold plays no part.
        for (int rows = 0; rows < 16; ++rows) {
            Text_view_facts f{c.cursor, (rows & 1) != 0, (rows & 2) != 0, (rows & 4) != 0, (rows & 8) != 0};
            EXPECT_EQ(text_view_top(c.term_rows, f, c.previous), c.top) << c.what;
        }
    }
}

TEST(TextView, HiddenCursorShowsTheEndThatMatters)
{
    struct Case {
        int term_rows, previous;
        bool first_empty, last_empty, first_changed, last_changed;
        int top;
        const char* what;
    };
    const Case cases[] = {
        {24, 1, false, true, false, false, 0, "the last row empty: rows 1-24 (a picker under its heading)"},
        {24, 1, false, true, false, true, 0, "the last row empty, whatever changed"},
        {24, 0, true, false, false, false, 1, "the first row empty: rows 2-25"},
        {24, 1, true, true, false, false, 0, "both empty: from the top"},
        {24, 0, false, false, false, true, 1, "only the bottom changed: a pause prompt on row 25"},
        {24, 1, false, false, true, false, 0, "only the top changed"},
        {24, 1, false, false, true, true, 1, "both changed: the view stays"},
        {24, 0, false, false, false, false, 0, "nothing changed: the view stays at the top"},
        {20, 0, false, false, false, true, 5, "a shorter terminal shows the bottom"},
        {25, 0, true, false, false, true, 0, "the whole screen fits"},
    };
    for (const Case& c : cases) {
        Text_view_facts f{-1, c.first_empty, c.last_empty, c.first_changed, c.last_changed};
        EXPECT_EQ(text_view_top(c.term_rows, f, c.previous), c.top) << c.what;
    }
}

struct Printed : ::testing::Test {
    void SetUp() override
    {
        machine_create_private();
        set_video_mode(3);
        for (int i = 0; i < 2000; ++i) {
            machine()->text[i * 2] = ' ';
            machine()->text[i * 2 + 1] = 0x07;
        }
    }
    void put(int row, int col, const char* s, uint8_t attr)
    {
        for (int i = 0; s[i]; ++i) {
            machine()->text[(row * 80 + col + i) * 2] = static_cast<uint8_t>(s[i]);
            machine()->text[(row * 80 + col + i) * 2 + 1] = attr;
        }
    }
    // The printed rows, split at line feeds.
    std::vector<std::string> rows()
    {
        std::string out = text_screen_in_colour(*machine());
        std::vector<std::string> r;
        size_t at = 0;
        while (at < out.size()) {
            size_t nl = out.find('\n', at);
            r.push_back(out.substr(at, nl - at));
            at = nl + 1;
        }
        return r;
    }
    // Cells printed on a row: its characters outside escape sequences.
    static std::string visible(const std::string& row)
    {
        std::string v;
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i] == '\x1b') {
                while (i < row.size() && row[i] != 'm') ++i;
                continue;
            }
            v += row[i];
        }
        return v;
    }
};

// Blank rows and blanks at the row's end are printed in their colours too:
// nothing falls back to the terminal's own background.
TEST_F(Printed, EveryCellInItsOwnColours)
{
    put(0, 0, "CREDITS", 0x0B);
    put(2, 70, "end", 0x1E);
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 3u);
    for (const std::string& row : r) {
        EXPECT_EQ(visible(row).size(), 80u);
        EXPECT_EQ(row.rfind("\x1b[0m"), row.size() - 4);  // reset before the line feed
    }
    // Light cyan on black through the DAC, and black given as black, not left out.
    EXPECT_EQ(r[0].find("\x1b[0;38;2;85;255;255;48;2;0;0;0m"), 0u);
    EXPECT_NE(r[1].find("\x1b[0;38;2;170;170;170;48;2;0;0;0m"), std::string::npos);
    EXPECT_NE(r[2].find("\x1b[0;38;2;255;255;85;48;2;0;0;170mend"), std::string::npos);
}

// The palette is the DAC's: a faded screen prints faded.
TEST_F(Printed, ColoursComeFromTheDac)
{
    put(0, 0, "x", 0x0F);
    machine()->dac[machine()->attr_map[15] * 3] = 32;
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("38;2;130;255;255"), std::string::npos);
}

// A coloured blank row at the bottom is something to see; blanks on black
// below the last such row are not printed.
TEST_F(Printed, RowsUpToTheLastThatShows)
{
    EXPECT_TRUE(text_row_empty(*machine(), 5));
    put(5, 0, "   ", 0x40);
    EXPECT_FALSE(text_row_empty(*machine(), 5));
    EXPECT_TRUE(text_row_empty(*machine(), 4));
    EXPECT_EQ(rows().size(), 6u);
    put(5, 0, "   ", 0x07);
    EXPECT_EQ(rows().size(), 0u);
    set_video_mode(0x13);
    EXPECT_EQ(text_screen_in_colour(*machine()), "");
}

// Blinking cells say so; code page 437 comes out as UTF-8.
TEST_F(Printed, BlinkAndCodePage)
{
    put(0, 0, "\xC5\xE1", 0x8C);
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].find("\x1b[0;5;38;2;255;85;85;48;2;0;0;0m\xE2\x94\xBC\xC3\x9F"), 0u);
}

}  // namespace
