// The music keys of the real viewer, heard through the WAV file the headless
// host writes by machine time: a module picked and heard, "Not a mod", Esc in
// the picker, volume 0 and back, stop, a new module at full volume, the song
// again after its end, and no music at all with "No Sound".
#include <cmath>
#include <cstring>

#include "platform/music/modfile.h"
#include "tests/e2e/viewer_harness.h"
#include "tests/unit/tones.h"
#include "viewer/art/art.h"

namespace {

constexpr int wav_rate = 44100;
// The sound output "Soundblaster or Compatible", then any key at the title.
const std::string with_sound = "2{Enter}";
// A row at speed 6 and 125 beats: 120 ms.
constexpr double row_s = 0.12;

const char* scale[8] = {"C-2", "D-2", "E-2", "F-2", "G-2", "A-2", "B-2", "C-3"};

// A looped sine on channel 0: the notes given, each from its row on; `rows`
// rows long.
std::vector<uint8_t> sine_module(const std::vector<std::pair<int, const char*>>& notes, int rows)
{
    Mod_song song;
    song.title = "test tones";
    song.samples = {sine_cycle()};
    song.patterns.resize(1);
    for (const auto& [row, note] : notes)
        song.patterns[0][row][0] = Mod_note{1, mod_period(mod_note(note)), 0, 0};
    if (rows < 64) song.patterns[0][rows - 1][1].effect = 0xD;
    song.orders = {0};
    return mod_bytes(song);
}

// Eight notes up the scale, 8 rows (0.96 s) each: 7.68 s.
std::vector<uint8_t> scale_module()
{
    std::vector<std::pair<int, const char*>> notes;
    for (int i = 0; i < 8; ++i) notes.push_back({i * 8, scale[i]});
    return sine_module(notes, 64);
}

struct Wav {
    std::vector<float> samples;
    bool ok = false;

    std::size_t at(double seconds) const { return static_cast<std::size_t>(seconds * wav_rate); }
    // Loudest sample from `from` s for `length` s.
    double peak(double from, double length) const
    {
        const std::size_t a = at(from), b = at(from + length);
        return b > a ? ::peak(samples, a, b - a) : 0.0;
    }
    // The first sample of sound at or after `from` s, in seconds; -1 when none.
    double onset(double from = 0.0) const
    {
        for (std::size_t i = at(from); i < samples.size(); ++i)
            if (std::abs(samples[i]) > 0.005) return static_cast<double>(i) / wav_rate;
        return -1.0;
    }
    // The first moment from `from` s on after which `length` s stay silent.
    double silence(double from, double length = 0.1) const
    {
        for (double t = from; t + length <= duration(); t += 0.001)
            if (peak(t, length) == 0.0) return t;
        return -1.0;
    }
    double duration() const { return static_cast<double>(samples.size()) / wav_rate; }
    // Which of the scale's notes sounds loudest over 0.15 s from `from` s.
    std::string note(double from) const
    {
        std::string best = "none";
        double best_power = 1e-6;
        for (const char* n : scale) {
            const double power =
                power_at(samples, at(from), at(from + 0.15) - at(from), note_hz(n), wav_rate);
            if (power > best_power) {
                best_power = power;
                best = n;
            }
        }
        return best;
    }
};

Wav read_wav(const std::filesystem::path& path)
{
    Wav wav;
    const std::vector<uint8_t> bytes = read_bytes(path);
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVEfmt ", 8) != 0)
        return wav;
    const uint32_t rate =
        bytes[24] | bytes[25] << 8 | bytes[26] << 16 | static_cast<uint32_t>(bytes[27]) << 24;
    const uint32_t data =
        bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<uint32_t>(bytes[43]) << 24;
    if (rate != wav_rate || bytes[22] != 1 || bytes[34] != 16 || data > bytes.size() - 44) return wav;
    for (std::size_t i = 44; i + 1 < 44 + data; i += 2)
        wav.samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
    wav.ok = true;
    return wav;
}

class MusicTest : public ViewerTest {
protected:
    std::filesystem::path wav_path = scratch.root / "sound.wav";

    void make_module(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        write_bytes(dir / name, bytes);
    }

