// The starfield intro on a private machine: the key table, rotations and
// respawns, projection and drawing, the tagline and the whole program's end.
#include "intros/starintro/starintro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intros/crunch/crunch.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

class Starfield_test : public Private_machine {
protected:
    void SetUp() override
    {
        Private_machine::SetUp();
        // No key script here: an empty poll just finds no key, as on a
        // machine with a person at it.
        machine()->host.display = Display_kind::window;
        set_video_mode(0x13);
        starfield_reset();
        random_seed(1234);
    }
    // A star placed by hand, its last pixel off screen.
    static Star& place(int i, int x, int y, int z)
    {
        Star& s = star(i);
        s = Star{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), -1, -1};
        return s;
    }
    static uint8_t pixel(int x, int y) { return machine()->vram[y * 320 + x]; }
};

TEST(StarCompanion, FormulaWithoutSquareRoot)
{
    struct Case {
        int16_t sine, companion;
    };
    const Case cases[] = {{640, 32754}, {2640, 32554}, {10000, 29715}, {-32756, 22},
                          {0, 32767},   {-640, 32754}, {32767, 0},     {-32768, -2}};
    for (const Case& c : cases) EXPECT_EQ(companion(c.sine), c.companion) << c.sine;
}

TEST_F(Starfield_test, KeysSteerSpeedFlagsAndSines)
{
    const Starfield start = starfield();
    // Upper case and other characters do nothing; "," and "." with every
    // flag off change nothing either.
    for (uint8_t k : {uint8_t('X'), uint8_t('Y'), uint8_t('Z'), uint8_t('a'), uint8_t(0), uint8_t(','),
                      uint8_t('.'), uint8_t(27)})
        starfield_key(k);
    EXPECT_EQ(std::memcmp(&start, &starfield(), sizeof start), 0);

    starfield_key('+');
    EXPECT_EQ(starfield().speed, 288);
    starfield_key('-');
    starfield_key('-');
    EXPECT_EQ(starfield().speed, 224);
    starfield().speed = 32752;
    starfield_key('+');
    EXPECT_EQ(starfield().speed, -32752);  // wraps as a 16-bit value

    starfield_key('y');
    EXPECT_TRUE(starfield().rotate_y);
    starfield_key(',');
    EXPECT_EQ(starfield().sin_y, 660);
    EXPECT_EQ(starfield().cos_y, companion(660));
    EXPECT_EQ(starfield().sin_x, 640);
    EXPECT_EQ(starfield().cos_x, 32754);
    starfield_key('.');
    starfield_key('.');
    EXPECT_EQ(starfield().sin_y, 620);
    starfield_key('y');
    EXPECT_FALSE(starfield().rotate_y);
}

TEST_F(Starfield_test, SineWrapsAfter1607Presses)
{
    starfield_key('z');
    for (int n = 0; n < 1606; ++n) starfield_key(',');
    EXPECT_EQ(starfield().sin_z, 32760);
    starfield_key(',');
    EXPECT_EQ(starfield().sin_z, -32756);
    EXPECT_EQ(starfield().cos_z, 22);
    EXPECT_EQ(starfield().sin_x, 640);
    EXPECT_EQ(starfield().cos_y, 32754);
}

TEST_F(Starfield_test, ExtendedKeyArrivesAsZeroThenScanCode)
{
    // Alt+X: character 0 this frame, scan code 2Dh ("-") the next.
    ASSERT_TRUE(ring_put(key_entry_alt('x')));
    for (int i = 1; i <= star_count; ++i) init_star(i);
    starfield_frame();
    EXPECT_EQ(starfield().last_key, 0);
    EXPECT_EQ(starfield().speed, 256);
    starfield_frame();
    EXPECT_EQ(starfield().last_key, 0x2D);
    EXPECT_EQ(starfield().speed, 224);
    EXPECT_FALSE(starfield().rotate_x);
    // At most one key a frame.
    ASSERT_TRUE(ring_put(key_entry_for_char('+')));
    ASSERT_TRUE(ring_put(key_entry_for_char('+')));
    starfield_frame();
    EXPECT_EQ(starfield().speed, 256);
}

