// The real flyover program, headless on virtual time, driven by key scripts:
// the flight over the demo terrain, the step argument, a key that ends the
// flight, and the run-time error ends for a missing, short or read-only map.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "intros/flyover/flyover.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> demo_map() { return read_bytes(FLYOVER_DEMO_MAP); }

// Runs the program in s.run with the given arguments and PC_* settings.
Run_result run_flyover(const Stage& s, const std::vector<std::string>& args, const std::string& keys,
                       const Settings& extra = {})
{
    Run_options options;
    options.folder = s.run;
    options.settings = {{"PC_KEYS", keys}, {"PC_SHOTS", s.shots.string()}, {"PC_TIMEOUT", "60000"}};
    for (const auto& [name, value] : extra) options.settings[name] = value;
    return run_program(FLYOVER_EXE, args, options);
}

Shot load_shot(const Stage& s, const std::string& name)
{
    EXPECT_TRUE(fs::exists(s.shots / (name + ".png"))) << name;
    return read_shot(s.shots, name);
}

// The screen the flight leaves after drawing frames at the given map rows,
// worked out on a private machine with a black sky: ground pixels must
// match the program's screen exactly, black ones may be its stars.
std::vector<uint8_t> expected_screen(const std::vector<uint8_t>& map, const std::vector<int>& frame_rows)
{
    machine_create_private();
    set_video_mode(0x13);
    std::memcpy(flyover_land_map(), map.data(), land_map_bytes);
    std::memset(flyover_sky(), 0, sky_bytes);
    std::memset(flyover_previous_top(), 200, land_columns);
    reset_column_tops();
    for (int row : frame_rows) {
        set_view(static_cast<uint8_t>(row), 0);
        fly_frame();
    }
    return std::vector<uint8_t>(frame_buffer(), frame_buffer() + 64000);
}

void expect_screen_matches(const Shot& shot, const std::vector<uint8_t>& want, const std::string& what)
{
    ASSERT_TRUE(shot.ok()) << what;
    int ground = 0;
    for (int i = 0; i < 64000; ++i) {
        uint8_t got = shot.frame()[i];
        if (want[i] != 0) {
            ++ground;
            ASSERT_EQ(got, want[i]) << what << ": x " << i % 320 << " y " << i / 320;
        } else if (i < sky_bytes) {
            ASSERT_TRUE(got == 0 || (got >= 129 && got <= 138))
                << what << ": x " << i % 320 << " y " << i / 320;
        } else {
            ASSERT_EQ(got, 0) << what << ": x " << i % 320 << " y " << i / 320;
        }
    }
    // The demo terrain covers most of the screen.
    EXPECT_GT(ground, 32000) << what;
}

void expect_flyover_palette(const Shot& shot)
{
    const uint8_t* dac = shot.dac();
    auto entry = [&](int i) { return std::vector<int>{dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]}; };
    using V = std::vector<int>;
    EXPECT_EQ(entry(20), V({0, 0, 63}));
    EXPECT_EQ(entry(64), V({32, 32, 32}));
    EXPECT_EQ(entry(128), V({0, 0, 0}));
    EXPECT_EQ(entry(138), V({60, 60, 60}));
    EXPECT_EQ(entry(255), V({0, 20, 40}));
}

std::vector<int> rows_from(int first, int step, int last)
{
    std::vector<int> rows;
    for (int r = first; r <= last; r += step) rows.push_back(r);
    return rows;
}

}  // namespace

