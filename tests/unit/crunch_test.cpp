// Crunched screens: the decoder on a table of streams, the committed
// screens against their designs, and the cruncher's exact shortest streams.
#include "intros/crunch/crunch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "intros/crunch/cruncher.h"

namespace {

// Cells the decoder never wrote keep this marker.
constexpr uint8_t untouched = 0xEE;
// Room past the screen, to see that nothing is written beyond it.
constexpr std::size_t guard_bytes = 1024;

// A run of equal cells the decoder should have drawn. Cells are numbered row by row, 80 to a row,
// so first = 1920 is row 24, column 0.
struct Cells {
    int first;
    int count;
    uint8_t ch;
    uint8_t attr;
};

// Expected cells are given by number, not as bytes, and the length is signed so that 0 can be a
// real length, apart from the default.
struct Decode_case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<Cells> drawn;  // every other cell stays untouched
    int length = -1;           // -1: the whole stream
};

std::vector<uint8_t> repeat(uint8_t b, int n) { return std::vector<uint8_t>(std::size_t(n), b); }

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> decode(const Decode_case& c)
{
    // The guard is filled with the marker too, so a write past the screen's last cell shows up in
    // the byte comparison.
    std::vector<uint8_t> screen(text_screen_bytes + guard_bytes, untouched);
    std::size_t n = c.length < 0 ? c.stream.size() : std::size_t(c.length);
    draw_crunched_screen(c.stream.data(), n, screen.data());
    return screen;
}

TEST(CrunchDecoder, TableOfStreams)
{
    // Attributes, traced: 15 sets foreground 0x0F, 27 flips the blink bit to give 0x8F, and 20
    // sets background 4, giving 0xCF. Run operands count one less than the cells drawn, so 26, 24,
    // 25 draws character 25 in 25 cells. In the line start case, 85 cells run on into the second
    // row, yet code 24 moves to cell 80, not 160. The B therefore replaces the first overflowed
    // cell and the other four stay.
    const std::vector<Decode_case> cases = {
        {"empty", {}, {}},
        {"character before any colour", {65}, {{0, 1, 65, 0x00}}},
        {"foreground then background", {14, 20, 66}, {{0, 1, 66, 0x4E}}},
        {"background keeps blink", {15, 27, 20, 65}, {{0, 1, 65, 0xCF}}},
        {"blink toggled twice", {15, 27, 27, 65}, {{0, 1, 65, 0x0F}}},
        {"foreground keeps background and blink", {27, 23, 9, 5, 33}, {{0, 1, 33, 0xF5}}},
        {"control character through a run", {26, 0, 1}, {{0, 1, 1, 0x00}}},
        {"blank run count 24 is no new line", {25, 24}, {{0, 25, ' ', 0x00}}},
        {"longest blank run", {25, 255}, {{0, 256, ' ', 0x00}}},
        {"run operands are never codes", {12, 26, 24, 25, 66}, {{0, 25, 25, 0x0C}, {25, 1, 66, 0x0C}}},
        {"reserved codes skipped", {28, 29, 30, 31, 65}, {{0, 1, 65, 0x00}}},
        {"new line goes below line start, not the cursor",
         join({{7}, repeat('a', 85), {24, 66}}),
         {{0, 80, 'a', 0x07}, {80, 1, 66, 0x07}, {81, 4, 'a', 0x07}}},
        {"new lines move down whole rows", {24, 24, 15, 88}, {{160, 1, 88, 0x0F}}},
        {"incomplete character run", {26, 5}, {}},
        {"incomplete run after cells", {10, 65, 66, 26}, {{0, 1, 65, 0x0A}, {1, 1, 66, 0x0A}}},
        {"incomplete blank run", {65, 25}, {{0, 1, 65, 0x00}}},
        {"length stops early", {65, 66, 67}, {{0, 1, 65, 0x00}}, 1},
        {"length 0 draws nothing", {65}, {}, 0},
        {"run cut at the screen's end", join({repeat(24, 24), {26, 255, 'X'}}), {{1920, 80, 'X', 0x00}}},
        {"cells past the screen dropped", join({repeat(24, 25), {65, 25, 255, 26, 255, 66}}), {}},
        {"row overflow continues on the next row",
         join({repeat(24, 24), repeat('z', 81), {24, 'q'}}),
         {{1920, 80, 'z', 0x00}}},
    };
    for (const Decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same size as the decoded buffer, guard included: a case with no drawn cells thus
        // demands that every byte keeps the marker.
        std::vector<uint8_t> want(text_screen_bytes + guard_bytes, untouched);
        for (const Cells& r : c.drawn)
            for (int i = r.first; i < r.first + r.count; ++i) {
                // A cell is two bytes, character then attribute: cell 80 is bytes 160 and 161.
                want[2 * std::size_t(i)] = r.ch;
                want[2 * std::size_t(i) + 1] = r.attr;
            }
        std::vector<uint8_t> got = decode(c);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "byte " << i << " (cell " << i / 2 << ")";
    }
}

