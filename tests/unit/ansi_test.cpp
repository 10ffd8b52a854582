// The ANSI terminal on a private machine: bytes in, then the cells, the
// attribute, the cursor and the keyboard ring out.
#include "viewer/ansi/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

class Ansi : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        console_init();
        ansi_init();
        ansi_reset();  // the interpreter's state outlives a machine: each test starts afresh
    }
};

void feed(std::string_view bytes)
{
    for (char c : bytes) ansi_put_char(static_cast<uint8_t>(c));
}

// Cells by absolute 1-based column and row.
uint8_t ch_at(int x, int y) { return text_memory()[((y - 1) * text_columns() + (x - 1)) * 2]; }
uint8_t attr_at(int x, int y) { return text_memory()[((y - 1) * text_columns() + (x - 1)) * 2 + 1]; }

// Every cell of the 80x25 screen gets a character that tells its row, attribute 07h.
void fill_screen()
{
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            text_memory()[((y - 1) * 80 + (x - 1)) * 2] = static_cast<uint8_t>('A' + y - 1);
            text_memory()[((y - 1) * 80 + (x - 1)) * 2 + 1] = 0x07;
        }
}

uint16_t bios_word(int offset)
{
    const uint8_t* b = machine()->bios;
    return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

void set_bios_word(int offset, uint16_t v)
{
    machine()->bios[offset] = static_cast<uint8_t>(v);
    machine()->bios[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// The entries waiting in the ring, head first, read without taking them.
std::vector<uint16_t> ring_entries()
{
    std::vector<uint16_t> out;
    uint16_t at = bios_word(bda_kbd_head);
    const uint16_t tail = bios_word(bda_kbd_tail);
    const uint16_t start = bios_word(bda_kbd_start), end = bios_word(bda_kbd_end);
    while (at != tail && out.size() < 64) {
        out.push_back(bios_word(at));
        at = static_cast<uint16_t>(at + 2 == end ? start : at + 2);
    }
    return out;
}

std::vector<uint16_t> entries_of(std::string_view text)
{
    std::vector<uint16_t> out;
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// Everything a byte can change: the cells, the cursor, the attribute, the
// mode and the keys waiting in the ring.
struct Snapshot {
    std::vector<uint8_t> cells;
    int x, y;
    uint8_t attr;
    uint8_t mode;
    std::vector<uint16_t> ring;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot()
{
    const uint8_t* t = text_memory();
    return {std::vector<uint8_t>(t, t + 80 * 25 * 2),
            where_x(),
            where_y(),
            text_attr,
            video_mode(),
            ring_entries()};
}

// The cursor after "!" written at it: the next byte after a sequence is
// plain text again.
void expect_plain_text_next(const std::string& what)
{
    const int x = where_x(), y = where_y();
    const int row = window_top() + y - 1, column = window_left() + x - 1;
    feed("!");
    EXPECT_EQ(ch_at(column, row), '!') << what;
}

}  // namespace

// --- Set graphic rendition ------------------------------------------------------

struct Sgr_case {
    uint8_t before;
    const char* bytes;
    uint8_t after;
    bool reversed;
};

TEST_F(Ansi, RenditionTable)
{
    const Sgr_case cases[] = {
        {0x4F, "\x1b[m", 0x07, false},
        {0x4F, "\x1b[7m\x1b[m", 0x07, false},  // no parameters is a reset, reverse off too
        {0x07, "\x1b[1;m", 0x07, false},       // trailing ";" adds a reset
        {0x07, "\x1b[1;31;44m", 0x1C, false},
        {0x07, "\x1b[7m", 0x70, true},
        {0x07, "\x1b[7m\x1b[31m", 0x40, true},
        {0x07, "\x1b[7m\x1b[31m\x1b[27m", 0x04, false},
        {0x07, "\x1b[7m\x1b[1m", 0xF0, true},  // intensity shows as blink while reversed
        {0x07, "\x1b[7;7m", 0x70, true},       // reversing twice is still reversed once
        {0x07, "\x1b[27m", 0x07, false},
        {0x07, "\x1b[24m", 0x04, false},
        {0x0F, "\x1b[24m", 0x0C, false},
        {0x0F, "\x1b[4m", 0x09, false},  // blue, intensity kept
        {0x0F, "\x1b[2m", 0x07, false},
        {0x0F, "\x1b[22m", 0x07, false},
        {0x07, "\x1b[5m", 0x87, false},
        {0x87, "\x1b[25m", 0x07, false},
        {0x8F, "\x1b[41m", 0xCF, false},  // background only
        {0xF8, "\x1b[32m", 0xFA, false},  // foreground bits 0-2 only
        {0x07, "\x1b[1;2;3;4;5;6;7;8;9;10;11;31m", 0x48, true},
        {0x07, "\x1b[0;0;0;0;0;0;0;0;0;41;1m", 0x0F, false},      // the 41 is overwritten
        {0x07, "\x1b[0;0;0;0;0;0;0;0;1;0;0;0;32m", 0x0A, false},  // the ninth stays
        {0x1F, "\x1b[65536m", 0x07, false},                       // wraps to 0
        {0x07, "\x1b[65567m", 0x04, false},                       // wraps to 31
        {0x5A, "\x1b[3;6;8;38;48;99m", 0x5A, false},              // not renditions
        {0x07, "\x1b[=1m", 0x0F, false},                          // the marker is not recorded
        {0x07, "\x1b[1m\x1b[0m", 0x07, false},
    };
    for (const Sgr_case& c : cases) {
        feed("\x1b[0m");
        text_attr = c.before;
        feed(c.bytes);
        EXPECT_EQ(text_attr, c.after) << "bytes " << c.bytes + 1;
        EXPECT_EQ(ansi_reverse_video(), c.reversed) << "bytes " << c.bytes + 1;
    }
}

TEST_F(Ansi, AnsiColoursMapToPcColours)
{
    const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int k = 0; k < 8; k++) {
        text_attr = 0x88;
        feed("\x1b[3" + std::to_string(k) + "m");
        EXPECT_EQ(text_attr, 0x88 | pc[k]) << "foreground " << k;
        text_attr = 0x8F;
        feed("\x1b[4" + std::to_string(k) + "m");
        EXPECT_EQ(text_attr, 0x8F | (pc[k] << 4)) << "background " << k;
    }
}

TEST_F(Ansi, CharactersAreWrittenInTheCurrentAttribute)
{
    feed("\x1b[1;33;44mA\x1b[0mB\xDB");
    EXPECT_EQ(ch_at(1, 1), 'A');
    EXPECT_EQ(attr_at(1, 1), 0x1E);
    EXPECT_EQ(ch_at(2, 1), 'B');
    EXPECT_EQ(attr_at(2, 1), 0x07);
    EXPECT_EQ(ch_at(3, 1), 0xDB);
    EXPECT_EQ(where_x(), 4);
}

// --- Cursor movement ------------------------------------------------------------------

struct Move_case {
    int x, y;  // start, window-relative
    const char* bytes;
    int to_x, to_y;
};

void run_moves(const Move_case* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Move_case& c = cases[i];
        goto_xy(c.x, c.y);
        ASSERT_EQ(where_x(), c.x);
        ASSERT_EQ(where_y(), c.y);
        feed(c.bytes);
        EXPECT_EQ(where_x(), c.to_x) << "bytes " << c.bytes + 1 << " from " << c.x << "," << c.y;
        EXPECT_EQ(where_y(), c.to_y) << "bytes " << c.bytes + 1 << " from " << c.x << "," << c.y;
    }
}

TEST_F(Ansi, CursorMovesStopAtTheScreenEdges)
{
    // clang-format off
    const Move_case cases[] = {
        {10, 1, "\x1b[A", 10, 1},
        {10, 1, "\x1b[5A", 10, 1},
        {10, 5, "\x1b[30A", 10, 1},
        {10, 5, "\x1b[4A", 10, 1},
        {10, 5, "\x1b[3A", 10, 2},
        {10, 5, "\x1b[0A", 10, 4},
        {10, 3, "\x1b[B", 10, 4},
        {10, 3, "\x1b[99B", 10, 25},
        {10, 25, "\x1b[B", 10, 25},
        {10, 3, "\x1b[C", 11, 3},
        {10, 3, "\x1b[100C", 80, 3},
        {10, 3, "\x1b[65535C", 80, 3},
        {10, 3, "\x1b[99999C", 80, 3},        // wraps to 34463, still past the edge
        {10, 3, "\x1b[D", 9, 3},
        {10, 3, "\x1b[9D", 1, 3},
        {10, 3, "\x1b[255D", 1, 3},
        {10, 3, "\x1b[65536D", 9, 3},         // wraps to 0, read as 1
        {30, 9, "\x1b[H", 1, 1},
        {30, 9, "\x1b[;5H", 5, 1},
        {30, 9, "\x1b[50;100H", 80, 25},
        {30, 9, "\x1b[0;0H", 1, 1},
        {30, 9, "\x1b[12;40f", 40, 12},
        {30, 9, "\x1b[7H", 1, 7},
    };
    // clang-format on
    run_moves(cases, std::size(cases));
}

TEST_F(Ansi, CursorMovesStopAtTheWindowEdges)
{
    set_window(11, 6, 50, 15);  // 40 x 10
    // clang-format off
    const Move_case cases[] = {
        {5, 5, "\x1b[99B", 5, 10},
        {5, 5, "\x1b[100C", 40, 5},
        {5, 5, "\x1b[65535A", 5, 1},
        {5, 5, "\x1b[9D", 1, 5},
        {5, 5, "\x1b[50;100H", 40, 10},
        {5, 5, "\x1b[3;4H", 4, 3},
    };
    // clang-format on
    run_moves(cases, std::size(cases));
    // Window-relative: row 3 column 4 of the window is absolute 14,8.
    feed("*");
    EXPECT_EQ(ch_at(14, 8), '*');
}

TEST_F(Ansi, SaveAndRestoreTheCursor)
{
    goto_xy(33, 7);
    feed("\x1b[s\x1b[20;2Hxyz\x1b[5A\x1b[u");
    EXPECT_EQ(where_x(), 33);
    EXPECT_EQ(where_y(), 7);
}

TEST_F(Ansi, RestoreBeforeAnySaveLeavesTheCursor)
{
    goto_xy(12, 9);
    feed("\x1b[u");
    EXPECT_EQ(where_x(), 12);
    EXPECT_EQ(where_y(), 9);
}

// --- Erasing ------------------------------------------------------------------------------

struct Rect {
    int x1, y1, x2, y2;  // absolute, inclusive
};

struct Erase_case {
    int x, y;  // cursor, window-relative
    const char* bytes;
    std::vector<Rect> blanked;
    int to_x, to_y;
};

// Blanked cells must be spaces in 1Eh, all others keep their row letter in 07h.
void check_erase(const Erase_case& c)
{
    fill_screen();
    text_attr = 0x1E;
    goto_xy(c.x, c.y);
    feed(c.bytes);
    int wrong = 0;
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            bool blank = false;
            for (const Rect& r : c.blanked)
                if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) blank = true;
            const uint8_t want_ch = blank ? ' ' : static_cast<uint8_t>('A' + y - 1);
            const uint8_t want_attr = blank ? 0x1E : 0x07;
            if (ch_at(x, y) != want_ch || attr_at(x, y) != want_attr) {
                if (wrong++ < 3)
                    ADD_FAILURE() << "bytes " << c.bytes + 1 << " from " << c.x << "," << c.y << ": cell "
                                  << x << "," << y << " is '" << ch_at(x, y) << "' " << int(attr_at(x, y));
            }
        }
    EXPECT_EQ(where_x(), c.to_x) << "bytes " << c.bytes + 1;
    EXPECT_EQ(where_y(), c.to_y) << "bytes " << c.bytes + 1;
}