    // Runs the viewer with the sound going to the WAV file; quits from the menu.
    Wav run_heard(const std::string& keys)
    {
        Viewer_result r = run(keys, {{"PC_AUDIO_FILE", wav_path.string()}});
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        Wav wav = read_wav(wav_path);
        EXPECT_TRUE(wav.ok) << "no WAV file";
        return wav;
    }
};

TEST_F(MusicTest, PickedModuleIsHeardTheSameEveryRun)
{
    make_module("SCALE.MOD", scale_module());
    const std::string keys = with_sound + "1{shot picker}{Enter}{shot playing}{wait 2500}8";
    Wav wav = run_heard(keys);
    const std::vector<uint8_t> first = read_bytes(wav_path);
    EXPECT_EQ(trimmed(shot("picker").row(1)), "Choose A Mod :");
    EXPECT_EQ(shot("picker").attr(1, 1) & 0x0F, 5);
    // Back in the menu at once: no message, nothing to wait for.
    Shot playing = shot("playing");
    EXPECT_EQ(playing.mode(), 0x13);
    EXPECT_EQ(std::memcmp(playing.frame(), menu_picture, 63999), 0);

    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    EXPECT_EQ(wav.note(start + 0.1), "C-2");
    EXPECT_EQ(wav.note(start + 1.0), "D-2");
    EXPECT_EQ(wav.note(start + 2.0), "E-2");
    EXPECT_GT(wav.peak(start + 0.05, 2.4), 0.1);
    EXPECT_LT(wav.peak(0, wav.duration()), 0.9);
    // Quitting stops it, with a fade, before the file ends.
    EXPECT_GT(wav.peak(start + 2.4, 0.05), 0.1);
    EXPECT_EQ(wav.peak(wav.duration() - 0.001, 0.001), 0.0);

    // The virtual clock makes it the same run, sample for sample.
    std::filesystem::remove(wav_path);
    run_heard(keys);
    EXPECT_TRUE(read_bytes(wav_path) == first);
}

TEST_F(MusicTest, NotAModIsSaidAndNothingPlays)
{
    make_file("BROKEN.MOD", "this is no module, only text\r\n");
    Wav wav = run_heard(with_sound + "1{Enter}{shot message}{wait 500}{Enter}{shot menu}{wait 500}8");
    Shot message = shot("message");
    EXPECT_EQ(message.mode(), 3);
    EXPECT_EQ(trimmed(message.row(1)), "Not a mod");
    EXPECT_EQ(trimmed(message.row(2)).find("PAUSE") != std::string::npos, true) << message.row(2);
    EXPECT_EQ(shot("menu").mode(), 0x13);
    EXPECT_EQ(wav.peak(0, wav.duration()), 0.0);
}

TEST_F(MusicTest, EscInThePickerLeavesTheMusicStopped)
{
    make_module("SCALE.MOD", scale_module());
    // The second 1 stops the music first; Esc then picks nothing, and the
    // menu comes straight back (the 8 after it quits).
    Wav wav = run_heard(with_sound + "1{Enter}{wait 1500}1{wait 1000}{Esc}{wait 1500}8");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    EXPECT_GT(wav.peak(start + 0.1, 1.3), 0.1);
    const double quiet = wav.silence(start);
    EXPECT_NEAR(quiet, start + 1.5, 0.05);
    EXPECT_EQ(wav.onset(quiet), -1.0);
}

TEST_F(MusicTest, VolumeZeroSilencesWhileTheSongGoesOn)
{
    make_module("SCALE.MOD", scale_module());
    Wav wav =
        run_heard(with_sound + "1{Enter}{wait 1500}3{shot prompt}0{Enter}{wait 3000}3255{Enter}{wait 1500}8");
    Shot prompt = shot("prompt");
    EXPECT_EQ(trimmed(prompt.row(1)),
              "What Volume Would You Like The Mod To Play At [0(Silence)-255(Max)] : [   ]");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    EXPECT_EQ(wav.note(start + 1.0), "D-2");
    // Silent within a tick of the reply, for the three seconds.
    const double quiet = wav.silence(start + 1.0);
    EXPECT_NEAR(quiet, start + 1.5, 0.05);
    const double back = wav.onset(quiet);
    EXPECT_NEAR(back, start + 4.5, 0.05);
    // Where the song has got to (the fifth note, from 3.84 s), not its start.
    EXPECT_EQ(wav.note(back + 0.05), "G-2");
    EXPECT_EQ(wav.note(start + 5.0), "A-2");
}

TEST_F(MusicTest, VolumeRepliesThatAreNoNumberKeepTheVolume)
{
    make_module("SCALE.MOD", scale_module());
    // 256 is 0 by its low 8 bits; "loud" is no number and keeps it so.
    Wav wav = run_heard(with_sound + "1{Enter}{wait 1000}3256{Enter}{wait 1000}3loud{Enter}{wait 1000}8");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    const double quiet = wav.silence(start);
    EXPECT_NEAR(quiet, start + 1.0, 0.05);
    EXPECT_EQ(wav.onset(quiet), -1.0);
}

TEST_F(MusicTest, StopGivesSilenceWithoutAClick)
{
    make_module("SCALE.MOD", scale_module());
    Wav wav = run_heard(with_sound + "1{Enter}{wait 1200}2{wait 1000}2{wait 500}8");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    const double quiet = wav.silence(start);
    EXPECT_NEAR(quiet, start + 1.2, 0.03);
    EXPECT_EQ(wav.onset(quiet), -1.0);
    // The fade: the last 10 ms before silence never jump by more than the
    // music itself does.
    double steady = 0.0, fade = 0.0;
    for (std::size_t i = wav.at(start + 0.5); i < wav.at(start + 1.0); ++i)
        steady = std::max(steady, static_cast<double>(std::abs(wav.samples[i + 1] - wav.samples[i])));
    for (std::size_t i = wav.at(quiet - 0.03); i < wav.at(quiet + 0.01); ++i)
        fade = std::max(fade, static_cast<double>(std::abs(wav.samples[i + 1] - wav.samples[i])));
    EXPECT_LE(fade, steady * 1.1);
}

TEST_F(MusicTest, NewModuleStartsAtFullVolume)
{
    make_module("SCALE.MOD", scale_module());
    // Volume 0 before any module, and again while one plays: each choose_mod
    // puts every channel back to full.
    Wav wav = run_heard(with_sound + "30{Enter}1{Enter}{wait 1000}30{Enter}{wait 1000}1{Enter}{wait 1000}8");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    const double full = wav.peak(start + 0.1, 0.8);
    EXPECT_GT(full, 0.1);
    const double quiet = wav.silence(start);
    EXPECT_NEAR(quiet, start + 1.0, 0.05);
    const double again = wav.onset(quiet);
    EXPECT_NEAR(again, start + 2.0, 0.05);
    EXPECT_NEAR(wav.peak(again + 0.1, 0.8), full, full * 0.1);
    // From its start again.
    EXPECT_EQ(wav.note(again + 0.1), "C-2");
}

TEST_F(MusicTest, SongIsHeardAgainAfterItsEnd)
{
    // 8 rows: C-2, then G-2 from row 4; 0.96 s.
    make_module("SHORT.MOD", sine_module({{0, "C-2"}, {4, "G-2"}}, 8));
    Wav wav = run_heard(with_sound + "1{Enter}{wait 3500}8");
    const double start = wav.onset();
    ASSERT_GT(start, 0.0);
    const double song = 8 * row_s;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(wav.note(start + round * song + 0.1), "C-2");
        EXPECT_EQ(wav.note(start + round * song + 4 * row_s + 0.1), "G-2");
    }
    // No gap: it sounds on until the quit.
    for (double t = start + 0.05; t < start + 3.45; t += 0.05)
        EXPECT_GT(wav.peak(t, 0.05), 0.05) << t - start;
}

