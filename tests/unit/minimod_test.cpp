// The music player on modules made here: statuses for good and broken files,
// what comes out (each channel's tone at libxmp's level, nothing above the
// song's band, each device's colour), the channel volumes, the repeat from
// the first position, stop; and its resampler on pure sines.
//
// Without a host audio side the player carries out every call at once; the
// tests pull the sound through its mixer themselves.

#include "platform/music/minimod.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xmp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/music/resample.h"
#include "tests/unit/test_support.h"
#include "tests/unit/tones.h"

namespace {

// The notes the four channels play.
const char* channel_notes[4] = {"C-2", "G-2", "C-3", "E-3"};

// A looped sine cycle on each chosen channel from row 0; `rows` rows long
// (a pattern break ends it early), speed 6 at 125 beats: 160 input samples
// a tick at 8000 Hz.
Mod_song tone_song(int rows = 64, unsigned channels = 0xF)
{
    Mod_song song;
    song.title = "tones";
    song.samples = {sine_cycle()};
    song.patterns.resize(1);
    for (int ch = 0; ch < 4; ++ch)
        if (channels & (1u << ch))
            song.patterns[0][0][ch] = Mod_note{1, mod_period(mod_note(channel_notes[ch])), 0, 0};
    if (rows < 64) song.patterns[0][rows - 1][0].effect = 0xD;
    song.orders = {0};
    return song;
}

// Power of one frequency in a block of the host-rate output, per sample.
double power_at(const std::vector<float>& x, std::size_t from, std::size_t count, double hz)
{
    return ::power_at(x, from, count, hz, audio_rate);
}

struct Minimod : Scratch_machine {
    int64_t clock_us = 0;

    void SetUp() override
    {
        Scratch_machine::SetUp();
        minimod_init();
    }
    void TearDown() override
    {
        minimod_stop();
        Scratch_machine::TearDown();
    }

    // The next `seconds` of the machine's music.
    std::vector<float> listen(double seconds)
    {
        const int frames = static_cast<int>(seconds * audio_rate);
        std::vector<float> out(frames, 0.0f);
        std::vector<int64_t> times(frames);
        for (int i = 0; i < frames; ++i) times[i] = clock_us + static_cast<int64_t>(i) * 1000000 / audio_rate;
        // In pieces of a device buffer, as the audio side asks.
        for (int at = 0; at < frames; at += 1024)
            minimod_mix(out.data() + at, std::min(1024, frames - at), times.data() + at);
        clock_us += static_cast<int64_t>(frames) * 1000000 / audio_rate;
        return out;
    }

    uint16_t play(const std::string& name, uint16_t device = minimod_sound_blaster,
                  uint16_t end_mode = minimod_repeat)
    {
        uint16_t status = 99;
        minimod_play(status, device, 8000, 0, end_mode, name);
        return status;
    }
};

TEST_F(Minimod, StatusesForGoodAndBrokenFiles)
{
    const std::vector<uint8_t> good = mod_bytes(tone_song());
    make_file("good.mod", good);
    make_file("text.mod", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    make_file("empty.mod", std::string());
    std::vector<uint8_t> wrong = good;
    std::copy_n("XYZW", 4, wrong.begin() + 1080);
    make_file("wrongsig.mod", wrong);
    make_file("header.mod", std::vector<uint8_t>(good.begin(), good.begin() + 600));
    // Patterns cut off: the file ends inside the first one.
    make_file("cutpat.mod", std::vector<uint8_t>(good.begin(), good.begin() + 1084 + 512));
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
        {"missing.mod", minimod_not_a_module}, {"?", minimod_not_a_module},
        {"\xE1", minimod_not_a_module},        {"text.mod", minimod_not_a_module},
        {"empty.mod", minimod_not_a_module},   {"wrongsig.mod", minimod_not_a_module},
        {"header.mod", minimod_not_a_module},  {"cutpat.mod", minimod_not_a_module},
        {"big.mod", minimod_out_of_memory},    {"GOOD.MOD", minimod_started},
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
    make_file("short.mod", bytes);
    ASSERT_EQ(play("short.mod"), minimod_started);
    const std::vector<float> out = listen(0.5);
    EXPECT_GT(power_at(out, 4410, 8820, note_hz("C-2")), 1e-4);
}

TEST_F(Minimod, EachChannelSoundsAndNothingAboveTheSongsBand)
{
    make_file("tones.mod", mod_bytes(tone_song()));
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
            EXPECT_LT(power_at(out, from, count, image), tones * 1e-7);  // -70 dB
        }
    }
    EXPECT_LT(peak(out, 0, out.size()), 1.0);
}

