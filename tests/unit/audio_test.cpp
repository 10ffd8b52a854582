// The speaker as sound: replayed from the machine's speaker log into a WAV
// file on the virtual clock, and to the audio device by machine time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/audio/audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/sdl/sdl_library.h"
#include "tests/unit/test_support.h"

namespace {

// Full level the speaker is rendered at, and a margin for the 2 ms ramps.
constexpr int full_level = 8191;
constexpr int ramp = audio_rate / 500;

struct Wav {
    bool ok = false;
    std::vector<int16_t> samples;
};

uint32_t le(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

Wav read_wav(const std::string& path)
{
    Wav w;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return w;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() < 44) return w;
    const unsigned char* h = bytes.data();
    uint32_t data = le(h + 40, 4);
    w.ok = std::string(reinterpret_cast<const char*>(h), 4) == "RIFF" && le(h + 4, 4) == 36 + data &&
           std::string(reinterpret_cast<const char*>(h + 8), 8) == "WAVEfmt " && le(h + 20, 2) == 1 &&
           le(h + 22, 2) == 1 && le(h + 24, 4) == 44100 && le(h + 34, 2) == 16 && data == bytes.size() - 44;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        w.samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return w;
}

class Speaker : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        machine()->clock.virtual_us.store(0);
        char dir[] = "/tmp/audio_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        path = folder + "/out.wav";
    }
    void TearDown() override
    {
        audio_stop();
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    int64_t sample_at_ms(double ms) { return static_cast<int64_t>(ms * audio_rate / 1000); }
    // Sign changes in [from, to): two per period of a square wave.
    int sign_changes(const std::vector<int16_t>& s, int64_t from, int64_t to)
    {
        int changes = 0;
        int last = 0;
        for (int64_t i = from; i < to; ++i) {
            int sign = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
            if (sign != 0 && last != 0 && sign != last) ++changes;
            if (sign != 0) last = sign;
        }
        return changes;
    }
    int peak(const std::vector<int16_t>& s, int64_t from, int64_t to)
    {
        int p = 0;
        for (int64_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
        return p;
    }
    // Puts a change into the speaker log as the machine does.
    void log_change(int64_t time_us, uint16_t divisor, uint8_t gate)
    {
        Machine& m = *machine();
        uint32_t n = m.speaker.log_count.load();
        m.speaker.log[n % speaker_log_size] = Speaker_event{time_us, divisor, gate, 0};
        m.speaker.log_count.store(n + 1);
    }
    std::string folder, path;
};

TEST_F(Speaker, ToneIsASquareWaveOfTheTimerRateWhileTheGateIsOn)
{
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    wait_until_us(100000);
    speaker_tone(1000);
    wait_until_us(300000);
    speaker_off();
    wait_until_us(500000);
    audio_stop();

    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    // The file is as long as machine time ran, to the sample.
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(500));
    EXPECT_EQ(peak(w.samples, 0, sample_at_ms(100)), 0);
    EXPECT_EQ(peak(w.samples, sample_at_ms(300) + ramp + 1, w.samples.size()), 0);
    // 1193181 / (1193181 / 1000) Hz = 1000.2 Hz: 200 periods in 200 ms.
    int changes = sign_changes(w.samples, sample_at_ms(100), sample_at_ms(300));
    EXPECT_NEAR(changes, 400, 3);
    EXPECT_NEAR(peak(w.samples, sample_at_ms(150), sample_at_ms(250)), full_level, 2);
}

TEST_F(Speaker, StartAndStopRampInsteadOfClicking)
{
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    wait_until_us(10000);
    speaker_tone(200);
    wait_until_us(60000);
    speaker_off();
    wait_until_us(80000);
    audio_stop();
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    int64_t on = sample_at_ms(10), off = sample_at_ms(60);
    // The level climbs over the ramp: the first samples are small and never jump.
    EXPECT_LT(std::abs(w.samples[on + 1]), full_level / 10);
    for (int64_t i = on; i < on + ramp; ++i)
        EXPECT_LE(std::abs(w.samples[i + 1]) - std::abs(w.samples[i]), full_level / ramp + 2) << i;
    // And falls over the ramp after the stop.
    EXPECT_GT(peak(w.samples, off, off + ramp / 4), full_level / 2);
    for (int64_t i = off; i < off + ramp; ++i)
        EXPECT_LE(std::abs(w.samples[i + 1]), std::abs(w.samples[i]) + 1) << i;
    EXPECT_EQ(peak(w.samples, off + ramp + 1, w.samples.size()), 0);
}