TEST_F(Ansi, EraseOnTheWholeScreen)
{
    const Erase_case cases[] = {
        {5, 3, "\x1b[2J", {{1, 1, 80, 25}}, 1, 1},
        {5, 3, "\x1b[3J", {}, 5, 3},
        {5, 3, "\x1b[9J", {}, 5, 3},
        {5, 3, "\x1b[J", {{5, 3, 80, 3}, {1, 4, 80, 25}}, 5, 3},
        {5, 3, "\x1b[0J", {{5, 3, 80, 3}, {1, 4, 80, 25}}, 5, 3},
        {5, 25, "\x1b[0J", {{5, 25, 80, 25}}, 5, 25},
        {5, 3, "\x1b[1J", {{1, 3, 5, 3}, {1, 1, 80, 2}}, 5, 3},
        {5, 1, "\x1b[1J", {{1, 1, 5, 1}}, 5, 1},
        {5, 3, "\x1b[K", {{5, 3, 80, 3}}, 5, 3},
        {5, 3, "\x1b[1K", {{1, 3, 4, 3}}, 5, 3},
        {1, 3, "\x1b[1K", {}, 1, 3},
        {5, 3, "\x1b[2K", {{1, 3, 80, 3}}, 5, 3},
        {5, 3, "\x1b[3K", {}, 5, 3},
        {80, 25, "\x1b[1K", {{1, 25, 79, 25}}, 80, 25},
    };
    for (const Erase_case& c : cases) check_erase(c);
}

