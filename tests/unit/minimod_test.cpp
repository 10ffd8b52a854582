// The music player on modules made here: statuses for good and broken files,
// what comes out (each channel's tone, nothing above the song's band), the
// channel volumes, the repeat from the first position, stop.
//
// Without a host audio side the player carries out every call at once; the
// tests pull the sound through its mixer themselves.

#include "platform/music/minimod.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tools/modgen/modfile.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// Pitch of a 32-byte cycle at each of the notes the channels play.
const char* channel_notes[4] = {"C-2", "G-2", "C-3", "E-3"};
double note_hz(const char* note) { return 3546894.6 / mod_period(mod_note(note)) / 32.0; }

// A looped sine cycle on each chosen channel from row 0; `rows` rows long
// (a pattern break ends it early), speed 6 at 125 beats: 160 input samples
// a tick at 8000 Hz.
Mod_song tone_song(int rows = 64, unsigned channels = 0xF)
{
    Mod_song song;
    song.title = "tones";
    Mod_sample sine{"sine", {}, 64, 0, 32};
    for (int i = 0; i < 32; ++i)
        sine.data.push_back(static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * pi * i / 32.0))));
    song.samples = {sine};
    song.patterns.resize(1);
    for (int ch = 0; ch < 4; ++ch)
        if (channels & (1u << ch))
            song.patterns[0][0][ch] = Mod_note{1, mod_period(mod_note(channel_notes[ch])), 0, 0};
    if (rows < 64)
        song.patterns[0][rows - 1][0].effect = 0xD;
    song.orders = {0};
    return song;
}

void write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Power of one frequency in a block (Goertzel), per sample.
double power_at(const std::vector<float>& x, std::size_t from, std::size_t count, double hz)
{
    const double w = 2.0 * pi * hz / audio_rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(count) * count);
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double p = 0.0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i)
        p = std::max(p, static_cast<double>(std::abs(x[i])));
    return p;
}

struct Minimod : ::testing::Test {
    std::string dir;
    std::string old_dir;
    int64_t clock_us = 0;

    void SetUp() override
    {
        char buf[4096];
        old_dir = getcwd(buf, sizeof buf);
        char tmpl[] = "/tmp/minimod_test_XXXXXX";
        dir = mkdtemp(tmpl);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        machine_create_private();
        machine()->clock_mode = Clock_mode::virtual_time;
        minimod_init();
    }
    void TearDown() override
    {
        minimod_stop();
        ASSERT_EQ(chdir(old_dir.c_str()), 0);
        std::filesystem::remove_all(dir);
    }

    // The next `seconds` of the machine's music.
    std::vector<float> listen(double seconds)
    {
        const int frames = static_cast<int>(seconds * audio_rate);
        std::vector<float> out(frames, 0.0f);
        std::vector<int64_t> times(frames);
        for (int i = 0; i < frames; ++i)
            times[i] = clock_us + static_cast<int64_t>(i) * 1000000 / audio_rate;
        // In pieces of a device buffer, as the audio side asks.
        for (int at = 0; at < frames; at += 1024)
            minimod_mix(out.data() + at, std::min(1024, frames - at), times.data() + at);
        clock_us += static_cast<int64_t>(frames) * 1000000 / audio_rate;
        return out;
    }

    uint16_t play(const std::string& name, uint16_t device = minimod_sound_blaster, uint16_t end_mode = minimod_repeat)
    {
        uint16_t status = 99;
        minimod_play(status, device, 8000, 0, end_mode, name);
        return status;
    }
};

