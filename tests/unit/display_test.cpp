// The speaker as sound (replayed from the machine's speaker log into a WAV
// file on the virtual clock), and the front ends refusing cleanly when there
// is nothing to show them on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/host/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

// Full level the speaker is rendered at, and a margin for the 2 ms ramps.
constexpr int full_level = 8191;
constexpr int ramp = audio_rate / 500;

struct Wav {
    bool ok = false;
    std::vector<int16_t> samples;
};

uint32_t le(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

Wav read_wav(const std::string& path) {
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
    void SetUp() override {
        machine_create_private();
        machine()->clock_mode = Clock_mode::virtual_time;
        machine()->virtual_us.store(0);
        char dir[] = "/tmp/display_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        path = folder + "/out.wav";
    }
    void TearDown() override {
        audio_stop();
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    int64_t sample_at_ms(double ms) { return static_cast<int64_t>(ms * audio_rate / 1000); }
    // Sign changes in [from, to): two per period of a square wave.
    int sign_changes(const std::vector<int16_t>& s, int64_t from, int64_t to) {
        int changes = 0;
        int last = 0;
        for (int64_t i = from; i < to; ++i) {
            int sign = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
            if (sign != 0 && last != 0 && sign != last) ++changes;
            if (sign != 0) last = sign;
        }
        return changes;
    }
    int peak(const std::vector<int16_t>& s, int64_t from, int64_t to) {
        int p = 0;
        for (int64_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
        return p;
    }
    // Puts a change into the speaker log as the machine does.
    void log_change(int64_t time_us, uint16_t divisor, uint8_t gate) {
        Machine& m = *machine();
        uint32_t n = m.speaker_log_count.load();
        m.speaker_log[n % speaker_log_size] = Speaker_event{time_us, divisor, gate, 0};
        m.speaker_log_count.store(n + 1);
    }
    std::string folder, path;
};

TEST_F(Speaker, ToneIsASquareWaveOfTheTimerRateWhileTheGateIsOn) {
    ASSERT_TRUE(audio_start(false, path.c_str()));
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

TEST_F(Speaker, StartAndStopRampInsteadOfClicking) {
    ASSERT_TRUE(audio_start(false, path.c_str()));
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
    for (int64_t i = off; i < off + ramp; ++i) EXPECT_LE(std::abs(w.samples[i + 1]), std::abs(w.samples[i]) + 1) << i;
    EXPECT_EQ(peak(w.samples, off + ramp + 1, w.samples.size()), 0);
}

TEST_F(Speaker, OnlyBothGateBitsSound) {
    struct Case {
        uint8_t gate;
        bool sounds;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {0xFF, true}};
    ASSERT_TRUE(audio_start(false, path.c_str()));
    int64_t t = 0;
    for (const Case& c : cases) {
        log_change(t, 2711, c.gate);
        t += 100000;
    }
    log_change(t, 2711, 0);
    machine()->virtual_us.store(t + 50000);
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

TEST_F(Speaker, DivisorSetsThePitchAndUnhearableTonesStaySilent) {
    struct Case {
        uint16_t divisor;
        double hz;   // 0: silent
    };
    // Divisor 0 counts 65536, as the timer does.
    const Case cases[] = {{2711, 440.1}, {1193, 1000.2}, {0, 18.2}, {11932, 100.0}, {10, 0}, {50, 0}};
    ASSERT_TRUE(audio_start(false, path.c_str()));
    int64_t t = 0;
    for (const Case& c : cases) {
        log_change(t, c.divisor, 3);
        t += 1000000;
    }
    log_change(t, 0, 0);
    machine()->virtual_us.store(t);
    audio_stop();
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(t / 1000.0));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int64_t from = sample_at_ms(i * 1000.0), to = sample_at_ms((i + 1) * 1000.0);
        if (cases[i].hz == 0) {
            EXPECT_EQ(peak(w.samples, from + ramp + 1, to), 0) << "divisor " << cases[i].divisor;
        } else {
            EXPECT_NEAR(sign_changes(w.samples, from, to) / 2.0, cases[i].hz, 1.5) << "divisor " << cases[i].divisor;
        }
    }
}

TEST_F(Speaker, ManyShortBeepsOnTheVirtualClockAreAllThere) {
    ASSERT_TRUE(audio_start(false, path.c_str()));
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

TEST_F(Speaker, RecorderIsNeverOverrunByAFastVirtualClock) {
    // Three times the log's size in changes, made as fast as the host can:
    // the program waits for the recorder, so every beep reaches the file.
    ASSERT_TRUE(audio_start(false, path.c_str()));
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

TEST_F(Speaker, ChangesOverwrittenBeforeTheyWereReplayedAreReportedNotCrashedOn) {
    // More changes than the log holds, all before the sound starts: the
    // oldest are gone, the rest still play at their times.
    const int changes = speaker_log_size + 1000;
    for (int i = 0; i < changes; ++i) log_change(i * 1000, 1193, (i % 2) ? 0 : 3);
    machine()->virtual_us.store(changes * 1000);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(audio_start(false, path.c_str()));
    audio_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("some are lost"), std::string::npos) << err;
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(static_cast<int64_t>(w.samples.size()), sample_at_ms(changes));
    // The last millisecond with the gate on still sounds.
    EXPECT_GT(peak(w.samples, sample_at_ms(changes - 2), sample_at_ms(changes - 1)), 0);
}

TEST_F(Speaker, UnwritableWavFileIsRefusedAndNothingElseBreaks) {
    std::string bad = folder + "/no/such/folder/out.wav";
    EXPECT_FALSE(audio_start(false, bad.c_str()));
    speaker_tone(440);
    delay_ms(20);
    audio_stop();
    audio_stop();
    EXPECT_EQ(std::fopen(bad.c_str(), "rb"), nullptr);
}

// The device side, played into SDL's disk driver (a raw file in real time):
// the tone comes out as long and as high as the machine sounded it.
TEST_F(Speaker, DevicePlaysTheToneByMachineTime) {
    std::string raw = folder + "/device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    machine()->clock_mode = Clock_mode::real;
    ASSERT_TRUE(audio_start(true, nullptr));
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
    EXPECT_NEAR(sign_changes(s, first, last) / 2.0 / (static_cast<double>(last - first) / audio_rate), 880.0, 10.0);
    EXPECT_NEAR(peak(s, first, last), full_level, 2);
}

TEST(FrontEnds, WindowWithoutADisplayRefusesWithAReason) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string why;
    EXPECT_FALSE(window_front_end.open(why));
    EXPECT_FALSE(why.empty());
    window_front_end.close();
    window_front_end.close();
}

TEST(FrontEnds, TerminalWithoutATerminalRefusesWithAReason) {
    int null_fd = open("/dev/null", O_RDWR);
    ASSERT_GE(null_fd, 0);
    int saved_in = dup(STDIN_FILENO);
    dup2(null_fd, STDIN_FILENO);
    std::string why;
    bool opened = terminal_front_end.open(why);
    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    close(null_fd);
    EXPECT_FALSE(opened);
    EXPECT_NE(why.find("terminal"), std::string::npos) << why;
    terminal_front_end.close();
}

// --- The window's keys, end to end in one process ---------------------------------
// A program run by pc_main in a real window (an Xvfb of our own) pushes SDL
// events as the window system would deliver them and reads what the BIOS
// keyboard gives: text input against key events, Alt with keypad digits,
// Right Alt as Alt or AltGr, and the window's own keys.

// Entries the program read, in order.
std::vector<uint16_t> keys_read;
// Whether the window was full screen after each Alt+Enter.
std::vector<bool> full_screen_seen;

SDL_Event key_event(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event down(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return key_event(SDL_KEYDOWN, sym, mod); }
SDL_Event up(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return key_event(SDL_KEYUP, sym, mod); }
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

// Delivers the events together, as one burst of the window system, then reads one key.
void deliver_and_read(std::vector<SDL_Event> events) {
    SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_ADDEVENT, 0, 0);
    keys_read.push_back(bios_read_key());
}

int typing_program(int, char**) {
    const Uint16 lalt = KMOD_LALT, ralt = KMOD_RALT;
    deliver_and_read({down('a'), text("a")});
    deliver_and_read({down(SDLK_KP_7, KMOD_NUM), text("7")});
    deliver_and_read({text("\xC3\xA9")});
    deliver_and_read({down(SDLK_LALT), down(SDLK_KP_1, lalt), up(SDLK_KP_1, lalt), down(SDLK_KP_9, lalt),
                      up(SDLK_KP_9, lalt), down(SDLK_KP_7, lalt), up(SDLK_KP_7, lalt), up(SDLK_LALT)});
    deliver_and_read({down(SDLK_RALT), down('q', ralt), text("@"), up('q', ralt), up(SDLK_RALT)});
    deliver_and_read({down('q', ralt), text("q")});
    deliver_and_read({down('q', ralt)});
    deliver_and_read({down('x', lalt), text("x")});
    deliver_and_read({down(SDLK_F5, KMOD_LCTRL), down(SDLK_RETURN, lalt), down('z'), text("z")});
    full_screen_seen.push_back((SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
    deliver_and_read({down(SDLK_RETURN, lalt), down('z'), text("z")});
    full_screen_seen.push_back((SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
    deliver_and_read({down(SDLK_F1, KMOD_LSHIFT)});
    deliver_and_read({down(SDLK_LEFT, KMOD_LCTRL)});
    deliver_and_read({down('c', KMOD_LCTRL)});
    // Closing the window ends the program, blocked in its key read.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PeepEvents(&quit, 1, SDL_ADDEVENT, 0, 0);
    bios_read_key();
    return 99;
}

class Window_keys : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            const char* d = std::getenv("DISPLAY");
            if (!d || !*d) GTEST_SKIP() << "no Xvfb and no display";
        } else {
            start_xvfb();
            ASSERT_GT(xvfb, 0) << "no X display could be started";
        }
        char dir[] = "/tmp/window_keys_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        for (const char* v : {"PC_MACHINE", "PC_KEYS", "PC_EXIT_SHOT", "PC_CLOCK", "WAYLAND_DISPLAY"}) unsetenv(v);
        setenv("PC_DISPLAY", "window", 1);
        setenv("PC_TIMEOUT", "20000", 1);
    }
    void TearDown() override {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        std::remove((folder + "/snap0000.png").c_str());
        rmdir(folder.c_str());
    }
    // A display is ours only once its lock names our server: another suite
    // may take a free-looking number at the same moment, and then the next
    // number is tried. -noreset: the server stays as it is when its last
    // client leaves, so a window made just then does not vanish.
    void start_xvfb() {
        for (int n = 160; n < 220; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
            std::string display = ":" + std::to_string(n);
            pid_t pid = fork();
            if (pid == 0) {
                int null_fd = open("/dev/null", O_WRONLY);
                dup2(null_fd, STDOUT_FILENO);
                dup2(null_fd, STDERR_FILENO);
                execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 1000; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;   // lost the number: next one
                if (lock_names(lock, pid) && access(sock.c_str(), F_OK) == 0) {
                    xvfb = pid;
                    setenv("DISPLAY", display.c_str(), 1);
                    return;
                }
                usleep(20000);
            }
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    static bool lock_names(const std::string& lock, pid_t pid) {
        FILE* f = std::fopen(lock.c_str(), "r");
        if (!f) return false;
        long owner = 0;
        bool ours = std::fscanf(f, "%ld", &owner) == 1 && owner == pid;
        std::fclose(f);
        return ours;
    }
    pid_t xvfb = -1;
    std::string folder;
};

TEST_F(Window_keys, EventsBecomeTheEntriesAPcKeyboardGives) {
    char name[] = "display_test";
    char* argv[] = {name, nullptr};
    int code = pc_main(1, argv, typing_program);
    EXPECT_EQ(code, 0) << "closing the window ends the program with a clean exit";
    const std::vector<uint16_t> expected = {
        0x1E61,   // a: from the text, not twice
        0x4737,   // keypad 7 with Num Lock: its text is not typed again
        0x0082,   // é as text: its code page 437 byte
        0x00C5,   // Alt + keypad 1 9 7
        0x0340,   // Right Alt + Q giving "@": AltGr on a German layout
        0x1000,   // Right Alt + Q giving "q": Alt+Q
        0x1000,   // Right Alt + Q with no text at all: Alt+Q
        0x2D00,   // Alt+X; its text "x" is not typed
        0x2C7A,   // Ctrl+F5 and Alt+Enter type nothing; z follows
        0x2C7A,   // Alt+Enter again, and z
        0x5400,   // Shift+F1
        0x7300,   // Ctrl+Left
        0x2E03,   // Ctrl+C
    };
    EXPECT_EQ(keys_read, expected);
    EXPECT_EQ(full_screen_seen, (std::vector<bool>{true, false})) << "Alt+Enter toggles full screen";
    struct stat st{};
    EXPECT_EQ(stat((folder + "/snap0000.png").c_str(), &st), 0) << "Ctrl+F5 saved no screenshot";
}

}  // namespace
