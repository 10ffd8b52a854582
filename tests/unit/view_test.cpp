// ANSI file viewing and the prompts: the number parsing as a table, the
// view, pause prompt and prompts on a private machine in a scratch folder.
#include "viewer/view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/sauce.h"
#include "tests/unit/test_support.h"
#include "viewer/ansi/ansi.h"
#include "viewer/commands.h"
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
// Art with a SAUCE record after its end mark.
std::string art_with_credits()
{
    std::string r(128, ' ');
    r.replace(0, 7, "SAUCE00");
    r.replace(7, 14, "Harbour Lights");
    r.replace(42, 6, "Artist");
    r.replace(62, 5, "Group");
    for (int i = 90; i < 128; ++i) r[i] = '\0';
    r[94] = 1;
    r[95] = 1;
    return "\x1b[1;36mHarbour\r\n\x1a" + r;
}

std::string credits_now()
{
    Credits c{};
    uint32_t serial = 0;
    while (!credits_read(*machine(), c, serial)) {}  // a write under way ends at once
    return credits_line(c);
}

// The credits are up from the open to the pause's key, as the host's titles
// read them from another thread, and down once the view is over.
TEST_F(ViewTest, CreditsAreUpWhileTheFileIsViewed)
{
    make_file("HARBOUR.ANS", art_with_credits());
    machine()->clock.mode = Clock_mode::real;
    keys("{wait 300}{Enter}");
    std::atomic<bool> viewing{true};
    std::vector<std::string> seen;
    std::thread host([&] {
        while (viewing.load()) {
            const std::string line = credits_now();
            if (seen.empty() || seen.back() != line) seen.push_back(line);
            usleep(2000);
        }
    });
    view_ansi_file("HARBOUR.ANS");
    viewing = false;
    host.join();
    EXPECT_EQ(row_text(1, 1, 7), "Harbour");
    ASSERT_FALSE(seen.empty());
    // Seen during the pause's 300 ms, never anything else.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Harbour Lights by Artist / Group"), seen.end());
    for (const std::string& line : seen)
        EXPECT_TRUE(line.empty() || line == "Harbour Lights by Artist / Group") << line;
    EXPECT_EQ(credits_now(), "");
}

// The archive view reads its member from the scratch file: the same credits.
TEST_F(ViewTest, ScratchFileReadGivesTheMembersCredits)
{
    ASSERT_EQ(claim_scratch_file(), Scratch_claim::held);
    {
        Owned_file out = empty_scratch_file();
        ASSERT_TRUE(out);
        const std::string art = art_with_credits();
        ASSERT_EQ(std::fwrite(art.data(), 1, art.size(), out.get()), art.size());
    }
    Owned_file in = read_scratch_file();
    ASSERT_TRUE(in);
    EXPECT_EQ(credits_now(), "Harbour Lights by Artist / Group");
    play_ansi(in.get());
    EXPECT_EQ(row_text(1, 1, 7), "Harbour");
    in.close();
    EXPECT_EQ(credits_now(), "");
}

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
    machine()->clock.timeout_us = machine_time_us() + 200000;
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

// --- The read a block at a time ------------------------------------------------

// What a view leaves: the text screen and the cursor.
struct Screen {
    std::vector<uint8_t> cells;
    int x, y;
    bool operator==(const Screen&) const = default;
};

Screen screen_now()
{
    const uint8_t* t = text_memory();
    return {std::vector<uint8_t>(t, t + 80 * 25 * 2), where_x(), where_y()};
}

void fresh_screen()
{
    ansi_init();
    text_attr = 0x07;
    clear_screen();
}

// Coloured numbered rows, so every byte shown or not shows on the screen.
std::string coloured_rows(std::size_t bytes)
{
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "\x1b[" + std::to_string(31 + i % 7) + "m row " + std::to_string(i) + " \x1b[0m|\r\n";
    s.resize(bytes);
    return s;
}

Screen view_file(const std::string& name)
{
    fresh_screen();
    Owned_file file(std::fopen(name.c_str(), "rb"));
    EXPECT_TRUE(file);
    if (file) play_ansi(file.get());
    return screen_now();
}

TEST_F(ViewTest, EndMarkAndFileEndAroundTheBlocks)
{
    // The view shows what the interpreter shows of the bytes before the
    // first 1Ah, wherever the blocks fall; at speed 1 one wait a character.
    constexpr std::size_t b = view_block;
    constexpr std::size_t none = std::string::npos;
    struct Case {
        std::size_t length;
        std::size_t mark, second_mark;
    };
    const Case cases[] = {
        {b - 1, none, none},    {b, none, none},          {b + 1, none, none},   {3 * b + 100, none, none},
        {3 * b + 100, 0, none}, {3 * b, b - 1, none},     {3 * b, b, none},      {3 * b, b + 1, none},
        {3 * b, 2 * b, none},   {2 * b, 2 * b - 1, none}, {3 * b, b + 1, 2 * b}, {3 * b, 2 * b + 7, b + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.length << " mark " << c.mark << " second " << c.second_mark);
        std::string bytes = coloured_rows(c.length);
        if (c.mark != none) bytes[c.mark] = '\x1a';
        if (c.second_mark != none) bytes[c.second_mark] = '\x1a';
        make_file("BLOCKS.ANS", bytes);
        const std::string before_mark = bytes.substr(0, bytes.find('\x1a'));

        fresh_screen();
        for (char ch : before_mark) ansi_put_char(static_cast<uint8_t>(ch));
        const Screen expected = screen_now();

        view_speed = 4;
        const int64_t start = machine_time_us();
        EXPECT_TRUE(view_file("BLOCKS.ANS") == expected);
        EXPECT_EQ(machine_time_us(), start);
        view_speed = 1;
        EXPECT_TRUE(view_file("BLOCKS.ANS") == expected);
        EXPECT_EQ(machine_time_us() - start, static_cast<int64_t>(before_mark.size()) * 1000);
    }
}