TEST_F(Starfield_test, IntegerRotationsFloorAndKeepSixteenBits)
{
    starfield().speed = 0;
    starfield().rotate_y = true;
    starfield().sin_y = 10000;
    starfield().cos_y = 29715;
    // x' = (1000*29715 + 5000*10000) >> 15, z' = (5000*29715 - 1000*10000) >> 15.
    Star& a = place(1, 1000, -2000, 5000);
    update_star(1);
    EXPECT_EQ(a.x, 2432);
    EXPECT_EQ(a.z, 4228);
    EXPECT_EQ(a.y, -2000);
    // A negative sum floors: -86145000 / 32768 = -2628.9 gives -2629.
    Star& b = place(2, -3000, 40, 300);
    update_star(2);
    EXPECT_EQ(b.x, -2629);
    EXPECT_EQ(b.z, 1187);
    // z' = 62000 * 32767 >> 15 = 61998 keeps its low 16 bits: -3538, which
    // is too near, so the star comes back far away.
    starfield().sin_y = 32767;
    starfield().cos_y = 32767;
    Star& c = place(3, -30000, 0, 32000);
    update_star(3);
    EXPECT_GE(c.z, 14500);
    EXPECT_LE(c.z, 15755);
    // Rotation about x and z turn (y, z) and (x, y) the same way.
    starfield().rotate_y = false;
    starfield().rotate_x = true;
    starfield().sin_x = 10000;
    starfield().cos_x = 29715;
    Star& d = place(4, 7, 1000, 5000);
    update_star(4);
    EXPECT_EQ(d.y, 2432);
    EXPECT_EQ(d.z, 4228);
    EXPECT_EQ(d.x, 7);
    starfield().rotate_x = false;
    starfield().rotate_z = true;
    starfield().sin_z = 10000;
    starfield().cos_z = 29715;
    Star& e = place(5, 1000, 5000, 3000);
    update_star(5);
    EXPECT_EQ(e.x, 2432);
    EXPECT_EQ(e.y, 4228);
    EXPECT_EQ(e.z, 3000);
}

TEST_F(Starfield_test, RespawnOnEachSide)
{
    for (int round = 0; round < 50; ++round) {
        // Too near after the step: replaced far away.
        starfield().speed = 256;
        Star& a = place(1, 100, 100, 300);
        update_star(1);
        EXPECT_GE(a.z, 14500);
        EXPECT_LE(a.z, 15755);
        // Too far (moving away): replaced close by.
        starfield().speed = -100;
        Star& b = place(2, 100, 100, 15700);
        update_star(2);
        EXPECT_GE(b.z, 256);
        EXPECT_LE(b.z, 511);
        for (const Star* s : {&a, &b}) {
            EXPECT_GE(s->x, -8192);
            EXPECT_LE(s->x, 8191);
            EXPECT_GE(s->y, -8192);
            EXPECT_LE(s->y, 8191);
        }
    }
    // The limits themselves stay.
    starfield().speed = 0;
    EXPECT_EQ(place(3, 0, 0, 256).z, 256);
    update_star(3);
    EXPECT_EQ(star(3).z, 256);
    place(4, 0, 0, 15756);
    update_star(4);
    EXPECT_EQ(star(4).z, 15756);
}

TEST_F(Starfield_test, WrapProjectionAndScreenEdges)
{
    starfield().speed = 0;
    // 14-bit wrap: 8200 -> -8184, -8200 -> 8184; d = 2560 >> 8 = 10.
    Star& a = place(1, 8200, -8200, 2560);
    update_star(1);
    EXPECT_EQ(a.x, -8184);
    EXPECT_EQ(a.y, 8184);
    EXPECT_EQ(a.screen_x, -818 + 160);  // division truncates toward zero
    EXPECT_EQ(a.screen_y, 818 + 100);
    // Column 319 and row 199 are drawn, in colour 31 - (z >> 10).
    Star& b = place(2, 1590, 995, 2560);
    update_star(2);
    EXPECT_EQ(b.screen_x, 319);
    EXPECT_EQ(b.screen_y, 199);
    EXPECT_EQ(pixel(319, 199), 29);
    // Column 320 is not: nothing lands on the next row's first pixel.
    Star& c = place(3, 1600, 0, 2560);
    update_star(3);
    EXPECT_EQ(c.screen_x, 320);
    EXPECT_EQ(pixel(0, 101), 0);
    // -100.5 truncates to -100.
    Star& d = place(4, -1005, -1000, 2560);
    update_star(4);
    EXPECT_EQ(d.screen_x, 60);
    EXPECT_EQ(d.screen_y, 0);
    EXPECT_EQ(pixel(60, 0), 29);
    // Near stars are bright, far ones dim.
    place(5, 0, 0, 15000);
    update_star(5);
    EXPECT_EQ(pixel(160, 100), 31 - (15000 >> 10));
    place(6, 10, 0, 300);
    update_star(6);
    EXPECT_EQ(pixel(170, 100), 31);
}

