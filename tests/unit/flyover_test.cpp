// The landscape flyover on a private machine: the step argument, the
// projection and fill of the front-to-back renderer, the background
// restore, the palette, the sky, the map file and the demo terrain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "intros/flyover/flyover.h"
#include "intros/flyover/land.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

constexpr uint8_t untouched = 0xEE;

struct Flyover_test : Private_machine {
    void SetUp() override
    {
        Private_machine::SetUp();
        set_video_mode(0x13);
        std::memset(frame_buffer(), untouched, 65536);
        std::memset(flyover_land_map(), 0, land_map_bytes);
        reset_column_tops();
    }
    uint8_t pixel(int x, int y) { return frame_buffer()[y * 320 + x]; }
    void set_height(int row, int column, uint8_t h) { flyover_land_map()[row * 80 + column] = h; }
    // Rows of one 4-pixel column that hold `colour` in all four pixels.
    void expect_column_rows(int column, int first, int last, uint8_t colour)
    {
        for (int y = first; y <= last; ++y)
            for (int x = 4 * column; x < 4 * column + 4; ++x)
                ASSERT_EQ(pixel(x, y), colour) << "x " << x << " y " << y;
    }
};

}  // namespace

TEST(FlyoverStep, ArgumentTable)
{
    struct Case {
        const char* text;
        int step;
    };
    // clang-format off
    const Case cases[] = {
        {"1", 1},      {"0", 0},     {"abc", 0},    {"150", 150},  {"-1", 255},  {"256", 0},
        {"$10", 16},   {"$ff", 255}, {"$FF", 255},  {"  7", 7},    {"\t9", 9},   {"+5", 5},
        {"-$1", 255},  {"12x", 0},   {"7 ", 0},     {"", 0},       {"-", 0},     {"$", 0},
        {"$g", 0},     {"1.5", 0},   {"- 3", 0},    {"1000000000000000000001", 1},
        {"-256", 0},   {"257", 1},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(parse_step(c.text), c.step) << '"' << c.text << '"';
}

TEST(FlyoverStep, CommandLine)
{
    char prog[] = "FLYOVER.EXE";
    char one[] = "1";
    char three[] = "3";
    char nine[] = "9";
    char* none[] = {prog, nullptr};
    EXPECT_EQ(step_from_command_line(1, none), 2);
    char* single[] = {prog, one, nullptr};
    EXPECT_EQ(step_from_command_line(2, single), 1);
    // Only the first argument counts.
    char* several[] = {prog, three, nine, nullptr};
    EXPECT_EQ(step_from_command_line(3, several), 3);
}

TEST_F(Flyover_test, AllZeroMapProjectsRow49To61AndNothingOffScreen)
{
    set_view(0, 0);
    render_landscape();
    // Row 0 projects to 2000 and the near rows below the screen; row 49 to
    // (20*149 + 98) / 50 = 61, the final top of every column.
    for (int c = 0; c < 80; ++c) EXPECT_EQ(flyover_column_top()[c], 61) << c;
    for (int c = 0; c < 80; ++c) {
        expect_column_rows(c, 0, 61, untouched);
        expect_column_rows(c, 62, 199, 0);
    }
    // Nothing lands in the unseen part of the segment.
    for (int off = 64000; off < 65536; ++off) ASSERT_EQ(frame_buffer()[off], untouched) << off;
}

TEST_F(Flyover_test, CameraHeightWrapsWithTheDistanceRow)
{
    // (250 + r) mod 256 is small for r >= 6: the ground seems far below the
    // eye there, so only the wrapped rows reach the screen.
    set_view(0, 250);
    render_landscape();
    // r = 49: v = 100 + 43 = 143, y = (2860 + 98) / 50 = 59.
    EXPECT_EQ(flyover_column_top()[0], 59);
    // r = 5 is 255: v = 355, y = 7110 / 6 = 1185, not drawn; r = 10 gives
    // v = 104, y = 2100 / 11 = 190, the first span.
    expect_column_rows(0, 191, 199, 0);
}

TEST_F(Flyover_test, SpansFillFromUnderTheProjectionToOnePastTheOldTop)
{
    // Column 0: three near rows of ground in front of a flat, lower plain.
    set_height(0, 0, 48);  // v = 4:  y = 80, fills 81..199 (old top 200 + 1 is off screen)
    set_height(1, 0, 47);  // v = 7:  y = 71, fills 72..81
    set_height(2, 0, 47);  // v = 8:  y = 54, fills 55..72
    set_view(0, 0);
    render_landscape();
    EXPECT_EQ(flyover_column_top()[0], 54);
    // The projected row of the final top is written by no one.
    expect_column_rows(0, 0, 54, untouched);
    expect_column_rows(0, 55, 81, 47);  // row 81: the first row of the nearer span, overwritten
    expect_column_rows(0, 82, 199, 48);
    // The plain behind (height 0, tops >= 61) is hidden in column 0 but
    // drawn as usual in column 1.
    EXPECT_EQ(flyover_column_top()[1], 61);
    expect_column_rows(1, 0, 61, untouched);
    expect_column_rows(1, 62, 199, 0);
}

TEST_F(Flyover_test, PointOnTheCurrentTopStillFillsOneRow)
{
    // Column 10: r = 47 (height 0) leaves the top at 63; r = 48 at height 1
    // projects to 3016 / 49 = 61 and fills 62..64; r = 49 at height 0 also
    // projects to 61, equal to the top, so it fills row 62 alone.
    set_height(48, 10, 1);
    set_view(0, 0);
    render_landscape();
    EXPECT_EQ(flyover_column_top()[10], 61);
    expect_column_rows(10, 61, 61, untouched);
    expect_column_rows(10, 62, 62, 0);
    expect_column_rows(10, 63, 64, 1);
    expect_column_rows(10, 65, 199, 0);
}

TEST_F(Flyover_test, FrameRestoresUpToButNotTheNewTopRow)
{
    uint8_t* sky = flyover_sky();
    for (int i = 0; i < sky_bytes; ++i) sky[i] = static_cast<uint8_t>(129 + i % 10);
    std::memset(flyover_previous_top(), 200, 80);
    // Frame at row 0: a ridge of height 60 at map row 49 tops column 0 at
    // 13 and covers rows 14..63. Frame at row 100: flat ground, top 61.
    set_height(49, 0, 60);
    set_view(0, 0);
    fly_frame();
    EXPECT_EQ(flyover_previous_top()[0], 13);
    expect_column_rows(0, 14, 63, 60);
    set_view(100, 0);
    fly_frame();
    EXPECT_EQ(flyover_previous_top()[0], 61);
    // Rows 13..60 are sky again; row 61 is written by neither the render
    // nor the restore and still shows the ridge.
    for (int y = 13; y <= 60; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(pixel(x, y), sky[y * 320 + x]) << "x " << x << " y " << y;
    expect_column_rows(0, 0, 12, untouched);
    expect_column_rows(0, 61, 61, 60);
    expect_column_rows(0, 62, 199, 0);
}

TEST_F(Flyover_test, NegativeProjectionIsNotDrawn)
{
    // Height 127 at r = 20: v = 100 - 254 + 20 = -134, y = -2640 / 21 < 0.
    set_height(20, 2, 127);
    // Height 60 at r = 3: v = -17, y = -334 / 4 = -83 (toward zero), also hidden.
    set_height(3, 3, 60);
    // Height 60 at r = 49: v = 100 - 120 + 49 = 29, y = 678 / 50 = 13: drawn.
    set_height(49, 4, 60);
    set_view(0, 0);
    render_landscape();
    for (int c : {2, 3}) {
        EXPECT_EQ(flyover_column_top()[c], 61) << c;
        expect_column_rows(c, 0, 61, untouched);
        expect_column_rows(c, 62, 199, 0);
    }
    // The plain in front left its top at 62 (row 48), so the span reaches 63.
    EXPECT_EQ(flyover_column_top()[4], 13);
    expect_column_rows(4, 14, 63, 60);
    expect_column_rows(4, 64, 199, 0);
}

TEST_F(Flyover_test, DivisionTruncatesTowardZero)
{
    // All at r = 49 over a flat plain whose top is 62 after row 48.
    // Height 75: v = -1, dividend -20 + 98 = 78, y = 1.
    // Height 77: v = -5, dividend -2, y = 0 (flooring would give -1 and hide it).
    // Height 79: v = -9, dividend -82, y = -1: hidden.
    set_height(49, 5, 75);
    set_height(49, 6, 77);
    set_height(49, 7, 79);
    set_view(0, 0);
    render_landscape();
    EXPECT_EQ(flyover_column_top()[5], 1);
    EXPECT_EQ(flyover_column_top()[6], 0);
    EXPECT_EQ(flyover_column_top()[7], 62);
    expect_column_rows(6, 0, 0, untouched);
    expect_column_rows(6, 1, 63, 77);
    expect_column_rows(7, 0, 62, untouched);
}

TEST_F(Flyover_test, FrameRowSelectsTheMapRowsAhead)
{
    // The same near ground as above, placed 100 rows on.
    set_height(100, 9, 48);
    set_view(100, 0);
    render_landscape();
    // The plain behind rises above it from r = 34 (y = 78) and overwrites row 81.
    expect_column_rows(9, 62, 81, 0);
    expect_column_rows(9, 82, 199, 48);
    EXPECT_EQ(flyover_column_top()[9], 61);
    // The camera follows the ground at columns 22 and 28.
    set_height(100, 22, 31);
    set_height(100, 28, 40);
    EXPECT_EQ(camera_height_at(100), 35);
}

TEST_F(Flyover_test, UniformMapsDrawOnlyTheirHeightAndStayOnScreen)
{
    // Every byte is a height and a colour; any camera and frame row (the
    // rows past the map's far edge included) keeps to the 64000 bytes.
    for (int h : {0, 1, 20, 127, 128, 200, 255})
        for (int camera : {0, 127, 255})
            for (int row : {0, 149, 199, 255}) {
                std::memset(frame_buffer(), untouched, 65536);
                std::memset(flyover_land_map(), h, land_map_bytes);
                reset_column_tops();
                set_view(static_cast<uint8_t>(row), static_cast<uint8_t>(camera));
                render_landscape();
                for (int c = 0; c < 80; ++c) ASSERT_LE(flyover_column_top()[c], 200);
                for (int off = 0; off < 65536; ++off) {
                    uint8_t p = frame_buffer()[off];
                    ASSERT_TRUE(p == untouched || (off < 64000 && p == h))
                        << "height " << h << " camera " << camera << " row " << row << " offset " << off;
                }
            }
    // A plain of 255 under a camera at 0 lies far above the eye: nothing shows.
    std::memset(frame_buffer(), untouched, 65536);
    std::memset(flyover_land_map(), 255, land_map_bytes);
    reset_column_tops();
    set_view(0, 0);
    render_landscape();
    for (int c = 0; c < 80; ++c) EXPECT_EQ(flyover_column_top()[c], 200);
}

TEST_F(Flyover_test, RestoreBackgroundTakesSkyAboveRow100AndBlackBelow)
{
    uint8_t* sky = flyover_sky();
    for (int i = 0; i < sky_bytes; ++i) sky[i] = static_cast<uint8_t>(1 + i % 251);
    restore_background(8, 95, 11, 104);
    for (int y = 94; y <= 105; ++y)
        for (int x = 7; x <= 12; ++x) {
            bool inside = x >= 8 && x <= 11 && y >= 95 && y <= 104;
            uint8_t want = !inside ? untouched : (y < 100 ? sky[y * 320 + x] : 0);
            ASSERT_EQ(pixel(x, y), want) << "x " << x << " y " << y;
        }
    // Nothing when y1 > y2: a column whose top is 0 asks for rows 5..-1.
    restore_background(0, 5, 3, -1);
    restore_background(0, 200, 3, 199);
    expect_column_rows(0, 0, 199, untouched);
    // Whole rows, both corners inclusive.
    restore_background(0, 0, 319, 0);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, 0), sky[x]);
    for (int off = 64000; off < 65536; ++off) ASSERT_EQ(frame_buffer()[off], untouched) << off;
}