TEST_F(Ansi, EraseStaysInsideTheWindow)
{
    set_window(11, 6, 50, 15);
    const Erase_case cases[] = {
        {5, 3, "\x1b[2J", {{11, 6, 50, 15}}, 1, 1},
        {5, 3, "\x1b[0J", {{15, 8, 50, 8}, {11, 9, 50, 15}}, 5, 3},
        {5, 3, "\x1b[1J", {{11, 8, 15, 8}, {11, 6, 50, 7}}, 5, 3},
        {5, 3, "\x1b[K", {{15, 8, 50, 8}}, 5, 3},
        {5, 3, "\x1b[1K", {{11, 8, 14, 8}}, 5, 3},
        {5, 3, "\x1b[2K", {{11, 8, 50, 8}}, 5, 3},
        {5, 10, "\x1b[J", {{15, 15, 50, 15}}, 5, 10},
    };
    for (const Erase_case& c : cases) check_erase(c);
    EXPECT_EQ(window_left(), 11);
    EXPECT_EQ(window_bottom(), 15);
}

TEST_F(Ansi, InsertAndDeleteLines)
{
    // Row letters after the command, row by row, for the cursor on row 5.
    struct Line_case {
        const char* bytes;
        std::string rows;
    };
    const Line_case cases[] = {
        {"\x1b[L", "ABCDEFGHIJKLMNOPQRSTUVWXY"},  {"\x1b[0L", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"\x1b[3L", "ABCD   EFGHIJKLMNOPQRSTUV"}, {"\x1b[65535L", "ABCD                     "},
        {"\x1b[1M", "ABCDFGHIJKLMNOPQRSTUVWXY "}, {"\x1b[2M", "ABCDGHIJKLMNOPQRSTUVWXY  "},
        {"\x1b[0M", "ABCDEFGHIJKLMNOPQRSTUVWXY"}, {"\x1b[65535M", "ABCD                     "},
    };
    for (const Line_case& c : cases) {
        fill_screen();
        goto_xy(7, 5);
        feed(c.bytes);
        std::string rows;
        for (int y = 1; y <= 25; y++) rows += static_cast<char>(ch_at(40, y));
        EXPECT_EQ(rows, c.rows) << "bytes " << c.bytes + 1;
        EXPECT_EQ(where_x(), 7);
        EXPECT_EQ(where_y(), 5);
    }
}

// --- Modes ----------------------------------------------------------------------------------

TEST_F(Ansi, TextModeSwitches)
{
    struct Mode_case {
        const char* bytes;
        int columns;
        uint8_t mode;
    };
    const Mode_case cases[] = {
        {"\x1b[=3l", 80, 3}, {"\x1b[=3h", 80, 3}, {"\x1b[=1h", 40, 1},
        {"\x1b[0l", 40, 0},  {"\x1b[?2h", 80, 2}, {"\x1b[3h", 80, 3},
    };
    for (const Mode_case& c : cases) {
        fill_screen();
        goto_xy(9, 9);
        text_attr = 0x4E;
        feed(c.bytes);
        EXPECT_EQ(video_mode(), c.mode) << "bytes " << c.bytes + 1;
        EXPECT_EQ(screen_columns(), c.columns) << "bytes " << c.bytes + 1;
        EXPECT_EQ(ch_at(1, 1), ' ') << "bytes " << c.bytes + 1;
        EXPECT_EQ(where_x(), 1);
        EXPECT_EQ(where_y(), 1);
        EXPECT_EQ(text_attr, start_attr) << "bytes " << c.bytes + 1;
    }
}

TEST_F(Ansi, LineWrapAndOtherModesChangeNothingOnScreen)
{
    const char* seqs[] = {"\x1b[=7l", "\x1b[?7h", "\x1b[7l", "\x1b[4h", "\x1b[25l", "\x1b[?1049h"};
    for (size_t i = 0; i < std::size(seqs); i++) {
        fill_screen();
        goto_xy(9, 9);
        text_attr = 0x4E;
        feed(seqs[i]);
        EXPECT_EQ(video_mode(), 3);
        EXPECT_EQ(ch_at(1, 1), 'A');
        EXPECT_EQ(where_x(), 9);
        EXPECT_EQ(text_attr, 0x4E);
    }
    // Not honoured: characters wrap at the right edge all the same.
    goto_xy(80, 2);
    feed("xy");
    EXPECT_EQ(ch_at(80, 2), 'x');
    EXPECT_EQ(ch_at(1, 3), 'y');
}

TEST_F(Ansi, ModeSwitchKeepsReverseVideo)
{
    feed("\x1b[7m\x1b[=3h");
    EXPECT_TRUE(ansi_reverse_video());
    EXPECT_EQ(text_attr, start_attr);
    feed("\x1b[27m");
    EXPECT_FALSE(ansi_reverse_video());
    EXPECT_EQ(text_attr, static_cast<uint8_t>((start_attr << 4) | (start_attr >> 4)));
}

// --- Music strings and key definitions ------------------------------------------------------

// Music strings and key definitions are read to their end and dropped: the
// screen, the cursor, the attribute and the ring are as before, and the
// bytes after them are text.
TEST_F(Ansi, MusicStringsAndKeyDefinitionsShowNothing)
{
    const std::string cases[] = {
        "\x1b[MT120 O3 L8 CDEFG\r\n123;\"x\"\x07\x08\x09m\x03",  // controls and finals inside
        "\x1b[M" + std::string(300, 'c') + "\x03",               // a long one ends at its 03h too
        "\x1b[M\x03",
        "\x1b[0;\"dir\";13p",
        "\x1b[\"a\";'b'p",  // several strings
        "\x1b['a\"b;c'p",   // the other quote is plain text inside
        "\x1b[65;66p",
        "\x1b[\"x\"\"y\"p",
    };
    for (const std::string& bytes : cases) {
        fill_screen();
        text_attr = 0x1E;
        goto_xy(30, 9);
        const Snapshot before = snapshot();
        feed(bytes);
        EXPECT_TRUE(snapshot() == before) << "bytes " << bytes.substr(1, 30);
        expect_plain_text_next("after " + bytes.substr(1, 30));
    }
}

TEST_F(Ansi, MusicStringGoesOnAcrossCallsUntilByteThree)
{
    feed("\x1b[MABC");
    feed("DEF\r\n");
    EXPECT_EQ(ch_at(1, 1), ' ');
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    feed("GH\x03"
         "after");
    EXPECT_EQ(ch_at(1, 1), 'a');
    EXPECT_EQ(ch_at(5, 1), 'r');
    EXPECT_EQ(where_x(), 6);
}

TEST_F(Ansi, MusicAfterParametersIsDeleteLine)
{
    fill_screen();
    goto_xy(1, 2);
    feed("\x1b[1M");
    EXPECT_EQ(ch_at(1, 2), 'C');
    expect_plain_text_next("after ESC [ 1 M");
}