TEST_F(Starfield_test, EachStarErasedAndRedrawnInTurn)
{
    starfield().speed = 0;
    Star& a = place(1, 500, 0, 2560);  // drawn at (210, 100)
    update_star(1);
    ASSERT_EQ(pixel(210, 100), 29);
    // Star 2 was last drawn at the same pixel: erasing it blanks star 1.
    Star& b = place(2, 0, 500, 2560);
    b.screen_x = 210;
    b.screen_y = 100;
    update_star(2);
    EXPECT_EQ(pixel(210, 100), 0);
    EXPECT_EQ(pixel(160, 150), 29);
    // Next frame star 1 erases and draws itself again.
    update_star(1);
    EXPECT_EQ(pixel(210, 100), 29);
    EXPECT_EQ(a.screen_x, 210);
}

TEST_F(Starfield_test, StartFieldAndFirstFrame)
{
    for (int i = 1; i <= star_count; ++i) init_star(i);
    int near = 0, far = 0;
    for (int i = 1; i <= star_count; ++i) {
        const Star& s = star(i);
        ASSERT_GE(s.z, 256);
        ASSERT_LE(s.z, 16255);
        ASSERT_GE(s.x, -32767);
        ASSERT_LE(s.x, 32767);
        ASSERT_EQ(s.screen_x, 160);
        ASSERT_EQ(s.screen_y, 100);
        near += s.z < 512;
        far += s.z > 16012;
    }
    std::vector<int16_t> depth;
    for (int i = 1; i <= star_count; ++i) depth.push_back(star(i).z);
    starfield_frame();
    int replaced_far = 0, replaced_near = 0;
    for (int i = 1; i <= star_count; ++i) {
        const Star& s = star(i);
        ASSERT_GE(s.z, 256);
        ASSERT_LE(s.z, 15756);
        if (depth[i - 1] < 512)
            replaced_far += s.z >= 14500;
        else if (depth[i - 1] > 16012)
            replaced_near += s.z <= 511;
        else
            ASSERT_EQ(s.z, depth[i - 1] - 256);
    }
    EXPECT_EQ(replaced_far, near);
    EXPECT_EQ(replaced_near, far);
    // About 1.5 % each way.
    EXPECT_GT(near + far, 10);
    EXPECT_LT(near + far, 60);
}

TEST_F(Starfield_test, TaglineTypedInDarkGrey)
{
    ASSERT_EQ(std::strlen(tagline), 61u);
    EXPECT_NE(std::string(tagline).find("VORTEQ"), std::string::npos);
    set_video_mode(3);
    console_init();
    clear_screen();
    goto_xy(8, 13);
    int64_t t0 = machine_time_us();
    type_tagline();
    EXPECT_GE(machine_time_us() - t0, 61 * 150 * 1000);
    const uint8_t* row = text_memory() + 12 * 160;
    for (int n = 0; n < 61; ++n) {
        EXPECT_EQ(row[2 * (7 + n)], static_cast<uint8_t>(tagline[n])) << n;
        EXPECT_EQ(row[2 * (7 + n) + 1], (text_attr & 0x70) | 8) << n;
    }
    EXPECT_EQ(row[2 * 68], ' ');
    EXPECT_EQ(row[2 * 6], ' ');
}

TEST_F(Starfield_test, ProgramRunsToTheEmptyScreenAndLeavesTheKey)
{
    set_video_mode(3);
    ASSERT_TRUE(ring_put(key_entry_for_char('+')));
    ASSERT_TRUE(ring_put(key_entry_named("Esc")));
    ASSERT_TRUE(ring_put(key_entry_for_char('q')));
    EXPECT_EQ(starintro_program(0, nullptr), 0);
    EXPECT_EQ(video_mode(), 3);
    EXPECT_FALSE(break_check);
    // The empty screen with the standard palette; the cursor one line down.
    for (std::size_t i = 0; i < text_screen_bytes; i += 2) ASSERT_EQ(text_memory()[i], ' ') << i;
    EXPECT_EQ(bios_cursor_row(), 1);
    EXPECT_NE(machine()->dac[3 * 7], 0);
    uint16_t entry = 0;
    ASSERT_TRUE(ring_get(entry));
    EXPECT_EQ(entry, key_entry_for_char('q'));
}

}  // namespace