TEST_F(Speaker, OnlyBothGateBitsSound)
{
    struct Case {
        uint8_t gate;
        bool sounds;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {0xFF, true}};
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    int64_t t = 0;
    for (const Case& c : cases) {
        log_change(t, 2711, c.gate);
        t += 100000;
    }
    log_change(t, 2711, 0);
    machine()->clock.virtual_us.store(t + 50000);
    audio_stop();
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int p = peak(w.samples, sample_at_ms(i * 100.0 + 10), sample_at_ms(i * 100.0 + 90));
        if (cases[i].sounds)
            EXPECT_GT(p, full_level / 2) << "gate " << int(cases[i].gate);
        else
            EXPECT_EQ(p, 0) << "gate " << int(cases[i].gate);
    }
}

TEST_F(Speaker, DivisorSetsThePitchAndUnhearableTonesStaySilent)
{
    struct Case {
        uint16_t divisor;
        double hz;  // 0: silent
    };
    // Divisor 0 counts 65536, as the timer does.
    const Case cases[] = {{2711, 440.1}, {1193, 1000.2}, {0, 18.2}, {11932, 100.0}, {10, 0}, {50, 0}};
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    int64_t t = 0;
    for (const Case& c : cases) {
        log_change(t, c.divisor, 3);
        t += 1000000;
    }
    log_change(t, 0, 0);
    machine()->clock.virtual_us.store(t);
    audio_stop();
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(t / 1000.0));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int64_t from = sample_at_ms(i * 1000.0), to = sample_at_ms((i + 1) * 1000.0);
        if (cases[i].hz == 0) {
            EXPECT_EQ(peak(w.samples, from + ramp + 1, to), 0) << "divisor " << cases[i].divisor;
        } else {
            EXPECT_NEAR(sign_changes(w.samples, from, to) / 2.0, cases[i].hz, 1.5)
                << "divisor " << cases[i].divisor;
        }
    }
}

TEST_F(Speaker, ManyShortBeepsOnTheVirtualClockAreAllThere)
{
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    const int beeps = 300;
    for (int i = 0; i < beeps; ++i) {
        speaker_tone(2000);
        delay_ms(5);
        speaker_off();
        delay_ms(5);
    }
    audio_stop();
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(beeps * 10.0));
    int heard = 0;
    for (int i = 0; i < beeps; ++i)
        heard += peak(w.samples, sample_at_ms(i * 10.0 + 1), sample_at_ms(i * 10.0 + 4)) > full_level / 2 &&
                 peak(w.samples, sample_at_ms(i * 10.0 + 5) + ramp + 1, sample_at_ms(i * 10.0 + 10)) == 0;
    EXPECT_EQ(heard, beeps);
}

TEST_F(Speaker, RecorderIsNeverOverrunByAFastVirtualClock)
{
    // Three times the log's size in changes, made as fast as the host can:
    // the program waits for the recorder, so every beep reaches the file.
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    const int beeps = speaker_log_size * 3 / 2;
    testing::internal::CaptureStderr();
    for (int i = 0; i < beeps; ++i) {
        speaker_tone(1000);
        delay_ms(2);
        speaker_off();
        delay_ms(2);
    }
    audio_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("some are lost"), std::string::npos) << err;
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    int heard = 0;
    for (int i = 0; i < beeps; ++i)
        heard += peak(w.samples, sample_at_ms(i * 4.0 + 0.5), sample_at_ms(i * 4.0 + 1.5)) > full_level / 2;
    EXPECT_EQ(heard, beeps);
}

