// The logo intro on a private machine: the blob's points and values, the
// motion table, the band and trail on screen, and the whole program's end.
#include "intros/logointro/logointro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "intros/crunch/crunch.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

// Rows of each blob column dx: 16 - h .. 16 + h.
const int column_half_heights[33] = {0,  4,  6,  8,  8,  9,  10, 11, 11, 12, 12, 12, 12, 12, 12, 12, 13,
                                     12, 12, 12, 12, 12, 12, 12, 11, 11, 10, 9,  8,  8,  6,  4,  0};

// The blob as a 33x33 grid of values, -1 where it has no point.
std::vector<int> blob_grid()
{
    std::vector<int> grid(33 * 33, -1);
    for (int n = 0; n < blob_points; ++n) {
        // An offset is dy * 320 + dx, so 5120 unpacks to row 16, column 0. The checks below keep
        // the grid index in range, and the -1 fill exposes a point listed twice.
        int dy = blob_offsets[n] / 320, dx = blob_offsets[n] % 320;
        EXPECT_LT(dx, 33);
        EXPECT_LT(dy, 33);
        EXPECT_EQ(grid[dy * 33 + dx], -1) << "point listed twice";
        grid[dy * 33 + dx] = blob_values[n];
    }
    return grid;
}

// Pins the order of the table as well as its shape: columns run left to right, each from top to
// bottom. Column 0 is the single offset 5120, column 1 covers rows 12 to 20 and starts at 3841,
// and the half heights add up to 663 points in all.
TEST(LogoBlob, PointsFillTheEllipseColumnByColumn)
{
    int n = 0;
    for (int dx = 0; dx < 33; ++dx)
        for (int dy = 16 - column_half_heights[dx]; dy <= 16 + column_half_heights[dx]; ++dy, ++n) {
            // Stops before reading past a table that is too short; the count after the loops
            // catches one that is too long.
            ASSERT_LT(n, blob_points);
            ASSERT_EQ(blob_offsets[n], dy * 320 + dx) << "point " << n;
        }
    EXPECT_EQ(n, blob_points);
}

TEST(LogoBlob, ValuesMiddleLinesSumAndSymmetry)
{
    std::vector<int> g = blob_grid();
    const int middle_row[33] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 7,
                                7, 7, 7, 7, 7, 7, 6, 6, 5, 5, 4, 4, 3, 2, 1, 0};
    const int middle_column[27] = {0, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 7, 7, 7,
                                   7, 7, 7, 7, 7, 6, 6, 5, 4, 4, 3, 2, 0};
    for (int dx = 0; dx < 33; ++dx) EXPECT_EQ(g[16 * 33 + dx], middle_row[dx]) << "dx " << dx;
    // Column 16 has half height 13, so its points are rows 3 to 29, the 27 values listed.
    for (int dy = 3; dy <= 29; ++dy) EXPECT_EQ(g[dy * 33 + 16], middle_column[dy - 3]) << "dy " << dy;
    int sum = 0;
    for (int n = 0; n < blob_points; ++n) {
        sum += blob_values[n];
        EXPECT_LE(blob_values[n], 7);
    }
    EXPECT_EQ(sum, 2729);
    for (int dy = 0; dy < 33; ++dy)
        for (int dx = 0; dx < 33; ++dx) {
            int v = g[dy * 33 + dx];
            // The mirror checks come before the skip, so empty cells must mirror too and the
            // outline is tested along with the values.
            EXPECT_EQ(v, g[dy * 33 + (32 - dx)]) << dx << "," << dy;
            EXPECT_EQ(v, g[(32 - dy) * 33 + dx]) << dx << "," << dy;
            if (v < 0) continue;
            // Height falls from 7 at the centre to 0 at the rim, with half-width 16 and a
            // half-height near 13.5. At dx 4 on the middle row, 7 * (1 - 144/256) is 3.06, rounded
            // up to 4 as listed. At the top of the middle column the formula gives 1 where the
            // table has 0, hence the tolerance of one.
            double f = std::ceil(7 * (1 - (dx - 16) * (dx - 16) / 256.0 - (dy - 16) * (dy - 16) / 182.0));
            f = std::fmin(7, std::fmax(0, f));
            EXPECT_LE(std::fabs(v - f), 1) << dx << "," << dy;
        }
}

TEST(LogoMotion, SineTableFollowsItsFormula)
{
    // One turn is 256 entries at amplitude 64, so entry 64 is 64 and entry 128 is 0.
    for (int i = 0; i < sine_entries; ++i)
        EXPECT_EQ(sine_table[i], std::lround(64 * std::sin(2 * M_PI * i / 256))) << i;
}