TEST_F(Ansi, EscAbandonsQuotedAndMusicStrings)
{
    feed("\x1b[\"abc\x1b[31mX");
    feed("\x1b[Mdef\x1b[1mY");
    feed("\x1b[M\x1b[pZ");
    EXPECT_EQ(ch_at(1, 1), 'X');
    EXPECT_EQ(attr_at(1, 1), 0x04);
    EXPECT_EQ(ch_at(2, 1), 'Y');
    EXPECT_EQ(attr_at(2, 1), 0x0C);
    EXPECT_EQ(ch_at(3, 1), 'Z');
}

// --- Cursor-position report and the keyboard ring --------------------------------------------

TEST_F(Ansi, CursorReportIsTypedIntoTheRing)
{
    goto_xy(12, 4);
    feed("\x1b[6n");
    EXPECT_EQ(ring_entries(), entries_of("\x1b[4;12R"));
    EXPECT_EQ(ch_at(1, 1), ' ');
    // read back in order, as typed keys
    std::string typed;
    for (int i = 0; i < 7; i++) typed += static_cast<char>(read_key());
    EXPECT_EQ(typed, "\x1b[4;12R");
}

TEST_F(Ansi, CursorReportAtTheCornerAndInAWindow)
{
    feed("\x1b[6n");
    EXPECT_EQ(ring_entries(), entries_of("\x1b[1;1R"));
    uint16_t e;
    while (ring_get(e)) {}
    set_window(21, 11, 60, 20);
    goto_xy(40, 10);
    feed("\x1b[6n");
    EXPECT_EQ(ring_entries(), entries_of("\x1b[10;40R"));
    while (ring_get(e)) {}
    set_window(1, 1, 80, 25);
    goto_xy(80, 25);
    feed("\x1b[6n");
    EXPECT_EQ(ring_entries(), entries_of("\x1b[25;80R"));
}

TEST_F(Ansi, OtherDeviceStatusRequestsReplyNothing)
{
    feed("\x1b[5n\x1b[n\x1b[66n\x1b[0;6n\x1b[65541n");
    EXPECT_TRUE(ring_entries().empty());
    feed("\x1b[6;5n\x1b[65542n");  // p1 is 6 in both: two reports
    EXPECT_EQ(ring_entries(), entries_of("\x1b[1;1R\x1b[1;1R"));
}

TEST_F(Ansi, NearlyFullRingTakesOnlyTheStartOfTheReply)
{
    // 16 slots, one always free: 12 waiting keys leave room for three.
    for (int i = 0; i < 12; i++) ASSERT_TRUE(ring_put(static_cast<uint16_t>(0x1E00 | ('a' + i))));
    goto_xy(12, 4);
    feed("\x1b[6n");
    std::vector<uint16_t> entries = ring_entries();
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries[0], 0x1E61);
    EXPECT_EQ(std::vector<uint16_t>(entries.begin() + 12, entries.end()), entries_of("\x1b[4"));
    // A full ring takes nothing more, and the waiting keys stay as they were.
    feed("\x1b[6n");
    EXPECT_EQ(ring_entries(), entries);
}

TEST_F(Ansi, CursorReportWrapsAroundTheRingEnd)
{
    const uint16_t start = bios_word(bda_kbd_start), end = bios_word(bda_kbd_end);
    ASSERT_EQ(start, 0x1E);
    ASSERT_EQ(end, 0x3E);
    set_bios_word(bda_kbd_head, 0x3A);
    set_bios_word(bda_kbd_tail, 0x3A);
    goto_xy(12, 4);
    feed("\x1b[6n");
    EXPECT_EQ(bios_word(0x3A), 0x1B);
    EXPECT_EQ(bios_word(0x3C), '[');
    EXPECT_EQ(bios_word(0x1E), '4');
    EXPECT_EQ(bios_word(0x26), 'R');
    EXPECT_EQ(bios_word(bda_kbd_tail), 0x28);
    std::string typed;
    for (int i = 0; i < 7; i++) typed += static_cast<char>(read_key());
    EXPECT_EQ(typed, "\x1b[4;12R");
    EXPECT_TRUE(ring_empty());
}

TEST_F(Ansi, FullRingWhenTheTailWouldMeetTheHeadAcrossTheEnd)
{
    set_bios_word(bda_kbd_head, 0x1E);
    set_bios_word(bda_kbd_tail, 0x3C);
    const std::vector<uint16_t> waiting = ring_entries();
    feed("\x1b[6n");
    EXPECT_EQ(bios_word(bda_kbd_tail), 0x3C);
    EXPECT_EQ(ring_entries(), waiting);
}

TEST_F(Ansi, MalformedRingIsSetBackBeforeTheReplyIsTyped)
{
    const struct {
        uint16_t head, tail, start, end;
    } rings[] = {
        {0x1E, 0xFF, 0x1E, 0x3E}, {0x1E, 0x1F, 0x1E, 0x3E},   {0x1E, 0x3E, 0x1E, 0x3E},
        {0x1E, 0x10, 0x1E, 0x3E}, {0x1E, 0xFFFE, 0x1E, 0x3E}, {0x21, 0x20, 0x1E, 0x3E},
        {0x1E, 0x1E, 0x1E, 0x1E}, {0xF0, 0xFE, 0xF0, 0x110},  {0x30, 0x30, 0x40, 0x20},
    };
    for (const auto& r : rings) {
        set_bios_word(bda_kbd_head, r.head);
        set_bios_word(bda_kbd_tail, r.tail);
        set_bios_word(bda_kbd_start, r.start);
        set_bios_word(bda_kbd_end, r.end);
        uint8_t before[256];
        std::copy(machine()->bios, machine()->bios + 256, before);
        // The keyboard's one check: such a ring is the power-on ring again,
        // and nothing outside it and its words is written.
        feed("\x1b[6n");
        EXPECT_EQ(bios_word(bda_kbd_start), 0x1E) << "tail " << r.tail;
        EXPECT_EQ(bios_word(bda_kbd_end), 0x3E) << "tail " << r.tail;
        EXPECT_EQ(ring_entries(), entries_of("\x1b[1;1R")) << "tail " << r.tail;
        for (int at = 0; at < 256; at++) {
            const bool ring_part =
                (at >= bda_kbd_head && at < 0x3E) || (at >= bda_kbd_start && at < bda_kbd_end + 2);
            if (!ring_part) {
                EXPECT_EQ(machine()->bios[at], before[at]) << "tail " << r.tail << " at " << at;
            }
        }
    }
}