TEST_F(Minimod, StatusesForGoodAndBrokenFiles)
{
    const std::vector<uint8_t> good = mod_bytes(tone_song());
    write_file("good.mod", good);
    write_file("text.mod", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    write_file("empty.mod", {});
    std::vector<uint8_t> wrong = good;
    std::copy_n("XYZW", 4, wrong.begin() + 1080);
    write_file("wrongsig.mod", wrong);
    write_file("header.mod", std::vector<uint8_t>(good.begin(), good.begin() + 600));
    // Patterns cut off: the file ends inside the first one.
    write_file("cutpat.mod", std::vector<uint8_t>(good.begin(), good.begin() + 1084 + 512));
    {
        // Past any module's size: taken for a lack of memory.
        std::ofstream big("big.mod", std::ios::binary);
        big.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
        big.seekp(17 << 20);
        big.put('\0');
    }
    const struct {
        const char* name;
        uint16_t status;
    } cases[] = {
        {"missing.mod", minimod_not_a_module},
        {"?", minimod_not_a_module},
        {"\xE1", minimod_not_a_module},
        {"text.mod", minimod_not_a_module},
        {"empty.mod", minimod_not_a_module},
        {"wrongsig.mod", minimod_not_a_module},
        {"header.mod", minimod_not_a_module},
        {"cutpat.mod", minimod_not_a_module},
        {"big.mod", minimod_out_of_memory},
        {"GOOD.MOD", minimod_started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.name), c.status);
        // A failed start leaves nothing playing: the next good one starts.
        if (c.status != minimod_started) {
            EXPECT_EQ(peak(listen(0.05), 0, 2205), 0.0);
        }
    }
    EXPECT_EQ(play("good.mod"), minimod_already_playing);
    minimod_stop();
    EXPECT_EQ(play("good.mod"), minimod_started);
}

TEST_F(Minimod, SamplesRunningPastTheEndPlayWhatIsThere)
{
    // The last sample claims 4000 bytes; the file holds 100 of them.
    Mod_song song = tone_song();
    Mod_sample tail{"tail", std::vector<int8_t>(4000, 50), 64, 0, 0};
    song.samples.push_back(tail);
    std::vector<uint8_t> bytes = mod_bytes(song);
    bytes.resize(bytes.size() - 3900);
    write_file("short.mod", bytes);
    ASSERT_EQ(play("short.mod"), minimod_started);
    const std::vector<float> out = listen(0.5);
    EXPECT_GT(power_at(out, 4410, 8820, note_hz("C-2")), 1e-4);
}

TEST_F(Minimod, EachChannelSoundsAndNothingAboveTheSongsBand)
{
    write_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> out = listen(1.0);
    const std::size_t from = 4410, count = 22050;
    double tones = 0.0;
    for (const char* note : channel_notes) {
        SCOPED_TRACE(note);
        const double p = power_at(out, from, count, note_hz(note));
        EXPECT_GT(p, 1e-4);
        tones += p;
    }
    // Played at 8000 Hz, the song holds nothing from 4 kHz up; the images a
    // plain resampler leaves around 8 kHz (8000 - f, 8000 + f) must be gone.
    for (const char* note : channel_notes) {
        for (double image : {8000.0 - note_hz(note), 8000.0 + note_hz(note), 16000.0 - note_hz(note)}) {
            SCOPED_TRACE(image);
            EXPECT_LT(power_at(out, from, count, image), tones * 1e-7);   // -70 dB
        }
    }
    EXPECT_LT(peak(out, 0, out.size()), 1.0);
}

TEST_F(Minimod, StartRisesWithoutAClick)
{
    write_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> out = listen(0.1);
    const double full = peak(out, 2205, 2205);
    ASSERT_GT(full, 0.05);
    // The first millisecond stays well under the full level.
    EXPECT_LT(peak(out, 0, 44), full * 0.3);
}

TEST_F(Minimod, ChannelVolumesTakeEffectAtOnceAndHoldForTheNextModule)
{
    write_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> before = listen(0.3);
    minimod_set_volume(255, 0, 128, 255);
    // libxmp takes a channel's volume at its next tick (20 ms).
    listen(0.05);
    const std::vector<float> after = listen(0.3);
    const std::size_t count = after.size();
    auto p = [&](const std::vector<float>& x, int ch) { return power_at(x, 0, count, note_hz(channel_notes[ch])); };
    EXPECT_LT(p(after, 1), p(before, 1) * 1e-4);   // 0: silent (what is left is the other tones' leakage)
    EXPECT_NEAR(p(after, 2) / p(before, 2), 0.25, 0.05);             // 128: half the level
    EXPECT_NEAR(p(after, 0) / p(before, 0), 1.0, 0.05);              // the others play on
    EXPECT_NEAR(p(after, 3) / p(before, 3), 1.0, 0.05);

    minimod_stop();
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> next = listen(0.3);
    EXPECT_LT(p(next, 1), p(before, 1) * 1e-4);
    EXPECT_GT(p(next, 0), p(before, 0) * 0.5);

    // The low 8 bits count: 256 is silence, 511 full.
    minimod_set_volume(256, 511, 511, 511);
    listen(0.05);
    const std::vector<float> wrapped = listen(0.3);
    EXPECT_LT(p(wrapped, 0), p(before, 0) * 1e-4);
    EXPECT_GT(p(wrapped, 1), p(before, 1) * 0.9);
}