TEST_F(Flyover_test, FlightKeepsTheSkyAboveTheGroundEveryFrame)
{
    // Over the demo terrain at step 1: after every frame, everything above
    // each column's top is background again, and the ground below it is
    // the column's heights, never sky.
    generate_land(flyover_land_map());
    random_seed(12345);
    make_sky();
    std::memcpy(frame_buffer(), flyover_sky(), sky_bytes);
    std::memset(frame_buffer() + sky_bytes, 0, 32000);
    std::memset(flyover_previous_top(), 200, 80);
    for (int row = 0; row <= 149; ++row) {
        set_view(static_cast<uint8_t>(row), 0);
        fly_frame();
        const uint8_t* top = flyover_previous_top();
        for (int c = 0; c < 80; ++c) {
            ASSERT_LE(top[c], 200);
            for (int y = 0; y < top[c]; ++y)
                for (int x = 4 * c; x < 4 * c + 4; ++x) {
                    uint8_t want = y < 100 ? flyover_sky()[y * 320 + x] : 0;
                    ASSERT_EQ(pixel(x, y), want) << "frame " << row << " x " << x << " y " << y;
                }
            for (int y = top[c] + 1; y < 200; ++y) {
                uint8_t p = pixel(4 * c, y);
                ASSERT_TRUE(p >= 1 && p <= 127) << "frame " << row << " column " << c << " y " << y;
            }
        }
        for (int c = 0; c < 80; ++c) ASSERT_EQ(flyover_column_top()[c], 200);
    }
}