TEST_F(Ansi, CursorReportsAndTheHostsTypingInterleaveWithoutLoss)
{
    // The host types (ring_put) while the program asks for reports and a
    // reader takes keys: every typed key arrives once and in order, and the
    // reports' keys are whole reports, but for one cut short where the ring
    // was full, in the order they were typed.
    constexpr int per_writer = 20000;
    constexpr int reports = 5000;
    const std::string reply = "\x1b[1;1R";
    std::atomic<int> writers_done{0};
    std::atomic<bool> host_done{false};
    std::thread host([&writers_done, &host_done] {
        for (int i = 0; i < per_writer; i++)
            while (!ring_put(static_cast<uint16_t>(0x1E00 | (i & 0xFF)))) std::this_thread::yield();
        host_done = true;
        writers_done++;
    });
    std::thread program([&writers_done, &host_done] {
        for (int i = 0; i < reports; i++) feed("\x1b[6n");
        // However the race went, one report into a ring the host no longer
        // fills arrives whole.
        while (!host_done.load() || !ring_empty()) std::this_thread::yield();
        feed("\x1b[6n");
        writers_done++;
    });
    int host_seen = 0, out_of_order = 0, stray = 0, whole_reports = 0;
    std::size_t at = 0;  // the next character of the report under way
    for (;;) {
        const bool finished = writers_done.load() == 2;
        uint16_t e;
        if (!ring_get(e)) {
            if (finished) break;  // nothing more can come
            std::this_thread::yield();
            continue;
        }
        if ((e >> 8) == 0x1E) {
            if ((e & 0xFF) != (host_seen & 0xFF)) out_of_order++;
            host_seen++;
            continue;
        }
        const char c = static_cast<char>(e);
        if (e > 0xFF) {
            stray++;
        } else if (c == reply[at]) {
            if (++at == reply.size()) {
                whole_reports++;
                at = 0;
            }
        } else if (c == reply[0]) {
            at = 1;  // the report before was cut short
        } else {
            stray++;
        }
    }
    host.join();
    program.join();
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(host_seen, per_writer);
    EXPECT_EQ(stray, 0);
    EXPECT_GT(whole_reports, 0);
    EXPECT_TRUE(ring_empty());
}

// --- Control bytes ------------------------------------------------------------------------------

TEST_F(Ansi, Tabs)
{
    struct Tab_case {
        int window_right;
        int x;
        int to_x;
    };
    const Tab_case cases[] = {
        {80, 1, 9},   {80, 8, 9},   {80, 9, 17},  {80, 10, 17}, {80, 65, 73}, {80, 70, 73},
        {80, 71, 71}, {80, 80, 80}, {40, 36, 40}, {40, 33, 40}, {40, 30, 33}, {5, 3, 5},
    };
    for (const Tab_case& c : cases) {
        set_window(1, 1, c.window_right, 25);
        fill_screen();
        goto_xy(c.x, 2);
        feed("\t");
        EXPECT_EQ(where_x(), c.to_x) << "window " << c.window_right << " from " << c.x;
        EXPECT_EQ(where_y(), 2);
        EXPECT_EQ(ch_at(c.x, 2), 'B') << "a tab writes nothing";
    }
}

TEST_F(Ansi, TabInAnOffsetWindowCountsWindowColumns)
{
    set_window(21, 1, 60, 25);
    goto_xy(36, 1);
    feed("\t");
    EXPECT_EQ(where_x(), 40);
    goto_xy(1, 1);
    feed("\t");
    EXPECT_EQ(where_x(), 9);
}

TEST_F(Ansi, TabIn40ColumnMode)
{
    feed("\x1b[=1h");
    goto_xy(36, 1);
    feed("\t");
    EXPECT_EQ(where_x(), 40);
}

TEST_F(Ansi, Backspace)
{
    feed("abcd");
    text_attr = 0x2F;
    feed("\b");
    EXPECT_EQ(where_x(), 4);
    EXPECT_EQ(ch_at(4, 1), ' ');
    EXPECT_EQ(attr_at(4, 1), 0x2F);
    EXPECT_EQ(ch_at(3, 1), 'c');
    EXPECT_EQ(ch_at(5, 1), ' ');
    goto_xy(1, 2);
    feed("\b");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 2);
    goto_xy(80, 3);
    feed("\b");
    EXPECT_EQ(where_x(), 79);
    EXPECT_EQ(where_y(), 3);
}

TEST_F(Ansi, BellSoundsThenWaits)
{
    Machine& m = *machine();
    const uint32_t first = m.speaker.log_count.load();
    const int64_t t0 = machine_time_us();
    feed("\x07"
         "X");
    EXPECT_EQ(machine_time_us() - t0, 100000);
    ASSERT_EQ(m.speaker.log_count.load() - first, 3u);
    const Speaker_event& off = m.speaker.log[first % speaker_log_size];
    const Speaker_event& tone = m.speaker.log[(first + 1) % speaker_log_size];
    const Speaker_event& off2 = m.speaker.log[(first + 2) % speaker_log_size];
    EXPECT_EQ(off.gate & 3, 0);
    EXPECT_EQ(tone.gate & 3, 3);
    EXPECT_EQ(tone.divisor, 1193181 / 500);
    EXPECT_EQ(tone.time_us, t0);
    EXPECT_EQ(off2.gate & 3, 0);
    EXPECT_EQ(off2.time_us, t0 + 50000);
    EXPECT_EQ(ch_at(1, 1), 'X');
    EXPECT_EQ(where_x(), 2);
}

// What a stream leaves: the screen, the cursor, the machine's time and the
// speaker's events (time, gate, divisor).
struct Stream_result {
    std::vector<uint8_t> screen;
    int x = 0, y = 0;
    int64_t time_us = 0;
    std::vector<int64_t> speaker;
    bool operator==(const Stream_result&) const = default;
};

Stream_result run_stream(std::string_view bytes, bool whole)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    ansi_init();
    ansi_reset();
    Machine& m = *machine();
    const uint32_t first = m.speaker.log_count.load();
    const int64_t t0 = machine_time_us();
    if (whole)
        ansi_put_chars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else
        feed(bytes);
    Stream_result r;
    r.screen.assign(text_memory(), text_memory() + 80 * 25 * 2);
    r.x = where_x();
    r.y = where_y();
    r.time_us = machine_time_us() - t0;
    for (uint32_t i = first; i < m.speaker.log_count.load(); ++i) {
        const Speaker_event& e = m.speaker.log[i % speaker_log_size];
        r.speaker.insert(r.speaker.end(), {e.time_us - t0, e.gate, e.divisor});
    }
    return r;
}

TEST_F(Ansi, ABlockDoesWhatItsBytesDoOneByOne)
{
    // Bells first, last, in a row and between glyphs and sequences (each
    // rung before the next byte), a BEL inside a music string (no bell),
    // a sequence split by nothing, scrolling past the last row.
    const std::string many_rows = [] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "\x1b[1;3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\r\n";
        return s;
    }();
    const std::string streams[] = {
        "\x07",
        "AB\x07\x07"
        "C",
        "\x1b[31mred\x07\x1b[2;5Hx\x07",
        "\x1b[M\x07\x03"
        "after",
        "tab\there\bX\x1b[6n",
        many_rows + "\x07" + many_rows,
    };
    for (const std::string& s : streams) {
        SCOPED_TRACE(s);
        const Stream_result one_by_one = run_stream(s, false);
        const Stream_result block = run_stream(s, true);
        EXPECT_EQ(block, one_by_one);
        EXPECT_EQ(one_by_one.time_us, 100000 * static_cast<int64_t>(one_by_one.speaker.size() / 9));
    }
}

