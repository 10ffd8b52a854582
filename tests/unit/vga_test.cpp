// The viewer's mode 13h screen on a private machine with the virtual clock:
// the title fade-in's steps and retrace pacing, the word-wide pixel write,
// the random-pixel screen and the mode switches (the palettes and fades:
// palette_test.cpp).
#include "viewer/vga/vga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/machine/keys.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/vga/palette.h"
#include "tests/unit/test_support.h"

namespace {

// One retrace period of the 70 Hz display, in microseconds.
constexpr double retrace_period_us = 1000000.0 / 70;

struct Vga : Private_machine {
    void SetUp() override
    {
        Private_machine::SetUp();
        console_init();
    }
};

uint8_t dac_value(int i) { return machine()->dac[i]; }

}  // namespace

TEST_F(Vga, FadeInClimbsFromFifteenSixtyThirdsToSixtyAndEndsExact)
{
    set_mode_13h();
    static uint8_t picture[64000];
    for (int i = 0; i < 64000; ++i) picture[i] = static_cast<uint8_t>(i * 7);
    static uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 5) % 64);
    palette[0] = 63;
    palette[1] = 1;
    palette[2] = 32;
    // Step s is uploaded at retrace s-15 after the start and held until the next.
    auto after_step = [](int s) { return static_cast<int64_t>((s - 15 + 0.5) * retrace_period_us); };
    struct Case {
        int s;
        uint8_t of_63, of_1, of_32;
    } cases[] = {{15, 15, 0, 8}, {31, 31, 0, 16}, {32, 32, 1, 16}, {59, 59, 1, 30}, {60, 60, 1, 30}};
    static const uint8_t* pic = picture;
    static const uint8_t* pal = palette;
    for (const Case& c : cases) {
        run_until([] { fade_in_picture(pic, pal, 62400); }, after_step(c.s));
        EXPECT_EQ(dac_value(0), c.of_63) << "s = " << c.s;
        EXPECT_EQ(dac_value(1), c.of_1) << "s = " << c.s;
        EXPECT_EQ(dac_value(2), c.of_32) << "s = " << c.s;
        for (int i = 3; i < 768; ++i)
            ASSERT_EQ(dac_value(i), (2 * palette[i] * c.s + 63) / 126) << "value " << i << " s = " << c.s;
    }
    // The whole fade: the first 62400 bytes shown, the rest left, the palette exact.
    std::memset(frame_buffer(), 0xEE, 65536);
    fade_in_picture(picture, palette, 62400);
    EXPECT_EQ(std::memcmp(frame_buffer(), picture, 62400), 0);
    for (int i = 62400; i < 65536; ++i) ASSERT_EQ(frame_buffer()[i], 0xEE) << "offset " << i;
    EXPECT_EQ(std::memcmp(machine()->dac, palette, 768), 0);
    EXPECT_EQ(std::memcmp(work_palette, palette, 768), 0);
}

TEST_F(Vga, FadeInIsPacedOneStepARetraceAndCopiesNoMoreThanTheScreen)
{
    set_mode_13h();
    static uint8_t picture[64000];
    std::memset(picture, 9, sizeof picture);
    uint8_t palette[768] = {};
    std::memset(frame_buffer(), 0xEE, 65536);
    wait_retrace_end();
    int64_t before = machine_time_us();
    fade_in_picture(picture, palette, 64000);
    double elapsed = static_cast<double>(machine_time_us() - before);
    // 46 steps, each followed by a wait for the next retrace.
    EXPECT_GT(elapsed, 45 * retrace_period_us);
    EXPECT_LT(elapsed, 47 * retrace_period_us);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame_buffer()[i], 9);
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(frame_buffer()[i], 0xEE);
}

