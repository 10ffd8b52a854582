// The real intros, headless on virtual time and driven by key scripts: the
// shots taken along the way, the screens they end on, their exit codes and
// the key each leaves in the ring for whatever runs next.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "intros/crunch/crunch.h"
#include "intros/logointro/logointro.h"
#include "intros/starintro/starintro.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a program headless on the virtual clock with the key script `keys`
// and an exit shot named "end".
Run_result run_intro(const Stage& s, const std::vector<std::string>& argv_text, const std::string& keys)
{
    Run_options options;
    options.folder = s.run;
    options.settings = {
        {"PC_KEYS", keys}, {"PC_SHOTS", s.shots.string()}, {"PC_EXIT_SHOT", "end"}, {"PC_TIMEOUT", "600000"}};
    return run_program(argv_text.at(0), std::vector<std::string>(argv_text.begin() + 1, argv_text.end()),
                       options);
}

Shot load_shot(const Stage& s, const std::string& name)
{
    EXPECT_TRUE(fs::exists(s.shots / (name + ".png"))) << name;
    EXPECT_TRUE(fs::exists(s.shots / (name + ".txt"))) << name;
    Shot shot = read_shot(s.shots, name);
    EXPECT_TRUE(shot.ok()) << name;
    return shot;
}

// What a crunched stream shows over a freshly cleared text screen.
std::vector<uint8_t> decoded(const unsigned char* stream, std::size_t length)
{
    std::vector<uint8_t> screen(4000);
    for (std::size_t i = 0; i < screen.size(); i += 2) screen[i] = ' ', screen[i + 1] = 0x07;
    draw_crunched_screen(stream, length, screen.data());
    return screen;
}

// Row 0-24 of the text screen without its trailing blanks.
std::string text_row(const Shot& shot, int row)
{
    std::string s = shot.row(row + 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The band exactly as show_logo_band leaves it (no blob on it).
std::vector<uint8_t> logo_band()
{
    std::vector<uint8_t> band(65536, 0);
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < 80; ++k) {
            uint8_t b = logo_picture[320 * y + 4 * k + (k % 4)];
            band[64 * y + k] = b;
            band[64 * y + k + 51200] = b;
        }
    return band;
}

TEST(LogoIntroRun, BlobShowThenCreditsAndExitZero)
{
    Stage s{"intro_e2e"};
    Run_result r = run_intro(s, {LOGOINTRO_EXE}, "{wait 1000}{shot early}{wait 1500}{shot later}x");
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::vector<uint8_t> band = logo_band();
    for (const char* name : {"early", "later"}) {
        SCOPED_TRACE(name);
        Shot shot = load_shot(s, name);
        ASSERT_TRUE(shot.ok());
        EXPECT_EQ(shot.mode(), 0x13);
        EXPECT_EQ(std::memcmp(shot.dac(), logo_palette, 768), 0);
        // Only bytes at offsets 3 mod 4 move; the blob has changed some.
        int moved = 0;
        for (int at = 0; at < 64000; ++at) {
            if (at % 4 != 3) {
                ASSERT_EQ(shot.frame()[at], band[at]) << at;
            } else {
                moved += shot.frame()[at] != band[at];
            }
        }
        EXPECT_GT(moved, 1000);
    }
    // The blob has moved on between the two shots.
    EXPECT_NE(load_shot(s, "early").bytes, load_shot(s, "later").bytes);

    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.mode(), 3);
    std::vector<uint8_t> credits = decoded(credits_screen, credits_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), credits.data(), 4000), 0);
    EXPECT_NE(text_row(end, 1).find("V   O   R   T   E   Q"), std::string::npos);
}

TEST(LogoIntroRun, KeyThatEndsTheShowStaysForTheNextProgram)
{
    Stage s{"intro_e2e"};
    Run_result r = run_intro(s, {INTRO_PARENT_EXE, LOGOINTRO_EXE}, "{wait 300}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(text_row(end, 24), "child 0 key 71");
    // The child's credits stand above the parent's line.
    std::vector<uint8_t> credits = decoded(credits_screen, credits_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), credits.data(), 24 * 160), 0);
}