TEST_F(Ansi, OtherControlBytesShowAsGlyphsAndCrLfMove)
{
    feed("\x01\x02\x1a\r\nq\x00");
    EXPECT_EQ(ch_at(1, 1), 1);
    EXPECT_EQ(ch_at(2, 1), 2);
    EXPECT_EQ(ch_at(3, 1), 0x1a);
    EXPECT_EQ(ch_at(1, 2), 'q');
    ansi_put_char(0);
    EXPECT_EQ(ch_at(2, 2), 0);
    EXPECT_EQ(where_x(), 3);
}

TEST_F(Ansi, BytesThatEndOrLeaveASequence)
{
    struct End_case {
        const char* bytes;
        std::string screen;  // row 1 from column 1
        uint8_t attr;        // text_attr after
    };
    const End_case cases[] = {
        {"\x1b[5X", "X", 0x07},           // not a command: written
        {"\x1b[31\xDBZ", "\xDBZ", 0x07},  // a high byte ends the sequence as a glyph
        {"\x1b"
         "AB",
         "AB", 0x07},                 // ESC before anything but "[" is dropped
        {"abc\x1b\rX", "Xbc", 0x07},  // ESC then CR is a carriage return
        {"\x1b[1=", "=", 0x07},       // "=" after digits is not a marker
        {"\x1b[;=", "=", 0x07},
        {"\x1b[5;10R\x1b[@\x1b[2P", "", 0x07},  // consumed without effect
        {"\x1b[\x1b[1mk", "k", 0x0F},
        {"\x1b\x1b[32mk", "k", 0x02},
        {"\x1b[3\r1mQ", "1mQ", 0x07},             // CR ends the sequence and is carried out
        {"\x1b[5;\x1f\x7fQ", "\x1f\x7fQ", 0x07},  // so does any other control: a glyph
    };
    for (const End_case& c : cases) {
        feed("\x1b[0m\x1b[2J");
        feed(c.bytes);
        std::string row;
        for (size_t i = 0; i < c.screen.size(); i++) row += static_cast<char>(ch_at(int(i) + 1, 1));
        EXPECT_EQ(row, c.screen) << "bytes " << c.bytes + 1;
        EXPECT_EQ(ch_at(int(c.screen.size()) + 1, 1), ' ') << "bytes " << c.bytes + 1;
        EXPECT_EQ(text_attr, c.attr) << "bytes " << c.bytes + 1;
        expect_plain_text_next(std::string("after ") + (c.bytes + 1));
    }
}

TEST_F(Ansi, SequenceSplitAcrossCallsGoesOn)
{
    feed("\x1b[1;3");
    EXPECT_EQ(ch_at(1, 1), ' ');
    EXPECT_EQ(text_attr, 0x07);
    feed("4mW");
    EXPECT_EQ(ch_at(1, 1), 'W');
    EXPECT_EQ(attr_at(1, 1), 0x09);
}

// A reset stream starts as the first one did: whatever the last one left
// unfinished (a sequence, reverse video, a saved cursor) is forgotten.
TEST_F(Ansi, ResetForgetsWhatTheLastStreamLeft)
{
    const char* unfinished[] = {"\x1b[1;3", "\x1b[=", "\x1b[M abc", "\x1b[\"quo", "\x1b[7m", ""};
    for (const char* tail : unfinished) {
        text_mode(3);
        feed("\x1b[5;9H\x1b[s");
        feed(tail);
        ansi_reset();
        text_attr = 0x07;
        goto_xy(3, 3);
        // Plain text from the first byte, in the attribute as set...
        feed("5W");
        EXPECT_EQ(ch_at(3, 3), '5') << tail;
        EXPECT_EQ(ch_at(4, 3), 'W') << tail;
        EXPECT_EQ(attr_at(3, 3), 0x07) << tail;
        // ...and no saved cursor, so ESC[u leaves it where it is.
        feed("\x1b[uZ");
        EXPECT_EQ(ch_at(5, 3), 'Z') << tail;
        EXPECT_EQ(ch_at(9, 5), ' ') << tail;
        // ...and reverse video off: a colour goes to the foreground.
        feed("\x1b[31mR");
        EXPECT_EQ(attr_at(6, 3), 0x04) << tail;
    }
}

// A sequence fed a byte at a time changes nothing (screen, cursor,
// attribute, mode, ring) until its final byte, which carries all of it out.
TEST_F(Ansi, NothingChangesBeforeTheFinalByteOfASequence)
{
    struct Step_case {
        const char* bytes;
        void (*after)();  // what the final byte did
    };
    const Step_case cases[] = {
        // Through a marker, numbers, an empty parameter, a quoted string
        // holding final bytes, then the position.
        {"\x1b[=5;;'mH'12H",
         [] {
             EXPECT_EQ(where_x(), 1);  // the second parameter is the empty one
             EXPECT_EQ(where_y(), 5);
         }},
        {"\x1b[5;'mH'12H",
         [] {
             EXPECT_EQ(where_x(), 12);
             EXPECT_EQ(where_y(), 5);
         }},
        {"\x1b[1;33;44m", [] { EXPECT_EQ(text_attr, 0x1E); }},
        {"\x1b[2J",
         [] {
             EXPECT_EQ(ch_at(1, 1), ' ');
             EXPECT_EQ(ch_at(80, 25), ' ');
         }},
        {"\x1b[3L", [] { EXPECT_EQ(ch_at(1, 12), 'I'); }},
        {"\x1b[6n", [] { EXPECT_EQ(ring_entries(), entries_of("\x1b[9;30R")); }},
        {"\x1b[=1h", [] { EXPECT_EQ(screen_columns(), 40); }},
    };
    for (const Step_case& c : cases) {
        text_mode(3);
        fill_screen();
        text_attr = 0x07;
        goto_xy(30, 9);
        const Snapshot before = snapshot();
        const std::string bytes = c.bytes;
        for (std::size_t i = 0; i + 1 < bytes.size(); i++) {
            ansi_put_char(static_cast<uint8_t>(bytes[i]));
            EXPECT_TRUE(snapshot() == before) << "bytes " << bytes.substr(1) << ", after byte " << i;
        }
        ansi_put_char(static_cast<uint8_t>(bytes.back()));
        EXPECT_FALSE(snapshot() == before) << "bytes " << bytes.substr(1);
        c.after();
        uint16_t e;
        while (ring_get(e)) {}
    }
}