TEST_F(Flyover_test, PaletteEntries)
{
    uint8_t before[768];
    dac_read(0, 256, before);
    set_flyover_palette();
    uint8_t after[768];
    dac_read(0, 256, after);
    auto entry = [&](int i) { return std::vector<int>{after[3 * i], after[3 * i + 1], after[3 * i + 2]}; };
    using V = std::vector<int>;
    EXPECT_EQ(entry(1), V({0, 0, 0}));
    EXPECT_EQ(entry(2), V({1, 1, 1}));
    EXPECT_EQ(entry(19), V({9, 9, 9}));
    EXPECT_EQ(entry(20), V({0, 0, 63}));  // blue, set after the ramp
    EXPECT_EQ(entry(21), V({10, 10, 10}));
    EXPECT_EQ(entry(127), V({63, 63, 63}));
    EXPECT_EQ(entry(128), V({0, 0, 0}));  // 64 kept as 6 bits
    for (int i = 129; i <= 138; ++i) {
        int g = (i - 128) * 6;
        EXPECT_EQ(entry(i), V({g, g, g})) << i;
    }
    EXPECT_EQ(entry(255), V({0, 20, 40}));
    // Entry 0 and 139-254 keep what the mode switch set.
    for (int i : {0, 139, 200, 254})
        for (int k = 0; k < 3; ++k) EXPECT_EQ(after[3 * i + k], before[3 * i + k]) << i;
}