TEST_F(Speaker, ChangesOverwrittenBeforeTheyWereReplayedAreReportedNotCrashedOn)
{
    // More changes than the log holds, all before the sound starts: the
    // oldest are gone, the rest still play at their times.
    const int changes = speaker_log_size + 1000;
    for (int i = 0; i < changes; ++i) log_change(i * 1000, 1193, (i % 2) ? 0 : 3);
    machine()->clock.virtual_us.store(changes * 1000);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::wav_file, path.c_str()}));
    audio_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("some are lost"), std::string::npos) << err;
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(changes));
    // The last millisecond with the gate on still sounds.
    EXPECT_GT(peak(w.samples, sample_at_ms(changes - 2), sample_at_ms(changes - 1)), 0);
}

TEST_F(Speaker, UnwritableWavFileIsRefusedAndNothingElseBreaks)
{
    std::string bad = folder + "/no/such/folder/out.wav";
    EXPECT_FALSE(audio_start(Audio_request{Audio_sink::wav_file, bad.c_str()}));
    speaker_tone(440);
    delay_ms(20);
    audio_stop();
    audio_stop();
    EXPECT_EQ(std::fopen(bad.c_str(), "rb"), nullptr);
}

int64_t tapped_frames = 0;
void count_tapped(const int16_t*, int frames) { tapped_frames += frames; }

// Sets an environment variable for the life of the object (null: unset).
struct Env_for_test {
    std::string name, old;
    bool had;
    Env_for_test(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr)
    {
        if (had) old = std::getenv(n);
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~Env_for_test()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Each request starts the back end it names, and one that cannot open falls
// back to the request's next: what runs is seen in what it does (a file, the
// tap fed by machine time, the music asked for), not only in its name.
TEST_F(Speaker, EachRequestStartsTheBackEndItNamesOrFallsBack)
{
    enum File { none, good, unmakeable, takes_nothing };
    struct Case {
        const char* what;
        Audio_request request;
        File file;
        const char* driver;  // SDL_AUDIODRIVER; null: nothing to play on
        const char* runs;
        bool started;  // audio_start's answer
        bool by_time;  // the tap hears every sample of machine time
        bool mixes;    // audio_mixes_music while it runs
    };
    using S = Audio_sink;
    // clang-format off
    const Case cases[] = {
        {"a WAV file",                       {S::wav_file},         good,          nullptr, "wav file", true,  true,  true},
        {"a WAV file that cannot be made",   {S::wav_file},         unmakeable,    nullptr, "silent",   false, false, false},
        {"a file that takes no bytes",       {S::wav_file},         takes_nothing, nullptr, "silent",   false, false, false},
        {"no file named",                    {S::wav_file},         none,          nullptr, "silent",   false, false, false},
        {"a bad WAV file, else the tap",     {S::wav_file, nullptr, S::tap}, unmakeable, nullptr, "tap", false, true, true},
        {"the tap",                          {S::tap},              none,          nullptr, "tap",      true,  true,  true},
        {"the page's pulled sound",          {S::pulled},           none,          nullptr, "pulled",   true,  false, true},
        {"nowhere",                          {S::silent},           none,          nullptr, "silent",   true,  false, false},
        {"a device to play on",              {S::device},           none,          "disk",  "device",   true,  false, true},
        {"a device with nothing to play on", {S::device},           none,          nullptr, "silent",   true,  false, false},
    };
    // clang-format on
    glob_t alsa{};
    const bool alsa_device = glob("/dev/snd/pcmC*D*p", 0, nullptr, &alsa) == 0 && alsa.gl_pathc > 0;
    globfree(&alsa);
    Env_for_test no_server("PULSE_SERVER", nullptr);
    Env_for_test no_sockets("XDG_RUNTIME_DIR", folder.c_str());
    Env_for_test raw("SDL_DISKAUDIOFILE", (folder + "/device.raw").c_str());
    audio_set_tap(count_tapped);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.driver && c.request.sink == S::device && alsa_device) continue;  // this host has a sound card
        Env_for_test driver("SDL_AUDIODRIVER", c.driver);
        std::string file = c.file == good            ? path
                           : c.file == unmakeable    ? folder + "/no/such/folder/out.wav"
                           : c.file == takes_nothing ? "/dev/full"
                                                     : "";
        Audio_request r = c.request;
        r.wav_path = file.c_str();
        tapped_frames = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(audio_start(r), c.started);
        EXPECT_STREQ(audio_sink_name(), c.runs);
        EXPECT_EQ(audio_mixes_music(), c.mixes);
        machine()->clock.virtual_us.store(machine()->clock.virtual_us.load() + 100000);
        EXPECT_TRUE(audio_stop());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(audio_sink_name(), "silent") << "still running after the stop";
        EXPECT_EQ(!err.empty(), !c.started) << err;
        const int64_t time_samples = machine_time_us() * audio_rate / 1000000;
        EXPECT_EQ(tapped_frames, c.by_time ? time_samples : 0);
        if (c.file == good) {
            Wav w = read_wav(path);
            EXPECT_TRUE(w.ok);
            EXPECT_EQ(static_cast<int64_t>(w.samples.size()), time_samples);
        }
    }
    audio_set_tap(nullptr);
    EXPECT_NE(access((folder + "/device.raw").c_str(), F_OK), 0) << "a device opened with nothing sounding";
}