TEST_F(Vga, PutPixelStoresAWordAndDropsBytesPastTheScreen)
{
    set_mode_13h();
    struct Case {
        int16_t x, y;
        uint16_t colour;
        int offset;  // of the low byte, after 16-bit wrap
    } cases[] = {
        {319, 10, 7, 10 * 320 + 319},  // its right neighbour is (0, 11)
        {0, 0, 200, 0},
        {319, 199, 5, 63999},                           // the high byte would be at 64000: dropped
        {0, 200, 9, 64000},                             // wholly off screen
        {-1, 0, 9, 65535},                              // wraps to the top of the segment
        {100, 204, 0x1234, (204 * 320 + 100) % 65536},  // 65380: off screen
        {100, 205, 0x1234, (205 * 320 + 100) % 65536},  // wraps round to 164
    };
    for (const Case& c : cases) {
        std::memset(frame_buffer(), 0xEE, 65536);
        put_pixel(c.x, c.y, c.colour);
        int high = (c.offset + 1) % 65536;
        for (int i = 0; i < 65536; ++i) {
            uint8_t want = 0xEE;
            if (i < 64000 && i == c.offset) want = static_cast<uint8_t>(c.colour & 0xFF);
            if (i < 64000 && i == high) want = static_cast<uint8_t>(c.colour >> 8);
            ASSERT_EQ(frame_buffer()[i], want) << "offset " << i << " for (" << c.x << ", " << c.y << ")";
        }
    }
}

TEST_F(Vga, ModeSwitchesSetTheConsoleRoute)
{
    set_mode_13h();
    EXPECT_EQ(video_mode(), 0x13);
    EXPECT_FALSE(direct_video);
    text_attr = 0x1E;
    set_text_mode();
    EXPECT_EQ(video_mode(), 3);
    EXPECT_TRUE(direct_video);
    EXPECT_EQ(text_attr, start_attr);
    EXPECT_EQ(window_left(), 1);
    EXPECT_EQ(window_right(), 80);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    for (int i = 0; i < 4000; i += 2) {
        ASSERT_EQ(text_memory()[i], ' ');
        ASSERT_EQ(text_memory()[i + 1], start_attr);
    }
}

TEST_F(Vga, StartUpClearsTheTextScreenOnce)
{
    write_text("left over from before");
    vga_init();
    for (int i = 0; i < 4000; i += 2) ASSERT_EQ(text_memory()[i], ' ');
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(Vga, CursorSwitchSetsTheBiosShape)
{
    set_cursor_visible(false);
    EXPECT_EQ(machine()->bios[bda_cursor_start], 9);
    EXPECT_EQ(machine()->bios[bda_cursor_end], 0);
    set_cursor_visible(true);
    EXPECT_EQ(machine()->bios[bda_cursor_start], 7);
    EXPECT_EQ(machine()->bios[bda_cursor_end], 8);
}

TEST_F(Vga, RandomPixelsRunUntilAKeyAndLeaveItForTheNextRead)
{
    std::string error;
    ASSERT_TRUE(keyscript_load("{wait 500}q", error)) << error;
    int64_t before = machine_time_us();
    random_pixels();
    int64_t elapsed = machine_time_us() - before;
    EXPECT_EQ(video_mode(), 3);
    EXPECT_TRUE(direct_video);
    // The key is still waiting.
    ASSERT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 'q');
    // Half a second of dots: thousands, in many colours, paced by the retrace.
    int drawn = 0;
    bool seen[256] = {};
    for (int i = 0; i < 64000; ++i) {
        uint8_t v = frame_buffer()[i];
        if (v) ++drawn;
        seen[v] = true;
    }
    int colours = 0;
    for (bool s : seen) colours += s;
    EXPECT_GT(drawn, 5000);
    EXPECT_GT(colours, 200);
    EXPECT_GE(elapsed, 500000);
    EXPECT_LT(elapsed, 600000);
}

TEST_F(Vga, RandomPixelsDrawAtLeastOneDotWhenAKeyIsAlreadyWaiting)
{
    ASSERT_TRUE(ring_put(key_entry_for_char('z')));
    random_pixels();
    int drawn = 0;
    for (int i = 0; i < 64000; ++i) drawn += frame_buffer()[i] != 0;
    EXPECT_LE(drawn, 1);  // colour 0 may come up
    EXPECT_EQ(read_key(), 'z');
}