// Root mean square of x[from, from + count).
double rms(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// libxmp's own render of a module at 8000 Hz, mono, as the player asks for
// it: `seconds` of it, -1..1.
std::vector<float> xmp_render(const std::vector<uint8_t>& bytes, double seconds)
{
    std::vector<float> out;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) == 0) {
        if (xmp_start_player(ctx, 8000, XMP_FORMAT_MONO) == 0) {
            xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
            std::vector<int16_t> pcm(800);
            while (out.size() < seconds * 8000 && xmp_play_buffer(ctx, pcm.data(), 1600, 0) == 0)
                for (int16_t v : pcm) out.push_back(v / 32768.0f);
            xmp_end_player(ctx);
        }
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    return out;
}

// Each tone across the band comes out at 0.7 of libxmp's own level (the
// music's share of the mix), within 0.1 dB: the resampler neither loses nor
// adds level in the band.
TEST_F(Minimod, EachToneAtLibxmpsLevel)
{
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(channel_notes[ch]);
        const std::vector<uint8_t> bytes = mod_bytes(tone_song(64, 1u << ch));
        const std::vector<float> source = xmp_render(bytes, 0.6);
        ASSERT_GE(source.size(), 4800u);
        make_file("tone.mod", bytes);
        ASSERT_EQ(play("tone.mod"), minimod_started);
        const std::vector<float> out = listen(0.6);
        minimod_stop();
        // From 0.1 s to 0.5 s in both.
        const double ours = rms(out, 4410, 17640), theirs = rms(source, 800, 3200);
        ASSERT_GT(theirs, 0.01);
        EXPECT_NEAR(20.0 * std::log10(ours / (0.7 * theirs)), 0.0, 0.1);
    }
}

TEST_F(Minimod, StartRisesWithoutAClick)
{
    make_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> out = listen(0.1);
    const double full = peak(out, 2205, 2205);
    ASSERT_GT(full, 0.05);
    // The first millisecond stays well under the full level.
    EXPECT_LT(peak(out, 0, 44), full * 0.3);
}

TEST_F(Minimod, ChannelVolumesTakeEffectAtOnceAndHoldForTheNextModule)
{
    make_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    const std::vector<float> before = listen(0.3);
    minimod_set_volume(255, 0, 128, 255);
    // libxmp takes a channel's volume at its next tick (20 ms).
    listen(0.05);
    const std::vector<float> after = listen(0.3);
    const std::size_t count = after.size();
    auto p = [&](const std::vector<float>& x, int ch) {
        return power_at(x, 0, count, note_hz(channel_notes[ch]));
    };
    EXPECT_LT(p(after, 1), p(before, 1) * 1e-4);  // 0: silent (what is left is the other tones' leakage)
    EXPECT_NEAR(p(after, 2) / p(before, 2), 0.25, 0.05);  // 128: half the level
    EXPECT_NEAR(p(after, 0) / p(before, 0), 1.0, 0.05);   // the others play on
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
    make_file("short.mod", mod_bytes(song));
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
    make_file("short.mod", mod_bytes(tone_song(8, 0x1)));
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
    make_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    EXPECT_GT(peak(listen(0.1), 2205, 2205), 0.05);
    minimod_stop();
    EXPECT_EQ(peak(listen(0.1), 0, 4410), 0.0);
    minimod_stop();
    EXPECT_EQ(play("tones.mod"), minimod_started);
}