// Blank runs must store a space and the current attribute, not just skip cells. Colours 11 and 17
// make 0x1B, and 25, 1 covers two cells. The ninth expected byte is the old content just after the
// last cell.
TEST(CrunchDecoder, WritesWholeCellsOverOldContent)
{
    std::vector<uint8_t> screen(text_screen_bytes, 0x5A);
    const uint8_t stream[] = {11, 17, 'H', 25, 1, 'i'};
    draw_crunched_screen(stream, sizeof stream, screen.data());
    const uint8_t want[] = {'H', 0x1B, ' ', 0x1B, ' ', 0x1B, 'i', 0x1B, 0x5A};
    for (std::size_t i = 0; i < sizeof want; ++i) EXPECT_EQ(screen[i], want[i]) << i;
}

// Reads in binary so that stream codes equal to line end bytes arrive unchanged. A file that can't
// be opened gives an empty string, which the caller's length check then reports.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Walks a stream code by code: the new lines it holds, the most cells any
// row gets, and whether every code was complete.
struct Walk {
    int new_lines = 0;
    int widest_row = 0;
    bool complete = true;
    bool filler = false;  // reserved codes 28-31 present
};

// Counts without drawing, so it can report what a finished screen hides, such as a row that ran
// past column 80 and was later overwritten.
Walk walk(const std::vector<uint8_t>& s)
{
    Walk w;
    int row_cells = 0;
    for (std::size_t i = 0; i < s.size();) {
        uint8_t b = s[i];
        // Codes 25 and 26 carry one and two operand bytes. Stepping over them with the code keeps
        // an operand of 24 from being counted as a new line.
        int used = b == 25 ? 2 : b == 26 ? 3 : 1;
        // Checked before s[i + 1] is read. For the stream 26, 5 the code needs 3 bytes and only 2
        // are left, so the walk stops as incomplete.
        if (i + std::size_t(used) > s.size()) {
            w.complete = false;
            break;
        }
        if (b == 24) {
            ++w.new_lines;
            row_cells = 0;
        } else if (b == 25 || b == 26) {
            // The operand is the count less one: 0 stands for one cell and 255 for 256.
            row_cells += s[i + 1] + 1;
        } else if (b >= 32) {
            ++row_cells;
        } else if (b >= 28 && b <= 31) {
            w.filler = true;
        }
        // Updated after every code, so a last row with no new line after it counts as well.
        if (row_cells > w.widest_row) w.widest_row = row_cells;
        i += std::size_t(used);
    }
    return w;
}

struct Program_stream {
    const char* name;
    std::size_t length;
};

TEST(CrunchedScreens, CommittedStreamsDrawTheirDesigns)
{
    for (const Program_stream& p : {Program_stream{"credits", 918}, Program_stream{"bbs", 1187}}) {
        SCOPED_TRACE(p.name);
        std::string dir = CRUNCH_SCREENS;
        std::string raw = read_text(dir + "/" + p.name + ".crn");
        std::vector<uint8_t> stream(raw.begin(), raw.end());
        // Fatal, like the next check, because the lines below index the first two bytes and the
        // last one.
        ASSERT_EQ(stream.size(), p.length);
        ASSERT_GE(stream.size(), 2u);
        // The stream sets both colours, white on black, before it draws anything, so no cell
        // depends on the decoder's starting attribute of 0.
        EXPECT_EQ(stream[0], 15);
        EXPECT_EQ(stream[1], 16);
        Walk w = walk(stream);
        EXPECT_TRUE(w.complete);
        EXPECT_FALSE(w.filler);
        // 25 new lines and no row past 80 cells: the stream ends with
        // cursor = line start = 4000, nothing written there.
        EXPECT_EQ(w.new_lines, 25);
        EXPECT_LE(w.widest_row, 80);
        EXPECT_EQ(stream.back(), 24);

        Design design;
        std::string error;
        ASSERT_TRUE(parse_design(read_text(dir + "/" + p.name + ".txt"), design, error)) << error;
        // Read as a cell number in the failure message: 165 would be row 2, column 5.
        int bad = -1;
        EXPECT_TRUE(stream_shows_design(stream.data(), stream.size(), design, bad))
            << "row " << bad / 80 << " column " << bad % 80;
        // The committed stream is what the cruncher makes of the design.
        std::size_t shortest = 0;
        EXPECT_EQ(crunch_design(design, p.length, shortest), stream) << "run target crunch_screens";
        EXPECT_LE(shortest, p.length);
        // The design is a real screen, not mostly blank.
        int inked = 0;
        // Adds one for each cell whose character isn't a space; colours don't count.
        for (uint8_t c : design.chars) inked += c != ' ';
        EXPECT_GT(inked, 300);
    }
}