// A sequence cut short leaves nothing of itself: an ESC starts the next one
// afresh, a control byte is carried out, and the bytes after it are text.
TEST_F(Ansi, InterruptedSequenceLeavesNothing)
{
    fill_screen();
    goto_xy(30, 9);
    const Snapshot before = snapshot();
    feed("\x1b[12;4");
    EXPECT_TRUE(snapshot() == before);
    feed("\x1b[5C");  // from where the cursor was, not with the 12 and 4
    EXPECT_EQ(where_x(), 35);
    EXPECT_EQ(where_y(), 9);
    feed("\x1b[3;7\rH");
    EXPECT_EQ(ch_at(1, 9), 'H');
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(where_y(), 9);
}

// --- Hooks, the text device and the small routines ---------------------------------------

namespace {

// What reached the replaced hooks, in order: the slot's name, then its text
// or byte; the echo hook adds the cursor column it finds, to show the
// interpreter has had the character before it.
std::vector<std::string> hook_calls;

void record_reply(std::string_view text) { hook_calls.push_back("reply " + std::string(text)); }
void record_key(std::string_view text) { hook_calls.push_back("key " + std::string(text)); }
void record_music(std::string_view text) { hook_calls.push_back("music " + std::string(text)); }
void record_control(uint8_t c) { hook_calls.push_back("control " + std::to_string(c)); }
void record_echo(uint8_t c)
{
    hook_calls.push_back("echo " + std::string(1, static_cast<char>(c)) + " @" + std::to_string(where_x()));
}

enum Slot : unsigned { reply_slot = 1, key_slot = 2, control_slot = 4, echo_slot = 8, music_slot = 16 };

void replace_hooks(unsigned slots)
{
    if (slots & reply_slot) reply_hook = record_reply;
    if (slots & key_slot) key_define_hook = record_key;
    if (slots & control_slot) control_hook = record_control;
    if (slots & echo_slot) echo_hook = record_echo;
    if (slots & music_slot) music_hook = record_music;
}

std::vector<std::string> controls_of(std::string_view bytes)
{
    std::vector<std::string> out;
    for (char c : bytes) out.push_back("control " + std::to_string(static_cast<uint8_t>(c)));
    return out;
}

// Bytes 0-32 but ESC, each output in plain text.
std::string every_control_byte()
{
    std::string s;
    for (int c = 0; c <= 32; c++)
        if (c != 27) s += static_cast<char>(c);
    return s;
}

struct Hook_case {
    const char* what;
    unsigned slots;       // the hooks replaced with recorders, every slot but these keeps its default
    bool through_device;  // written to ansi_device, not fed to ansi_put_char
    int x, y;             // the cursor before
    std::string bytes;
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(Ansi, ReplacedHooksGetWhatTheInterpreterHandsThem)
{
    const std::string long_key = "\"" + std::string(300, 'k') + "\"";
    const Hook_case cases[] = {
        {"report at the top left corner: six bytes", reply_slot, false, 1, 1, "\x1b[6n", {"reply \x1b[1;1R"}},
        {"report row first, then column", reply_slot, false, 12, 4, "\x1b[6n", {"reply \x1b[4;12R"}},
        {"no report for other requests", reply_slot, false, 1, 1, "\x1b[5n\x1b[n\x1b[66n", {}},
        {"key definition: its quoted string", key_slot, false, 30, 9, "\x1b[0;\"dir\";13p", {"key \"dir\""}},
        {"key definition: strings accumulate, quotes kept",
         key_slot,
         false,
         1,
         1,
         "\x1b[\"a\";'b\"c'p",
         {"key \"a\"'b\"c'"}},
        {"key definition without strings", key_slot, false, 1, 1, "\x1b[65;66p", {"key "}},
        {"key definition stops collecting at 255",
         key_slot,
         false,
         1,
         1,
         "\x1b[" + long_key + "p",
         {"key " + long_key.substr(0, 255)}},
        {"the last ESC [ starts collecting afresh",
         key_slot,
         false,
         1,
         1,
         "\x1b[\"old\"\x1b[\"new\"p",
         {"key \"new\""}},
        {"every control byte output in text", control_slot, false, 1, 1, every_control_byte(),
         controls_of(every_control_byte())},
        {"control bytes that end or follow a sequence", control_slot, false, 1, 1, "\x1b[5\r\x1b\n\x1b[1;\t",
         controls_of("\r\n\t")},
        {"no control byte from a music or quoted string",
         control_slot | music_slot,
         false,
         1,
         1,
         "\x1b[M\r\n\x07\x03\x1b[\"\t\"p",
         {"music \r\n\x07"}},
        {"music string without its 03h",
         music_slot,
         false,
         1,
         1,
         "\x1b[MT120 O3 L8 CDEFG 123;m\x03",
         {"music T120 O3 L8 CDEFG 123;m"}},
        {"empty music string", music_slot, false, 1, 1, "\x1b[M\x03", {"music "}},
        {"music after parameters is delete line", music_slot, false, 1, 1, "\x1b[1M", {}},
        {"device: interpreter first, then echo",
         echo_slot,
         true,
         5,
         1,
         "a\rb",
         {"echo a @6", "echo \r @1", "echo b @2"}},
        {"device: a replaced control hook, then echo",
         control_slot | echo_slot,
         true,
         1,
         1,
         "ab\rc",
         {"echo a @2", "echo b @3", "control 13", "echo \r @3", "echo c @4"}},
        {"device: a sequence's bytes all echoed",
         reply_slot | echo_slot,
         true,
         1,
         1,
         "\x1b[6n",
         {"echo \x1b @1", "echo [ @1", "echo 6 @1", "reply \x1b[1;1R", "echo n @1"}},
    };
    for (const Hook_case& k : cases) {
        SCOPED_TRACE(k.what);
        ansi_init();
        ansi_reset();
        text_mode(3);
        uint16_t e;
        while (ring_get(e)) {}
        goto_xy(k.x, k.y);
        hook_calls.clear();
        replace_hooks(k.slots);
        if (k.through_device)
            EXPECT_EQ(device_write(ansi_device, k.bytes), 0);
        else
            feed(k.bytes);
        EXPECT_EQ(hook_calls, k.calls);
        // A replaced reply hook is all the report goes to.
        EXPECT_TRUE(ring_entries().empty());
    }
    ansi_init();
}

// The interpreter reads a slot when it gets there, not when the sequence began.
TEST_F(Ansi, AHookReplacedMidSequenceTakesEffectAtTheNextCall)
{
    hook_calls.clear();
    feed("\x1b[Mabc");
    music_hook = record_music;
    feed("\x03\x1b[6n");
    EXPECT_EQ(hook_calls, std::vector<std::string>{"music abc"});
    EXPECT_EQ(ring_entries(), entries_of("\x1b[1;1R"));  // the default reply hook still
    reply_hook = record_reply;
    feed("\x1b[6");
    reply_hook = nullptr;  // an empty slot is skipped
    feed("n");
    EXPECT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(ring_entries(), entries_of("\x1b[1;1R"));
}

TEST_F(Ansi, InitPutsTheDefaultsBack)
{
    replace_hooks(reply_slot | key_slot | control_slot | echo_slot | music_slot);
    hook_calls.clear();
    ansi_init();
    goto_xy(1, 3);
    EXPECT_EQ(device_write(ansi_device, "\x1b[MCDE\x03\x1b[\"x\"p\tX\x1b[6n"), 0);
    EXPECT_TRUE(hook_calls.empty());
    EXPECT_EQ(ch_at(9, 3), 'X');  // the tab acted on
    EXPECT_EQ(ring_entries(), entries_of("\x1b[3;10R"));
}

// A program's control hook that hands bytes on to the default one: the
// bell rings then and there, the rest acts as in the interpreter.
namespace {
void count_then_default(uint8_t c)
{
    hook_calls.push_back("control " + std::to_string(c));
    control_char(c);
}
}  // namespace

TEST_F(Ansi, DefaultControlHookCalledByAProgramsHook)
{
    hook_calls.clear();
    control_hook = count_then_default;
    Machine& m = *machine();
    const uint32_t first = m.speaker.log_count.load();
    const int64_t t0 = machine_time_us();
    feed("ab\b\x07\tZ");
    EXPECT_EQ(hook_calls, controls_of("\b\x07\t"));
    EXPECT_EQ(machine_time_us() - t0, 100000);
    EXPECT_EQ(m.speaker.log_count.load() - first, 3u);
    EXPECT_EQ(ch_at(2, 1), ' ');  // the backspace blanked the b
    EXPECT_EQ(ch_at(9, 1), 'Z');  // the tab from column 2
}

namespace {
std::vector<int> transfer_fills;
int record_fill(Text_device& device)
{
    transfer_fills.push_back(device.fill);
    device.fill = 0;
    return 0;
}
int hold_buffer(Text_device&) { return 0; }  // hands nothing on, so the buffer stays full
}  // namespace

TEST_F(Ansi, DeviceHandsOnItsBufferWhenFullAndAtTheEndOfAWrite)
{
    EXPECT_EQ(ansi_device.mode, Device_mode::output);
    EXPECT_EQ(ansi_device.handle, -1);
    EXPECT_EQ(ansi_device.name[0], '\0');
    // 300 characters through the terminal: each on screen and echoed in order.
    std::string text;
    for (int i = 0; i < 300; i++) text += static_cast<char>('a' + i % 26);
    hook_calls.clear();
    echo_hook = record_echo;
    EXPECT_EQ(device_write(ansi_device, text), 0);
    ASSERT_EQ(hook_calls.size(), 300u);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(ch_at(1 + i % 80, 1 + i / 80), text[i]) << i;
        EXPECT_EQ(hook_calls[i][5], text[i]) << i;
    }
    EXPECT_EQ(ansi_device.fill, 0);