TEST_F(MusicTest, WithoutAnAudioDeviceEverythingElseGoesOn)
{
    make_module("SCALE.MOD", scale_module());
    // An audio driver that does not exist: no device, and no WAV file.
    Viewer_result r = run(with_sound + "1{Enter}{shot playing}{wait 1000}3"
                                       "0{Enter}{shot volume}1{Enter}{shot again}2{shot stopped}8",
                          {{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    // Each command straight back to the menu, no message on the way.
    for (const char* name : {"playing", "volume", "again", "stopped"}) {
        SCOPED_TRACE(name);
        Shot s = shot(name);
        EXPECT_EQ(s.mode(), 0x13);
        EXPECT_EQ(std::memcmp(s.frame(), menu_picture, 63999), 0);
    }
    EXPECT_EQ(trimmed(shot("again").row(1)), "");
}

TEST_F(MusicTest, MusicKeysAreRefusedWithoutSound)
{
    make_files(2);
    make_module("SCALE.MOD", scale_module());
    // 1 and Enter would pick and start the module; 3 and 0 would set a volume.
    Wav wav = run_heard(to_menu +
                        "1{shot one}{Enter}{wait 1000}2{shot two}3{shot three}0{Enter}5{shot picker}{Esc}8");
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        Shot s = shot(name);
        EXPECT_EQ(s.mode(), 0x13);
        EXPECT_EQ(std::memcmp(s.frame(), menu_picture, 63999), 0);
        EXPECT_EQ(std::memcmp(s.dac(), menu_palette, 768), 0);
    }
    EXPECT_EQ(trimmed(shot("picker").row(1)), "Choose An Ansi :");
    EXPECT_EQ(wav.peak(0, wav.duration()), 0.0);
}

}  // namespace