// The machine time of each row the screen scrolls away; a view of line
// feeds from the bottom row scrolls once a character.
std::vector<int64_t> scroll_times;
// At this many scrolls the host asks every program to end (-1: never).
long quit_at_scroll = -1;
constexpr int asked_code = 124;

void note_scroll(const uint8_t*, int)
{
    scroll_times.push_back(machine_time_us());
    if (static_cast<long>(scroll_times.size()) == quit_at_scroll) machine()->host.quit_code = asked_code + 1;
}

class ViewBlocksTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        scroll_off_hook = note_scroll;
        quit_at_scroll = -1;
    }
    void TearDown() override
    {
        scroll_off_hook = nullptr;
        machine()->host.quit_code = 0;
        ViewTest::TearDown();
    }
    // From the bottom row, the time of every character (relative to the start)
    static void line_feeds_from_the_bottom()
    {
        fresh_screen();
        goto_xy(1, 25);
        scroll_times.clear();
    }
    static std::vector<int64_t> since(int64_t start)
    {
        std::vector<int64_t> t = scroll_times;
        for (int64_t& v : t) v -= start;
        return t;
    }
    // The byte at a time: a pace and the interpreter for every character.
    static std::vector<int64_t> paced_bytes(const std::string& bytes, int16_t speed)
    {
        line_feeds_from_the_bottom();
        const int64_t start = machine_time_us();
        for (char c : bytes) {
            pace_character(speed);
            ansi_put_char(static_cast<uint8_t>(c));
        }
        return since(start);
    }
    static std::vector<int64_t> viewed(const std::string& name, int16_t speed)
    {
        line_feeds_from_the_bottom();
        view_speed = speed;
        const int64_t start = machine_time_us();
        Owned_file file(std::fopen(name.c_str(), "rb"));
        EXPECT_TRUE(file);
        if (file) play_ansi(file.get());
        return since(start);
    }
};

TEST_F(ViewBlocksTest, PacingOfEveryCharacterIsTheSameAcrossBlocks)
{
    // A multiple of 16 characters leaves the count of paced characters where
    // it was, so the byte at a time and the view start from the same place.
    const std::string feeds(3 * view_block + 48, '\n');
    make_file("FEEDS.ANS", feeds);
    for (int16_t speed : {1, 2, 3, 4}) {
        SCOPED_TRACE(speed);
        const std::vector<int64_t> expected = paced_bytes(feeds, speed);
        ASSERT_EQ(expected.size(), feeds.size());
        EXPECT_EQ(expected.back(), static_cast<int64_t>(feeds.size() / pacing[speed - 1].every) * 1000 *
                                       pacing[speed - 1].wait_ms);
        EXPECT_EQ(viewed("FEEDS.ANS", speed), expected);
    }
    // A view at speed 4 moves the count on as well: after one of a length
    // 3 past a multiple of 16, a view at speed 2 waits where it always did.
    const std::string odd(view_block + 3, '\n');
    make_file("ODD.ANS", odd);
    paced_bytes(odd, 4);
    const std::vector<int64_t> expected = paced_bytes(feeds, 2);
    auto back_to_a_multiple_of_16 = [] {
        for (int i = 0; i < 13; ++i) pace_character(4);
    };
    back_to_a_multiple_of_16();
    viewed("ODD.ANS", 4);
    EXPECT_EQ(viewed("FEEDS.ANS", 2), expected);
    // Where the count stands does show: from a multiple of 16 the waits fall elsewhere.
    back_to_a_multiple_of_16();
    EXPECT_NE(paced_bytes(feeds, 2), expected);
}

TEST_F(ViewBlocksTest, QuitDuringAViewEndsItAtTheBlockAtFullSpeedAndAtOnceWhenPaced)
{
    const std::string feeds(4 * view_block, '\n');
    make_file("FEEDS.ANS", feeds);
    struct Case {
        int16_t speed;
        long quit_at;  // characters shown when the quit comes
        std::size_t shown;
    };
    constexpr long b = static_cast<long>(view_block);
    const Case cases[] = {
        {4, 1, b}, {4, b - 1, b}, {4, b, b},         {4, b + 1, 2 * b}, {4, 2 * b + 5, 3 * b},
        {1, 1, 1}, {1, b, b},     {1, b + 1, b + 1}, {2, b + 2, b + 2}, {3, 3 * b - 1, 3 * b - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " quit at " << c.quit_at);
        machine()->host.quit_code = 0;
        quit_at_scroll = c.quit_at;
        int code = -1;
        try {
            viewed("FEEDS.ANS", c.speed);
        } catch (const Program_exit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, asked_code);
        EXPECT_EQ(scroll_times.size(), c.shown);
    }
}

}  // namespace