    Text_device d = ansi_device;
    d.transfer = record_fill;
    d.flush = record_fill;
    transfer_fills.clear();
    EXPECT_EQ(device_write(d, text), 0);
    EXPECT_EQ(transfer_fills, (std::vector<int>{128, 128, 44}));
    d.transfer = hold_buffer;
    d.fill = 0;
    EXPECT_NE(device_write(d, text), 0);  // a transfer that takes nothing fails the write
    EXPECT_EQ(d.fill, device_buffer_size);
}

TEST_F(Ansi, DeviceOpenedForInputMeetsTheEndAtOnce)
{
    ASSERT_EQ(device_open(ansi_device, Device_mode::input), 0);
    uint8_t c = 'q';
    EXPECT_FALSE(device_read(ansi_device, c));
    EXPECT_NE(device_write(ansi_device, "x"), 0);
    EXPECT_EQ(ch_at(1, 1), ' ');
    EXPECT_EQ(device_close(ansi_device), 0);
    EXPECT_EQ(ansi_device.mode, Device_mode::closed);
    EXPECT_FALSE(device_read(ansi_device, c));
    EXPECT_NE(device_open(ansi_device, Device_mode::closed), 0);
    ASSERT_EQ(device_open(ansi_device, Device_mode::output), 0);
    EXPECT_EQ(device_write(ansi_device, "x"), 0);
    EXPECT_EQ(ch_at(1, 1), 'x');
}

TEST(AnsiRoutines, NumberText)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {10, "10"},
        {65535, "65535"},
        {-100, "-100"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(number_text(n), text) << n;
}

TEST_F(Ansi, ClearRegionBlanksOnlyARectangleOnTheScreen)
{
    struct Case {
        int x1, y1, x2, y2;
        bool blanks;
    };
    const Case cases[] = {
        {3, 2, 5, 4, true},  {1, 1, 80, 25, true},    {7, 7, 7, 7, true},
        {5, 2, 4, 4, false}, {3, 4, 5, 3, false},     {0, 1, 5, 1, false},
        {1, 0, 5, 1, false}, {76, 25, 81, 25, false}, {1, 24, 5, 26, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x1 << "," << k.y1 << "-" << k.x2 << "," << k.y2);
        fill_screen();
        set_window(10, 5, 30, 15);
        goto_xy(4, 6);
        text_attr = 0x4E;
        clear_region(k.x1, k.y1, k.x2, k.y2);
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) {
                const bool inside = k.blanks && x >= k.x1 && x <= k.x2 && y >= k.y1 && y <= k.y2;
                ASSERT_EQ(ch_at(x, y), inside ? ' ' : 'A' + y - 1) << x << "," << y;
                ASSERT_EQ(attr_at(x, y), inside ? 0x4E : 0x07) << x << "," << y;
            }
        EXPECT_EQ(window_left(), 10);
        EXPECT_EQ(window_bottom(), 15);
        EXPECT_EQ(where_x(), 4);
        EXPECT_EQ(where_y(), 6);
        set_window(1, 1, 80, 25);
    }
}

TEST_F(Ansi, StuffKeyFillsTheRingAndRefusesWhenFull)
{
    // 16 slots, one always free.
    for (int i = 0; i < 15; i++) EXPECT_TRUE(stuff_key(static_cast<uint16_t>(0x3900 | ('a' + i)))) << i;
    EXPECT_FALSE(stuff_key('z'));
    const std::vector<uint16_t> ring = ring_entries();
    ASSERT_EQ(ring.size(), 15u);
    EXPECT_EQ(ring.front(), 0x3900 | 'a');
    EXPECT_EQ(ring.back(), 0x3900 | 'o');
    uint16_t e;
    while (ring_get(e)) {}
    for (int i = 0; i < 13; i++) ASSERT_TRUE(stuff_key('.'));
    stuff_text("WXYZ");  // room for two: the rest is dropped
    const std::vector<uint16_t> after = ring_entries();
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[13], 'W');
    EXPECT_EQ(after[14], 'X');
}
