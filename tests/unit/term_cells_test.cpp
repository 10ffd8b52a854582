// The terminal's cell diff: what term_cells_update writes, run through a
// small terminal of our own, brings it to the new cells and writes no more
// than the changes.
#include "platform/host/terminal/term_cells.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

// A small terminal: enough of one to run what term_cells_update writes
// (cursor position, 24-bit SGR colours, UTF-8 characters).
struct Fake_terminal {
    int cols, rows;
    std::vector<Term_cell> cells;
    // Counts every character drawn, so a cell rewritten with the same content, or drawn twice,
    // still shows up as waste.
    int glyphs_written = 0;
};

// The ASSERT macros return from this function only, not from the test that called it; the caller
// goes on and compares a half-updated terminal.
void run_terminal(Fake_terminal& t, const std::string& bytes)
{
    int row = 0, col = 0;
    // Colours built below have 24 bits, so 0xFFFFFFFF can't be one of them and marks "none set
    // yet".
    uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            ASSERT_LT(i + 1, bytes.size());
            ASSERT_EQ(bytes[i + 1], '[');
            size_t j = i + 2;
            // One parameter exists from the start and each ';' adds another: "3;14" gives {3, 14},
            // which as a cursor position becomes row 2, column 13, counted from 0.
            std::vector<int> params(1, 0);
            while (j < bytes.size() &&
                   (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
                if (bytes[j] == ';')
                    params.push_back(0);
                else
                    params.back() = params.back() * 10 + (bytes[j] - '0');
                ++j;
            }
            ASSERT_LT(j, bytes.size());
            char f = bytes[j];
            if (f == 'H') {
                row = params[0] - 1;
                col = params.size() > 1 ? params[1] - 1 : 0;
            } else if (f == 'm') {
                // Only the full form passes, foreground and background together:
                // 38;2;255;0;0;48;2;0;0;255 gives fg 0xFF0000 and bg 0x0000FF. A reset or a lone
                // foreground would fail here.
                ASSERT_EQ(params.size(), 10u);
                ASSERT_EQ(params[0], 38);
                ASSERT_EQ(params[5], 48);
                fg = static_cast<uint32_t>(params[2] << 16 | params[3] << 8 | params[4]);
                bg = static_cast<uint32_t>(params[7] << 16 | params[8] << 8 | params[9]);
            } else {
                FAIL() << "unexpected sequence final " << f;
            }
            i = j + 1;
            continue;
        }
        ASSERT_GE(c, 0x20) << "a control character reached the terminal";
        char32_t u = c;
        int len = 1;
        // The largest lead bytes are tested first, since 0xF0 also passes the two tests below. E2
        // 96 80 takes the three-byte branch: 2, then 0x96, then 0x2580.
        if (c >= 0xF0) {
            u = c & 7;
            len = 4;
        } else if (c >= 0xE0) {
            u = c & 15;
            len = 3;
        } else if (c >= 0xC0) {
            u = c & 31;
            len = 2;
        }
        for (int k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += len;
        ASSERT_NE(fg, 0xFFFFFFFFu) << "a character before any colour";
        ASSERT_TRUE(row >= 0 && row < t.rows && col >= 0 && col < t.cols) << row << "," << col;
        t.cells[static_cast<size_t>(row) * t.cols + col] = Term_cell{u, fg, bg};
        ++t.glyphs_written;
        // After the last column the cursor stays put, so output that relied on wrapping into the
        // next row would overwrite this cell and fail the comparison.
        if (col < t.cols - 1) ++col;  // no wrap: the front end turns autowrap off
    }
}

std::vector<Term_cell> random_cells(std::mt19937& rng, int n)
{
    // The glyphs take one, two or three bytes in UTF-8. The 7 and 4 in the draw below are the
    // lengths of these two arrays and must change with them.
    static const char32_t glyphs[] = {U'A', U'b', U' ', U'\u2580', U'\u2550', U'\u263A', U'\u00E9'};
    static const uint32_t colours[] = {0x000000, 0xAAAAAA, 0xFF5555, 0x0000AA};
    std::vector<Term_cell> cells(n);
    for (Term_cell& c : cells) c = {glyphs[rng() % 7], colours[rng() % 4], colours[rng() % 4]};
    return cells;
}