// The page's audio rests only while the player says nothing sounds: a song
// at volume 0 goes on (and is heard again at 255), a stopped or ended one does not.
TEST_F(Minimod, SoundingWhileASongLastsEvenAtVolumeZero)
{
    EXPECT_FALSE(minimod_sounding());
    make_file("tones.mod", mod_bytes(tone_song()));
    ASSERT_EQ(play("tones.mod"), minimod_started);
    EXPECT_TRUE(minimod_sounding());
    minimod_set_volume(0, 0, 0, 0);
    listen(0.1);
    EXPECT_TRUE(minimod_sounding());
    minimod_set_volume(255, 255, 255, 255);
    minimod_stop();
    listen(0.05);
    EXPECT_FALSE(minimod_sounding());
    make_file("short.mod", mod_bytes(tone_song(8, 0x1)));
    ASSERT_EQ(play("short.mod", minimod_sound_blaster, 0), minimod_started);
    EXPECT_TRUE(minimod_sounding());
    listen(2.0);
    EXPECT_FALSE(minimod_sounding()) << "a song played once is over";
}

// What the device code changes is the sound's colour: the Sound Blaster and
// the LPT DAC (and any code the player does not know) play the clean 8 bits,
// the Sound Source and the PC speaker a low-pass (3000 and 2500 Hz), and the
// speaker only 6 bits, so a quiet tone is lost in its first step.
TEST_F(Minimod, EachDeviceCodeColoursTheSound)
{
    // C-2 (259 Hz) on channel 0 and a 16-byte cycle at B-3 (1962 Hz) on channel 1.
    Mod_song song = tone_song(64, 0x1);
    Mod_sample high{"high", {}, 64, 0, 16};
    for (int i = 0; i < 16; ++i)
        high.data.push_back(static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * pi * i / 16.0))));
    song.samples.push_back(high);
    song.patterns[0][0][1] = Mod_note{2, mod_period(mod_note("B-3")), 0, 0};
    make_file("tones.mod", mod_bytes(song));
    const double high_hz = 3546894.6 / mod_period(mod_note("B-3")) / 16.0;
    auto heard = [&](uint16_t device) {
        EXPECT_EQ(play("tones.mod", device), minimod_started);
        std::vector<float> out = listen(0.5);
        minimod_stop();
        return out;
    };
    auto tilt = [&](const std::vector<float>& out) {
        return power_at(out, 4410, 17640, high_hz) / power_at(out, 4410, 17640, note_hz("C-2"));
    };
    const std::vector<float> clean = heard(minimod_sound_blaster);
    ASSERT_GT(power_at(clean, 4410, 17640, note_hz("C-2")), 1e-4);
    ASSERT_GT(power_at(clean, 4410, 17640, high_hz), 1e-4);
    EXPECT_TRUE(heard(minimod_lpt_dac) == clean);
    EXPECT_TRUE(heard(3) == clean);
    const struct {
        uint16_t device;
        double tilt;  // |H(1962 Hz)|^2 / |H(259 Hz)|^2 of its one-pole low-pass at 8000 Hz
    } coloured[] = {{minimod_sound_source, 0.821}, {minimod_pc_speaker, 0.737}};
    for (const auto& c : coloured) {
        SCOPED_TRACE(c.device);
        const std::vector<float> out = heard(c.device);
        EXPECT_GT(power_at(out, 4410, 17640, note_hz("C-2")), 1e-4);
        EXPECT_NEAR(tilt(out) / tilt(clean), c.tilt, 0.03);
    }

    // A tone under half the speaker's 6-bit step: heard through 8 bits only.
    Mod_song quiet = tone_song(64, 0x1);
    quiet.samples[0].volume = 3;
    make_file("quiet.mod", mod_bytes(quiet));
    const struct {
        uint16_t device;
        bool heard;
    } quiet_cases[] = {
        {minimod_sound_blaster, true}, {minimod_sound_source, true}, {minimod_pc_speaker, false}};
    for (const auto& c : quiet_cases) {
        SCOPED_TRACE(c.device);
        ASSERT_EQ(play("quiet.mod", c.device), minimod_started);
        const double level = peak(listen(0.5), 4410, 17640);
        minimod_stop();
        if (c.heard)
            EXPECT_GT(level, 0.003);
        else
            EXPECT_EQ(level, 0.0);
    }
}

