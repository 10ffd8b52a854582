// Whole palettes and the fades on a private machine with the virtual clock:
// every DAC value step by step through the DAC's 6-bit rule, the 128
// retraces the paced fades take, and the wait between steps as the caller's.
#include "platform/vga/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

// One retrace period of the 70 Hz display, in microseconds.
constexpr double retrace_period_us = 1000000.0 / 70;

struct Palette : Private_machine {
    void SetUp() override
    {
        Private_machine::SetUp();
        set_video_mode(0x13);
    }
};

void fill_dac(uint8_t value)
{
    uint8_t pal[768];
    std::memset(pal, value, sizeof pal);
    dac_write(0, 256, pal);
}

uint8_t dac_value(int i) { return machine()->dac[i]; }

// From time 0 a fade's step k (1-based) writes the DAC at the end of
// retrace 2k-1 and begins step k+1 by waiting for the end of retrace 2k, so
// the start of retrace 2k falls between them.
int64_t after_fade_step(int k) { return static_cast<int64_t>(2 * k * retrace_period_us); }

void paced_grey() { fade_to_grey(); }
void paced_black() { fade_to_black(); }

}  // namespace

TEST_F(Palette, FadeToGreyStepsEveryValueThroughTheDacToFifty)
{
    // Each DAC value's expected course, step by step: 63 wraps through 0
    // (64 is stored as 0) and arrives at 50 after 51 steps; 51 is the last
    // to arrive, at step 63; 50 never moves.
    uint8_t start[768];
    for (int i = 0; i < 768; ++i) start[i] = static_cast<uint8_t>(i % 64);
    dac_write(0, 256, start);
    std::memset(work_palette, 0x2A, sizeof work_palette);
    auto expected = [](int v, int k) {
        // Value v after k steps of "+1 unless 50" with the DAC's 6-bit rule.
        for (int s = 0; s < k; ++s)
            if (v != 50) v = (v + 1) & 63;
        return v;
    };
    for (int k : {1, 13, 14, 50, 51, 62, 63, 64}) {
        dac_write(0, 256, start);
        run_until(paced_grey, after_fade_step(k));
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(dac_value(i), expected(start[i], k)) << "value " << i << " step " << k;
    }
    EXPECT_EQ(expected(63, 51), 50);
    EXPECT_NE(expected(51, 62), 50);
    EXPECT_EQ(expected(51, 63), 50);
    // Only the DAC and the fade's own scratch palette are touched.
    for (uint8_t v : work_palette) ASSERT_EQ(v, 0x2A);
}

TEST_F(Palette, FadeToGreyTracksTheValueSixtyThreeStepByStep)
{
    struct Case {
        int step;
        uint8_t of_63, of_51, of_50, of_0;
    } cases[] = {{1, 0, 52, 50, 1},    {2, 1, 53, 50, 2},    {50, 49, 37, 50, 50}, {51, 50, 38, 50, 50},
                 {62, 50, 49, 50, 50}, {63, 50, 50, 50, 50}, {64, 50, 50, 50, 50}};
    for (const Case& c : cases) {
        fill_dac(63);
        dac_write_entry(1, 51, 50, 0);
        run_until(paced_grey, after_fade_step(c.step));
        EXPECT_EQ(dac_value(0), c.of_63) << "step " << c.step;
        EXPECT_EQ(dac_value(3), c.of_51) << "step " << c.step;
        EXPECT_EQ(dac_value(4), c.of_50) << "step " << c.step;
        EXPECT_EQ(dac_value(5), c.of_0) << "step " << c.step;
    }
}

TEST_F(Palette, FadeToBlackLowersEveryValueToZeroInSixtyFourSteps)
{
    uint8_t start[768];
    for (int i = 0; i < 768; ++i) start[i] = static_cast<uint8_t>(i % 64);
    std::memset(work_palette, 0x2A, sizeof work_palette);
    for (int k : {1, 30, 63}) {
        dac_write(0, 256, start);
        run_until(paced_black, after_fade_step(k));
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(dac_value(i), start[i] > k ? start[i] - k : 0) << "value " << i;
    }
    dac_write(0, 256, start);
    fade_to_black();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac_value(i), 0);
    for (uint8_t v : work_palette) ASSERT_EQ(v, 0x2A);
}

TEST_F(Palette, PacedFadesTakeTheir128RetracesEvenWithNothingToDo)
{
    struct Case {
        void (*fade)();
        uint8_t settled;
    } cases[] = {{paced_black, 0}, {paced_grey, 50}};
    for (const Case& c : cases) {
        fill_dac(c.settled);
        wait_retrace_end();  // start just after a retrace, as the fades leave it
        int64_t before = machine_time_us();
        c.fade();
        double elapsed = static_cast<double>(machine_time_us() - before);
        EXPECT_NEAR(elapsed, 128 * retrace_period_us, 2.0);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(dac_value(i), c.settled);
    }
}

// The starintro's grey flash: the same 64 steps, waiting only for a
// retrace in progress to end.
TEST_F(Palette, WaitingOutsideTheRetraceTheGreyFadeIsOverWithinAFrame)
{
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i % 64);
    dac_write(0, 256, pal.data());
    int64_t t0 = machine_time_us();
    fade_to_grey(wait_outside_retrace);
    int64_t flash = machine_time_us() - t0;
    for (int i = 0; i < 768; ++i) ASSERT_EQ(machine()->dac[i], 50) << i;
    EXPECT_LT(flash, 1000000 / 70);

    // The paced fade to black after it: 128 retrace periods, also when the
    // palette is black already.
    t0 = machine_time_us();
    fade_to_black();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(machine()->dac[i], 0) << i;
    EXPECT_GE(machine_time_us() - t0, 127 * 1000000 / 70);
    t0 = machine_time_us();
    fade_to_black();
    EXPECT_GE(machine_time_us() - t0, 127 * 1000000 / 70);
    EXPECT_LT(machine_time_us() - t0, 130 * 1000000 / 70);
}

TEST_F(Palette, WaitingOutsideTheRetraceTheGreyFadeTakesTopValuesRoundTheWrap)
{
    std::vector<uint8_t> pal(768, 0);
    pal[0] = 63, pal[1] = 51, pal[2] = 50;
    dac_write(0, 256, pal.data());
    // The DAC keeps 6 bits: 63 -> 64 reads back 0 and climbs to 50.
    fade_to_grey(wait_outside_retrace);
    EXPECT_EQ(machine()->dac[0], 50);
    EXPECT_EQ(machine()->dac[1], 50);
    EXPECT_EQ(machine()->dac[2], 50);
}

TEST_F(Palette, LoadUploadAndReadMoveWholePalettesThroughTheSixBitDac)
{
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i);
    load_palette(pal);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac_value(i), i & 63);
    read_palette();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(work_palette[i], i & 63);
    for (int i = 0; i < 768; ++i) work_palette[i] = static_cast<uint8_t>(63 - i % 64);
    upload_palette();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac_value(i), 63 - i % 64);
}