TEST(TermCells, UpdateBringsTheTerminalToTheNewCellsWritingOnlyChanges)
{
    // A fixed seed gives the same 200 rounds on every run, so a round number in a failure can be
    // replayed.
    std::mt19937 rng(1);
    const int cols = 13, rows = 5;
    for (int round = 0; round < 200; ++round) {
        std::vector<Term_cell> old = random_cells(rng, cols * rows);
        std::vector<Term_cell> now = old;
        int changes = static_cast<int>(rng() % 12);
        for (int k = 0; k < changes; ++k) {
            // The same cell may be picked twice, so changes is only an upper bound; differing is
            // counted by comparing the two screens afterwards.
            Term_cell& c = now[rng() % now.size()];
            c.glyph = U'Z';
            c.bg = rng() % 2 ? c.bg : 0x123456;
        }
        // Last column and last cell too: where a terminal's cursor misleads.
        if (round % 3 == 0) now[cols - 1].glyph = U'L';
        if (round % 5 == 0) now.back().fg = 0x00FF00;
        int differing = 0;
        for (size_t i = 0; i < now.size(); ++i) differing += !(now[i] == old[i]);

        // The terminal starts out showing old, so any changed cell the update skips stays visibly
        // wrong.
        Fake_terminal t{cols, rows, old, 0};
        std::string out;
        term_cells_update(old, now, cols, rows, out);
        run_terminal(t, out);
        ASSERT_EQ(t.cells, now) << "round " << round;
        // Equality rules out redrawing unchanged cells, even to bridge a short gap between two
        // changes.
        EXPECT_EQ(t.glyphs_written, differing) << "round " << round;
    }
}

TEST(TermCells, UnknownOldContentDrawsEverythingAndNothingChangedWritesNothing)
{
    std::mt19937 rng(7);
    const int cols = 80, rows = 25;
    std::vector<Term_cell> now = random_cells(rng, cols * rows);
    // Neither '?' nor colour 1 is among what random_cells draws, so every cell starts out wrong
    // and has to be written, blanks included.
    Fake_terminal t{cols, rows, std::vector<Term_cell>(cols * rows, Term_cell{U'?', 1, 1}), 0};
    std::string out;
    term_cells_update({}, now, cols, rows, out);
    run_terminal(t, out);
    EXPECT_EQ(t.cells, now);
    EXPECT_EQ(t.glyphs_written, cols * rows);

    std::string again;
    term_cells_update(now, now, cols, rows, again);
    EXPECT_TRUE(again.empty());
}

TEST(TermCells, ControlCharactersAreNeverSent)
{
    // U+009B lies above 0x20 and reaches the terminal as two UTF-8 bytes, so run_terminal's
    // control check would let it through; the glyph comparison below catches it.
    std::vector<Term_cell> now = {{U'\x1b', 0, 0}, {U'\x07', 0, 0}, {U'\x9b', 0, 0}, {U'x', 0, 0}};
    std::string out;
    term_cells_update({}, now, 4, 1, out);
    Fake_terminal t{4, 1, std::vector<Term_cell>(4), 0};
    run_terminal(t, out);
    // A control character becomes a space instead of being dropped, which keeps x in the fourth
    // column.
    EXPECT_EQ(t.cells[0].glyph, U' ');
    EXPECT_EQ(t.cells[1].glyph, U' ');
    EXPECT_EQ(t.cells[2].glyph, U' ');
    EXPECT_EQ(t.cells[3].glyph, U'x');
}

TEST(TermCells, ColoursAreSentOnlyWhenTheyChange)
{
    std::vector<Term_cell> now(10, Term_cell{U'x', 0xFF0000, 0x0000FF});
    // One odd cell splits the row into three runs of colour: cells 0 to 4, cell 5, and cells 6 to
    // 9.
    now[5].fg = 0x00FF00;
    std::string out;
    term_cells_update({}, now, 10, 1, out);
    size_t sgr = 0;
    // Each colour sequence holds "38;2;" once, in its foreground half, so counting it counts the
    // sequences.
    for (size_t p = out.find("38;2;"); p != std::string::npos; p = out.find("38;2;", p + 1)) ++sgr;
    EXPECT_EQ(sgr, 3u);  // red/blue, green/blue, red/blue again
}

}  // namespace