TEST_F(Minimod, RepeatStartsAgainFromTheFirstPosition)
{
    // Position 0: eight rows of C-2 on channel 0. Position 1: four rows of
    // E-3 on channel 1, then a jump back to position 1, which a player left
    // to itself would loop on. 12 rows: 11520 input samples, 63504 at the
    // host rate.
    Mod_song song = tone_song(8, 0x1);
    song.patterns.resize(2);
    song.patterns[1][0][1] = Mod_note{1, mod_period(mod_note("E-3")), 0, 0};
    song.patterns[1][0][0] = Mod_note{0, 0, 0xC, 0};
    song.patterns[1][3][1] = Mod_note{0, 0, 0xB, 1};
    song.orders = {0, 1};
    write_file("short.mod", mod_bytes(song));
    ASSERT_EQ(play("short.mod"), minimod_started);
    minimod_set_volume(255, 200, 255, 255);
    const std::vector<float> out = listen(4.5);
    const std::size_t length = 63504;
    const double e3 = power_at(out, 45000, 15000, note_hz("E-3"));
    ASSERT_GT(e3, 1e-4);
    // Second and third time round equal the first once the start's ramp is
    // over: C-2 again, not E-3, the volumes kept.
    for (std::size_t round : {1u, 2u}) {
        SCOPED_TRACE(round);
        double worst = 0.0;
        for (std::size_t i = 2000; i < 40000; ++i)
            worst = std::max(worst, static_cast<double>(std::abs(out[i] - out[round * length + i])));
        EXPECT_LT(worst, 0.02 * peak(out, 2000, 38000));
        EXPECT_LT(power_at(out, round * length + 2000, 15000, note_hz("E-3")), e3 * 1e-3);
    }
}

TEST_F(Minimod, WithoutRepeatTheSongEndsAndANewOneMayStart)
{
    write_file("short.mod", mod_bytes(tone_song(8, 0x1)));
    ASSERT_EQ(play("short.mod", minimod_sound_blaster, 0), minimod_started);
    const std::vector<float> out = listen(2.0);
    EXPECT_GT(peak(out, 5000, 20000), 0.05);
    EXPECT_EQ(peak(out, 60000, 20000), 0.0);
    EXPECT_EQ(play("short.mod"), minimod_started);
}

TEST_F(Minimod, StopSilencesAndIsHarmlessWhenNothingPlays)
{
    minimod_stop();
    minimod_stop();
    EXPECT_EQ(peak(listen(0.1), 0, 4410), 0.0);
    write_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    EXPECT_GT(peak(listen(0.1), 2205, 2205), 0.05);
    minimod_stop();
    EXPECT_EQ(peak(listen(0.1), 0, 4410), 0.0);
    minimod_stop();
    EXPECT_EQ(play("tones.mod"), minimod_started);
}

TEST_F(Minimod, EveryDeviceCodePlays)
{
    write_file("tones.mod", mod_bytes(tone_song()));
    std::vector<float> clean;
    for (uint16_t device : {minimod_pc_speaker, minimod_sound_blaster, minimod_sound_source, minimod_lpt_dac}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(play("tones.mod", device), minimod_started);
        const std::vector<float> out = listen(0.5);
        EXPECT_GT(power_at(out, 4410, 17640, note_hz("C-2")), 1e-4);
        minimod_stop();
    }
}

}