// A small design with runs, blanks, a control glyph, blink and a coloured
// background, used to check the cruncher's exact lengths.
const char* small_design = "# test\n"
                           "legend\n"
                           "W 0F\n"
                           "B 9E\n"
                           "c 03\n"
                           "r 40\n"
                           "screen\n"
                           "VORTEQ ---- \xe2\x98\xba  done\n"
                           "\n"
                           "      ==========          x\n"
                           "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
                           "last row      \n"
                           "colours\n"
                           "WWWWWWWcccc BBBBBBWW\n"
                           "\n"
                           "rrrrrrWWWWWWWWWWrrr       W\n"
                           "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
                           "cccccccccrrrrr\n";

TEST(Cruncher, EveryLengthFromShortestUpIsExactAndDrawsTheDesign)
{
    Design design;
    std::string error;
    ASSERT_TRUE(parse_design(small_design, design, error)) << error;
    // Cell 12 follows "VORTEQ ---- ", and the smiley's three UTF-8 bytes take up one cell.
    EXPECT_EQ(design.chars[12], 1);     // the smiley is code page 437 character 1
    // Cell 80 starts row 1, which is empty in the colours section.
    EXPECT_EQ(design.attrs[80], 0x07);  // unset cells are the cleared screen's
    std::size_t shortest = 0;
    // No stream can be as short as 0 bytes here, so this target asks for the shortest and gives
    // the base for the loop.
    std::vector<uint8_t> packed = crunch_design(design, 0, shortest);
    ASSERT_EQ(packed.size(), shortest);
    // Tries 40 lengths in a row, so a gap the cruncher can't fill exactly would fail. The extra
    // bytes must come from complete codes other than the reserved 28 to 31, with still 25 new
    // lines.
    for (std::size_t target = shortest; target < shortest + 40; ++target) {
        SCOPED_TRACE(target);
        // Fresh for each target, to show that the reported shortest length doesn't vary with the
        // length asked for.
        std::size_t s = 0;
        std::vector<uint8_t> stream = crunch_design(design, target, s);
        ASSERT_EQ(s, shortest);
        ASSERT_EQ(stream.size(), target);
        Walk w = walk(stream);
        EXPECT_TRUE(w.complete);
        EXPECT_FALSE(w.filler);
        EXPECT_EQ(w.new_lines, 25);
        int bad = -1;
        EXPECT_TRUE(stream_shows_design(stream.data(), stream.size(), design, bad)) << bad;
    }
    // A target below the shortest gives the shortest; one beyond every
    // choice cannot be met.
    std::size_t s = 0;
    EXPECT_EQ(crunch_design(design, 1, s).size(), shortest);
    // An empty stream is how the cruncher reports a target it can't reach.
    EXPECT_TRUE(crunch_design(design, shortest + 5000, s).empty());
}

TEST(Cruncher, RejectsMalformedDesigns)
{
    // 25 empty rows, a full section by themselves. Text put in front joins the first row, so the
    // row count stays right and only the intended fault is left.
    std::string rows(25, '\n');
    struct Bad {
        const char* name;
        std::string text;
    };
    // The two character cases differ: the first is valid UTF-8 for the euro sign, which code page
    // 437 lacks, while the second is a lead byte followed by a line end instead of its
    // continuation byte.
    const std::vector<Bad> bad = {
        {"no colours", "screen\n" + rows},
        {"short section", "screen\n" + rows + "colours\n\n\n"},
        {"unknown colour letter", "screen\n" + rows + "colours\nZ" + rows},
        {"line too long", "screen\n" + std::string(81, 'x') + rows + "colours\n" + rows},
        {"bad legend", "legend\nW F\nscreen\n" + rows + "colours\n" + rows},
        {"character outside code page 437", "screen\n\xe2\x82\xac" + rows + "colours\n" + rows},
        {"broken UTF-8", "screen\n\xc3" + rows + "colours\n" + rows},
        {"stray text", "hello\n"},
    };
    for (const Bad& b : bad) {
        // A new error string for each case, so a message left by an earlier one can't satisfy the
        // check below.
        Design d;
        std::string error;
        EXPECT_FALSE(parse_design(b.text, d, error)) << b.name;
        EXPECT_FALSE(error.empty()) << b.name;
    }
    Design d;
    std::string error;
    // The counterpart to the table: the same empty rows with nothing wrong parse, even with no
    // legend, so the rejections above come from the faults put in.
    EXPECT_TRUE(parse_design("screen\n" + rows + "colours\n" + rows, d, error)) << error;
}

}  // namespace