TEST_F(Flyover_test, SkyIsBlackWithAboutOneStarInAHundred)
{
    random_seed(77);
    make_sky();
    int stars = 0;
    bool seen[10] = {};
    for (int i = 0; i < sky_bytes; ++i) {
        uint8_t b = flyover_sky()[i];
        if (b == 0) continue;
        ASSERT_TRUE(b >= 129 && b <= 138) << i;
        seen[b - 129] = true;
        ++stars;
    }
    // 320 expected; a fair generator stays well inside this band.
    EXPECT_GT(stars, 220);
    EXPECT_LT(stars, 430);
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(Flyover_test, MapReadsTheFirstRecordAndLeavesTheFileAlone)
{
    Scratch_folder scratch;
    std::vector<uint8_t> bytes(16100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // Found whatever the case of the name on disk.
    make_file("LAND3.MAP", bytes);
    load_land_map();
    EXPECT_EQ(std::memcmp(flyover_land_map(), bytes.data(), land_map_bytes), 0);
    EXPECT_EQ(std::filesystem::file_size("LAND3.MAP"), 16100u);
    std::ifstream in("LAND3.MAP", std::ios::binary);
    std::vector<uint8_t> again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(again, bytes);
}

TEST_F(Flyover_test, WholeRunBeepsAndLeavesTheKeyInTheRing)
{
    Scratch_folder scratch;
    std::vector<uint8_t> map(land_map_bytes);
    generate_land(map.data());
    make_file("land3.map", map);
    machine()->clock.mode = Clock_mode::virtual_time;
    // A key waiting from the start ends the flight after its first frame
    // and satisfies the final wait.
    ASSERT_TRUE(ring_put(0x1C0D));
    char prog[] = "FLYOVER.EXE";
    char* argv[] = {prog, nullptr};
    uint32_t events_before = machine()->speaker.log_count.load();
    EXPECT_EQ(flyover_program(1, argv), 0);
    EXPECT_EQ(video_mode(), 3);
    uint16_t entry = 0;
    ASSERT_TRUE(ring_get(entry));
    EXPECT_EQ(entry, 0x1C0D);
    // 500 Hz on and off, then 700 Hz on and off.
    std::vector<std::pair<int, int>> tones;
    uint32_t count = machine()->speaker.log_count.load();
    for (uint32_t n = events_before; n < count; ++n) {
        const Speaker_event& e = machine()->speaker.log[n % speaker_log_size];
        tones.push_back({(e.gate & 3) == 3 ? e.divisor : 0, e.gate & 3});
    }
    std::vector<std::pair<int, int>> want = {{1193181 / 500, 3}, {0, 0}, {1193181 / 700, 3}, {0, 0}};
    EXPECT_EQ(tones, want);
    // The beeps last 20 ms each.
    ASSERT_EQ(count - events_before, 4u);
    const Speaker_event* log = machine()->speaker.log;
    EXPECT_EQ(log[(events_before + 1) % speaker_log_size].time_us -
                  log[events_before % speaker_log_size].time_us,
              20000);
}

TEST(FlyoverLand, DemoMapIsTheGeneratedTerrain)
{
    std::vector<uint8_t> heights(land_map_bytes);
    generate_land(heights.data());
    int histogram[256] = {};
    for (uint8_t h : heights) ++histogram[h];
    EXPECT_EQ(histogram[0], 0);
    for (int h = 128; h < 256; ++h) EXPECT_EQ(histogram[h], 0) << h;
    // Blue only where the river runs, so a few per row, never whole rows.
    EXPECT_GT(histogram[20], 200);
    EXPECT_LT(histogram[20], 1200);
    // The committed demo file is what the generator writes.
    std::ifstream in(FLYOVER_DEMO_MAP, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, heights);
}