TEST(FlyoverE2e, DemoFlightEndsOnKeyWithExitZero)
{
    Stage s{"flyover_e2e"};
    std::vector<uint8_t> map = demo_map();
    ASSERT_EQ(map.size(), static_cast<size_t>(land_map_bytes));
    write_bytes(s.run / "LAND3.MAP", map);
    Run_result r =
        run_flyover(s, {}, "{wait 300}{shot early}{wait 2000}{shot final}x", {{"PC_EXIT_SHOT", "exit"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Shot final_shot = load_shot(s, "final");
    ASSERT_TRUE(final_shot.ok());
    EXPECT_EQ(final_shot.mode(), 0x13);
    expect_flyover_palette(final_shot);
    // 75 frames at map rows 0, 2, ..., 148 under the starry sky.
    expect_screen_matches(final_shot, expected_screen(map, rows_from(0, 2, 148)), "final");
    int stars = 0;
    for (int i = 0; i < 320 * 10; ++i) stars += final_shot.frame()[i] >= 129 && final_shot.frame()[i] <= 138;
    EXPECT_GT(stars, 5);
    // It moved: the early picture is another one.
    Shot early = load_shot(s, "early");
    ASSERT_TRUE(early.ok());
    EXPECT_NE(std::memcmp(early.frame(), final_shot.frame(), 64000), 0);
    // Back in text mode at the end; the map is untouched.
    Shot exit_shot = load_shot(s, "exit");
    ASSERT_TRUE(exit_shot.ok());
    EXPECT_EQ(exit_shot.mode(), 3);
    EXPECT_EQ(read_bytes(s.run / "LAND3.MAP"), map);
}

TEST(FlyoverE2e, StepArgumentSetsTheFramesFlown)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<int> rows;
    };
    // Step 0 draws the first frame until the key; 150 and -1 (255) stop
    // after one frame; 1 flies 150 frames; further arguments are ignored.
    // clang-format off
    const Case cases[] = {
        {{"1"}, rows_from(0, 1, 149)},  {{"abc"}, {0}},  {{"0"}, {0}},  {{"150"}, {0}},
        {{"-1"}, {0}},                  {{"256"}, {0}},  {{"$10", "1"}, rows_from(0, 16, 144)},
        {{"3", "x"}, rows_from(0, 3, 147)},
    };
    // clang-format on
    std::vector<uint8_t> map = demo_map();
    for (const Case& c : cases) {
        Stage s{"flyover_e2e"};
        write_bytes(s.run / "land3.map", map);
        Run_result r = run_flyover(s, c.args, "{wait 3000}{shot final}x");
        std::string what = "argument " + c.args[0];
        EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
        Shot shot = load_shot(s, "final");
        expect_screen_matches(shot, expected_screen(map, c.rows), what);
    }
}

TEST(FlyoverE2e, KeyDuringFlightEndsItAndSatisfiesTheFinalWait)
{
    Stage s{"flyover_e2e"};
    std::vector<uint8_t> map = demo_map();
    write_bytes(s.run / "land3.map", map);
    // The full flight takes over a second of machine time: with a limit of
    // 600 ms the run only ends well if the key cut it short, and only with
    // exit 0 if that same key (never read) also ended the final wait, since
    // the script has nothing after it.
    Run_result r = run_flyover(s, {}, "{wait 300}{shot during}x", {{"PC_TIMEOUT", "600"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Shot during = load_shot(s, "during");
    ASSERT_TRUE(during.ok());
    EXPECT_EQ(during.mode(), 0x13);
}

TEST(FlyoverE2e, FlightWithoutKeysEndsWithTheScript)
{
    Stage s{"flyover_e2e"};
    write_bytes(s.run / "land3.map", demo_map());
    // Headless, nobody can press the key the last picture waits for.
    Run_result r = run_flyover(s, {}, "");
    EXPECT_EQ(r.exit_code, 124) << r.err;
}

TEST(FlyoverE2e, MapFailuresEndWithTheRuntimeErrorReport)
{
    struct Case {
        const char* what;
        int bytes;  // -1: no file
        bool read_only;
        int exit_code;
        const char* report;
    };
    // clang-format off
    const Case cases[] = {
        {"missing", -1, false, 2, "Runtime error 002 at 0000:00A3."},
        {"empty", 0, false, 100, "Runtime error 100 at 0000:00C5."},
        {"short", 15999, false, 100, "Runtime error 100 at 0000:00C5."},
        {"read-only", 16000, true, 5, "Runtime error 005 at 0000:00A3."},
    };
    // clang-format on
    std::vector<uint8_t> map = demo_map();
    for (const Case& c : cases) {
        Stage s{"flyover_e2e"};
        fs::path file = s.run / "Land3.Map";
        std::vector<uint8_t> content;
        if (c.bytes >= 0) {
            content.assign(map.begin(), map.begin() + c.bytes);
            write_bytes(file, content);
            if (c.read_only) chmod(file.c_str(), 0444);
        }
        Run_result r = run_flyover(s, {}, "x", {{"PC_EXIT_SHOT", "exit"}});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(c.report) + "\n"), std::string::npos) << c.what << ": " << r.err;
        // The file is left as it was.
        if (c.bytes >= 0)
            EXPECT_EQ(read_bytes(file), content) << c.what;
        else
            EXPECT_FALSE(fs::exists(file)) << c.what;
        // The screen stays in graphics mode with the sky and the palette.
        Shot shot = load_shot(s, "exit");
        ASSERT_TRUE(shot.ok()) << c.what;
        EXPECT_EQ(shot.mode(), 0x13) << c.what;
        expect_flyover_palette(shot);
        int stars = 0;
        // Rows 16 on: the report may be drawn in the top text rows.
        for (int i = 320 * 16; i < sky_bytes; ++i) {
            uint8_t p = shot.frame()[i];
            ASSERT_TRUE(p == 0 || (p >= 129 && p <= 138)) << c.what << " at " << i;
            stars += p != 0;
        }
        EXPECT_GT(stars, 150) << c.what;
        for (int i = sky_bytes; i < 64000; ++i) ASSERT_EQ(shot.frame()[i], 0) << c.what << " at " << i;
    }
}