// A file that takes only part of the sound (here the size limit of the
// process, as a full disk would) says so at the stop, and what it took is a
// WAV file that plays: its sizes are those of the samples written whole.
TEST_F(Speaker, WavFileCutShortSaysSoAndStillPlays)
{
    const size_t limit = 44 + 2 * 10000 + 1;  // an odd byte: half a sample gets through
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit cut = old_limit;
    cut.rlim_cur = limit;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    testing::internal::CaptureStderr();
    bool started = audio_start(Audio_request{Audio_sink::wav_file, path.c_str()});
    speaker_tone(1000);
    wait_until_us(1000000);
    speaker_off();
    bool whole = audio_stop();
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(started);
    EXPECT_FALSE(whole);
    EXPECT_NE(err.find("pc: writing PC_AUDIO_FILE failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("pc: PC_AUDIO_FILE holds only the first 0.227 s of the sound"), std::string::npos)
        << err;
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok) << "the sizes do not match what the file holds";
    ASSERT_EQ(w.samples.size(), 10000u);
    EXPECT_NEAR(sign_changes(w.samples, 0, 10000) / 2.0 / (10000.0 / audio_rate), 1000.2, 10.0);
}

// The device side, played into SDL's disk driver (a raw file in real time):
// the tone comes out as long and as high as the machine sounded it.
TEST_F(Speaker, DevicePlaysTheToneByMachineTime)
{
    std::string raw = folder + "/device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    machine()->clock.mode = Clock_mode::real;
    ASSERT_TRUE(audio_start(Audio_request{Audio_sink::device}));
    speaker_tone(880);
    delay_ms(200);
    speaker_off();
    delay_ms(300);
    audio_stop();
    std::vector<int16_t> s;
    FILE* f = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(f, nullptr) << "the device was never opened";
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, f)) > 0) s.insert(s.end(), buf, buf + n);
    std::fclose(f);
    std::remove(raw.c_str());
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) {
            if (first < 0) first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
        }
    ASSERT_GE(first, 0) << "no sound reached the device";
    EXPECT_NEAR(static_cast<double>(last - first) / audio_rate, 0.200, 0.01);
    EXPECT_NEAR(sign_changes(s, first, last) / 2.0 / (static_cast<double>(last - first) / audio_rate), 880.0,
                10.0);
    EXPECT_NEAR(peak(s, first, last), full_level, 2);
}