TEST(LogoMotion, FirstFramesAndRange)
{
    Blob_position first = blob_position(2, 2048, 2048);
    EXPECT_EQ(first.x, 262);
    EXPECT_EQ(first.y, 83);
    Blob_position second = blob_position(3, 2048, 2051);
    EXPECT_EQ(second.x, 260);
    EXPECT_EQ(second.y, 86);
    // A long run of the program's own stepping stays in 22..262 x 27..131
    // and reaches both ends, with no blob point past the screen.
    uint16_t t = 2, a = 2048, b = 2048;
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
    // Since 3 and 5120 share no factor, b returns to its start after 5120 frames, and t has then
    // made five whole turns. The 10240 frames thus pass twice through every pair of t and b that
    // this stepping reaches.
    for (int frame = 0; frame < 1024 * 10; ++frame) {
        Blob_position p = blob_position(t, a, b);
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
        t = (t + 1) % 1024;
        b = (b + 3) % 5120;
    }
    EXPECT_EQ(min_x, 22);
    EXPECT_EQ(max_x, 262);
    EXPECT_GE(min_y, 27);
    EXPECT_LE(max_y, 131);
    EXPECT_LT(max_y * 320 + max_x + blob_offsets[blob_points - 1], 64000);
}

class LogoScreen : public Private_machine {
protected:
    // The base class goes first because the mode is set on its machine. The trail must start
    // empty, as the tests below count the steps until old blobs come off.
    void SetUp() override
    {
        Private_machine::SetUp();
        set_video_mode(0x13);
        trail_reset();
    }
    // Returns a copy of the whole 64 KB segment, so a snapshot stays as it was while later steps
    // draw.
    std::vector<uint8_t> vram() const { return {machine()->vram, machine()->vram + 65536}; }
};

TEST_F(LogoScreen, BandHoldsPlaneInterleavedRowsAndPalette)
{
    ASSERT_EQ(logo_picture_size, 64000u);
    ASSERT_EQ(logo_palette_size, 768u);
    show_logo_band();
    const uint8_t* fb = machine()->vram;
    // Byte k of a band row belongs to plane k % 4 and comes from picture column 4 * k + k % 4: k
    // 0, 1, 2, 3, 4 read columns 0, 5, 10, 15, 16. The 80 values of k thus span all 320 columns.
    auto source = [](int y, int k) { return logo_picture[320 * y + 4 * k + (k % 4)]; };
    int lit = 0;
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(fb[64 * y + k], source(y, k)) << "row " << y << " k " << k;
            ASSERT_EQ(fb[64 * y + k + 51200], source(y, k)) << "row " << y << " k " << k;
            lit += source(y, k) != 0;
        }
    // The last row's overhang, in both bands.
    for (int k = 64; k < 80; ++k) {
        // Rows are 64 bytes apart but take 80 bytes of picture, so each next row covers the last
        // 16 bytes of the one above. Only row 199, at 199 * 64 = 12736, keeps them, which ends the
        // band at 12816.
        EXPECT_EQ(fb[12736 + k], source(199, k));
        EXPECT_EQ(fb[12736 + k + 51200], source(199, k));
    }
    for (int at = 12816; at < 51200; ++at) ASSERT_EQ(fb[at], 0) << at;
    EXPECT_GT(lit, 1000) << "the band shows the logo";
    EXPECT_EQ(std::memcmp(machine()->dac, logo_palette, 768), 0);
    // The mask is left on plane 3 alone, which is what confines the trail's writes to offsets that
    // are 3 modulo 4.
    EXPECT_EQ(machine()->map_mask, 8);
}

TEST_F(LogoScreen, LogoPictureFollowsItsLayout)
{
    // Lettering on colour 0 inside rows 4-147, columns 10-298; a 32-step
    // grey ramp at entries 0-31.
    int inked = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t c = logo_picture[y * 320 + x];
            if (y < 4 || y > 147 || x < 10 || x > 298) {
                ASSERT_EQ(c, 0) << x << "," << y;
            }
            // Counting the inked pixels keeps an all-blank picture from passing the margin checks.
            inked += c != 0;
        }
    EXPECT_GT(inked, 5000);
    // The ramp spreads 0 to 63 over 32 steps: entry 1 rounds 2.03 to 2, and entry 16 rounds 32.52
    // to 33.
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(logo_palette[3 * i + c], std::lround(63.0 * i / 31)) << i;
}