TEST(StarIntroRun, StarfieldBulletinBoardsAndEmptyEnd)
{
    Stage s{"intro_e2e"};
    Run_result r =
        run_intro(s, {STARINTRO_EXE},
                  "+{wait 500}{shot stars}+xy,,,,{wait 500}{shot turning}{Esc}{wait 2000}{shot bbs}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;

    for (const char* name : {"stars", "turning"}) {
        SCOPED_TRACE(name);
        Shot shot = load_shot(s, name);
        ASSERT_TRUE(shot.ok());
        EXPECT_EQ(shot.mode(), 0x13);
        // Stars only in the grey ramp 16-31, a good part of the 1000 in view.
        int lit = 0;
        for (int at = 0; at < 64000; ++at) {
            uint8_t c = shot.frame()[at];
            if (c == 0) continue;
            ASSERT_GE(c, 16) << at;
            ASSERT_LE(c, 31) << at;
            ++lit;
        }
        EXPECT_GT(lit, 100);
        EXPECT_LE(lit, star_count);
        // The standard palette's grey ramp: 16 is black, 31 white.
        EXPECT_EQ(shot.dac()[16 * 3], 0);
        EXPECT_EQ(shot.dac()[31 * 3], 63);
    }
    EXPECT_NE(load_shot(s, "stars").bytes, load_shot(s, "turning").bytes);

    Shot bbs = load_shot(s, "bbs");
    ASSERT_TRUE(bbs.ok());
    EXPECT_EQ(bbs.mode(), 3);
    std::vector<uint8_t> want = decoded(bbs_screen, bbs_screen_size);
    EXPECT_EQ(std::memcmp(bbs.text(), want.data(), 4000), 0);
    EXPECT_NE(bbs.dac()[7 * 3], 0) << "the screen is shown, not faded";

    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.mode(), 3);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(text_row(end, row), "") << row;
    EXPECT_EQ(end.dac()[7 * 3], 42) << "standard palette back";
}

TEST(StarIntroRun, ScriptShootsTheTaglineWhileItIsTyped)
{
    // The tagline never looks at the keyboard: the script's wait and shot
    // run by machine time in its delays all the same.
    Stage s{"intro_e2e"};
    Run_result r = run_intro(s, {STARINTRO_EXE}, "{wait 3000}{shot tagline}{Esc}{wait 100}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot shot = load_shot(s, "tagline");
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(shot.mode(), 3);
    const std::string row = text_row(shot, 12);
    ASSERT_GE(row.size(), 8u);
    const std::string typed = row.substr(7);
    EXPECT_GT(typed.size(), 5u) << row;
    EXPECT_LT(typed.size(), std::strlen(tagline)) << row;
    EXPECT_EQ(typed, std::string(tagline, typed.size()));
    EXPECT_EQ(row.substr(0, 7), std::string(7, ' '));
}

TEST(StarIntroRun, KeyThatEndsTheBulletinBoardsStaysForTheNextProgram)
{
    Stage s{"intro_e2e"};
    Run_result r = run_intro(s, {INTRO_PARENT_EXE, STARINTRO_EXE}, "{wait 200}{Esc}{wait 300}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(text_row(end, 24), "child 0 key 71");
}

TEST(StarIntroRun, WithoutAKeyHeadlessEndsWith124)
{
    // The script runs out while the bulletin boards wait: nobody can type.
    Stage s{"intro_e2e"};
    Run_result r = run_intro(s, {STARINTRO_EXE}, "{wait 200}{Esc}");
    EXPECT_EQ(r.exit_code, 124) << r.err;
    Shot end = load_shot(s, "end");
    std::vector<uint8_t> want = decoded(bbs_screen, bbs_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), want.data(), 4000), 0);
}

}  // namespace