// Without the SDL2 library the device stays silent, as without a device:
// one line on standard error says why (a second start says nothing more),
// the music is not asked for, and the program runs on.
TEST_F(Speaker, DeviceWithoutTheLibraryIsSilentAndSaysSoOnce)
{
    sdl_library_set_name("libSDL2-not-here.so.0");
    std::string raw = folder + "/device.raw";
    std::string err_path = folder + "/stderr.txt";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    machine()->clock.mode = Clock_mode::real;
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err_fd, 0);
    dup2(err_fd, STDERR_FILENO);
    close(err_fd);
    bool mixing_at_end = true;
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(audio_start(Audio_request{Audio_sink::device}));
        speaker_tone(880);
        delay_ms(150);
        speaker_off();
        mixing_at_end = audio_mixes_music();
        audio_stop();
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::string err = file_content(err_path);
    std::remove(err_path.c_str());
    EXPECT_EQ(err.rfind("pc: no sound: cannot load SDL2: libSDL2-not-here.so.0: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(mixing_at_end) << "a device that never opened still asks for the music";
    EXPECT_NE(access(raw.c_str(), F_OK), 0) << "a device was opened";
    std::remove(raw.c_str());
}

// The pulled side (the page's audio) says when it may rest, and after a
// rest starts at the first change nobody heard: a beep that came and went
// while nobody pulled is heard whole, as the device that opens at a sound does.
TEST_F(Speaker, PulledSoundAfterARestStartsAtTheFirstChangeNotHeard)
{
    machine()->clock.virtual_us.store(1000000);
    audio_start(Audio_request{Audio_sink::pulled});
    std::vector<int16_t> s(2048);
    audio_pull(s.data(), 2048);
    EXPECT_EQ(peak(s, 0, 2048), 0);
    EXPECT_TRUE(audio_pull_quiet());
    // Nobody pulls for 3 s; then a 50 ms beep, and the player comes back
    // 30 ms after it ended (its own wake-up's delay).
    log_change(4000000, 1193, 3);
    log_change(4050000, 1193, 0);
    machine()->clock.virtual_us.store(4080000);
    EXPECT_FALSE(audio_pull_quiet());
    s.assign(8820, 0);
    audio_pull(s.data(), 8820);
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) {
            if (first < 0) first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
        }
    ASSERT_GE(first, 0) << "the beep was lost";
    EXPECT_LT(first, 4) << "the pull did not start at the beep";
    EXPECT_NEAR(static_cast<double>(last - first) / audio_rate, 0.050, 0.003);
    EXPECT_NEAR(peak(s, first, last), full_level, 2);
    EXPECT_TRUE(audio_pull_quiet()) << "the beep is over";
}

bool music_says_sounding = false;
void music_adds_nothing(float*, int, const int64_t*) {}
bool music_sounding() { return music_says_sounding; }

TEST_F(Speaker, PulledSoundIsQuietOnlyWhenSpeakerAndMusicHaveNothingToPlay)
{
    enum Music { no_music, sounding, silent, no_say };
    struct Case {
        const char* what;
        bool log;  // a change at 1 s: divisor, gate
        uint16_t divisor;
        uint8_t gate;
        bool pull;  // replayed up to 1.16 s
        Music music;
        bool quiet;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing at all",                      false, 0,    0, true,  no_music, true},
        {"a change logged, not yet replayed",   true,  1193, 0, false, no_music, false},
        {"a tone on",                           true,  1193, 3, true,  no_music, false},
        {"one gate bit only",                   true,  1193, 1, true,  no_music, true},
        {"a tone too high to hear",             true,  10,   3, true,  no_music, true},
        {"music that sounds",                   false, 0,    0, true,  sounding, false},
        {"music with nothing to play",          false, 0,    0, true,  silent,   true},
        {"music that does not say",             false, 0,    0, true,  no_say,   false},
        {"a tone on under silent music",        true,  1193, 3, true,  silent,   false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine()->clock.virtual_us.store(1000000);
        audio_start(Audio_request{Audio_sink::pulled});
        if (c.music != no_music)
            audio_set_music(music_adds_nothing, c.music == no_say ? nullptr : music_sounding);
        music_says_sounding = c.music == sounding;
        if (c.log) log_change(1000000, c.divisor, c.gate);
        machine()->clock.virtual_us.store(1200000);
        if (c.pull) {
            std::vector<int16_t> s(8820);
            audio_pull(s.data(), 8820);
        }
        EXPECT_EQ(audio_pull_quiet(), c.quiet);
        audio_set_music(nullptr);
        // The speaker off again for the next case.
        if (c.log) log_change(1200000, 1193, 0);
        audio_stop();
    }
}

}  // namespace