TEST_F(LogoScreen, TrailAddsOnlyPlaneThreeAndComesOffExactly)
{
    show_logo_band();
    const std::vector<uint8_t> band = vram();
    uint16_t t = 2, a = 2048, b = 2048;
    std::vector<int> positions;
    // 150 frames are well past the 60 the trail holds, so blobs have been both added and taken off
    // by the end.
    for (int frame = 0; frame < 150; ++frame) {
        Blob_position p = blob_position(t, a, b);
        trail_step(p.x, p.y);
        positions.push_back(p.y * 320 + p.x);
        t = (t + 1) % 1024;
        b = (b + 3) % 5120;
        std::vector<uint8_t> now = vram();
        for (int at = 0; at < 65536; ++at)
            if (at % 4 != 3) {
                ASSERT_EQ(now[at], band[at]) << "frame " << frame << " offset " << at;
            }
    }
    // Every byte is the band plus the last 60 blobs, modulo 256.
    std::vector<int> want(band.begin(), band.end());
    // Rebuilds the picture from the saved positions, frames 90 to 149. The sums are kept as int
    // and reduced only in the comparison, because overlapping blobs can pass 255.
    for (std::size_t f = positions.size() - trail_length; f < positions.size(); ++f)
        for (int n = 0; n < blob_points; ++n) {
            int at = positions[f] + blob_offsets[n];
            if (at % 4 == 3) want[at] += blob_values[n];
        }
    std::vector<uint8_t> now = vram();
    int changed = 0;
    for (int at = 0; at < 65536; ++at) {
        ASSERT_EQ(now[at], want[at] % 256) << at;
        changed += now[at] != band[at];
    }
    EXPECT_GT(changed, 500);
    // A step at (-1, -1) adds nothing but still takes the oldest blob off, so 60 of them must
    // bring back the band byte for byte.
    for (int n = 0; n < trail_length; ++n) trail_step(-1, -1);
    EXPECT_EQ(vram(), band);
}

TEST_F(LogoScreen, FirstSixtyStepsOnlyAddThenOneOffOneOn)
{
    const uint16_t pos = 50 * 320 + 100;
    const uint16_t core = pos + 16 * 320 + 15;  // offset 3 mod 4, value 7
    ASSERT_EQ(core % 4, 3);
    set_map_mask(8);
    // Starting at 200 forces a wrap: the eighth blob brings the byte to 256, which reads back as
    // 0. Taking blobs off must undo that wrap exactly.
    vga_store(core, 200);
    for (int n = 1; n <= trail_length; ++n) {
        trail_step(100, 50);
        ASSERT_EQ(vga_load(core), (200 + 7 * n) % 256) << "step " << n;
    }
    // From the 61st step on, the oldest blob comes off as the new one goes on.
    trail_step(100, 50);
    // One 7 goes off and one comes on, so the byte stays at 620 % 256 = 108.
    EXPECT_EQ(vga_load(core), (200 + 7 * 60) % 256);
    // This blob's rows start at 103 and the core is on row 66, so the byte drops by 7 to 101.
    trail_step(200, 100);  // far away: only the take-off reaches the core
    EXPECT_EQ(vga_load(core), (200 + 7 * 59) % 256);
    // An empty slot with (-1, -1) touches nothing; a full trail empties in 60.
    for (int n = 0; n < trail_length; ++n) trail_step(-1, -1);
    EXPECT_EQ(vga_load(core), 200);
    std::vector<uint8_t> before = vram();
    trail_step(-1, -1);
    EXPECT_EQ(vram(), before);
}

TEST_F(LogoScreen, ProgramEndsOnAWaitingKeyWithCreditsAndLeavesTheKey)
{
    // The key has to be waiting before the program starts, since nothing types during the call.
    ASSERT_TRUE(ring_put(0x1C0D));  // Enter
    EXPECT_EQ(logointro_program(0, nullptr), 0);
    EXPECT_EQ(video_mode(), 3);
    std::vector<uint8_t> want(text_screen_bytes);
    // Builds the expected screen from blanks in attribute 07 with the credits drawn over them, so
    // cells the credits leave alone must match a cleared screen.
    for (std::size_t i = 0; i < want.size(); i += 2) want[i] = ' ', want[i + 1] = 0x07;
    draw_crunched_screen(credits_screen, credits_screen_size, want.data());
    EXPECT_EQ(std::memcmp(text_memory(), want.data(), want.size()), 0);
    EXPECT_EQ(bios_cursor_column(), 0);
    EXPECT_EQ(bios_cursor_row(), 0);
    uint16_t entry = 0;
    // The program may only look at the key that ends it; the entry must still be in the ring for
    // whoever reads next.
    ASSERT_TRUE(ring_get(entry));
    EXPECT_EQ(entry, 0x1C0D);
}

}  // namespace