// The resampler on its own, fed exact sines: every output sample lies within
// a small error of the ideal sine at its time, for the rates the player
// meets and for one whose phases are too many for a row each (8009 Hz,
// blended rows). An image of the input rate, a wrong row or a lost sample
// shows as an error far above the bound.
TEST(Resampler, SinesComeOutAsTheIdealSine)
{
    const struct {
        int rate;
        bool blended;
    } rates[] = {{8000, false},  {4000, false},  {11025, false}, {16000, false},
                 {22050, false}, {48000, false}, {8009, true}};
    for (const auto& r : rates) {
        const Resample_table table = resample_table(r.rate, audio_rate);
        EXPECT_EQ(table.blended, r.blended);
        const double top = 0.3 * std::min(r.rate, audio_rate);
        for (double hz : {50.0, 440.0, top / 2, top}) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz in, a sine at " << hz << " Hz");
            const int history = resample_taps / 2 - 1;
            std::vector<float> in(static_cast<std::size_t>(r.rate) / 2 + history);
            for (std::size_t n = 0; n < in.size(); ++n)
                in[n] = static_cast<float>(0.9 * std::sin(2.0 * pi * hz * static_cast<double>(n) / r.rate));
            Resample_phase phase = 0;
            const std::size_t ready = resample_ready(table, phase, in.size() - history);
            std::vector<float> out(ready);
            const std::size_t passed = resample(table, phase, in.data() + history, out.data(), ready);
            EXPECT_LE(passed, in.size() - history);
            // Output m lies m / audio_rate past input sample `history`.
            double worst = 0.0;
            for (std::size_t m = 0; m < out.size(); ++m) {
                const double t = static_cast<double>(history) / r.rate + static_cast<double>(m) / audio_rate;
                worst = std::max(worst, std::abs(out[m] - 0.9 * std::sin(2.0 * pi * hz * t)));
            }
            ASSERT_GT(out.size(), static_cast<std::size_t>(audio_rate) / 3);
            EXPECT_LT(worst, 6e-4);  // -63 dB of the sine
        }
    }
}

// The player renders a frame only when the resampler has run out of input,
// so what it may give must be exact: every output it allows reads only the
// input there is, and one more would read past it.
TEST(Resampler, ReadyIsExactlyWhatTheInputGives)
{
    const int history = resample_taps / 2 - 1;
    for (int rate : {8000, 48000, 8009}) {
        const Resample_table table = resample_table(rate, audio_rate);
        Resample_phase phase = 0;
        std::size_t at = history;  // the input sample at or before the next output
        for (std::size_t available : {16u, 17u, 18u, 40u, 101u, 17u, 300u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << available << " samples from " << at);
            // Input as far as it goes, then a sample no output may read.
            std::vector<float> in(at + available + 1, 0.25f);
            in.back() = NAN;
            const std::size_t ready = resample_ready(table, phase, available);
            std::vector<float> out(ready + 1);
            Resample_phase probe = phase;
            resample(table, probe, in.data() + at, out.data(), ready + 1);
            for (std::size_t m = 0; m < ready; ++m) EXPECT_NEAR(out[m], 0.25f, 1e-5f) << m;
            EXPECT_TRUE(std::isnan(out[ready]));
            at += resample(table, phase, in.data() + at, out.data(), ready);
        }
    }
}

}  // namespace
