// The front ends refusing cleanly when there is nothing to show them on,
// their blink clock, and the window's keys end to end in one process.
#include <gtest/gtest.h>

#include <chrono>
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

#include "platform/host/frontend.h"
#include "platform/host/host.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/window/window.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/retrace.h"
#include "platform/sdl/sdl_library.h"
#include "tests/unit/test_support.h"

namespace {

TEST(FrontEnds, WindowWithoutADisplayRefusesWithAReason)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string why;
    EXPECT_FALSE(window_front_end.open(why));
    EXPECT_FALSE(why.empty());
    window_front_end.close();
    window_front_end.close();
}

// Without the SDL2 library the window refuses as without a display, the
// reason naming the library; closing it then is safe.
TEST(FrontEnds, WindowWithoutTheLibraryRefusesWithAReason)
{
    sdl_library_set_name("libSDL2-not-here.so.0");
    setenv("DISPLAY", ":97", 1);
    std::string why;
    EXPECT_FALSE(window_front_end.open(why));
    EXPECT_EQ(why.rfind("cannot load SDL2: libSDL2-not-here.so.0: ", 0), 0u) << why;
    window_front_end.close();
}

int sounding_program(int, char**)
{
    speaker_tone(440);
    delay_ms(200);
    speaker_off();
    return 7;
}

// A whole host on a desktop without the library: one line says it (the
// window's fallback; the sound that starts next says nothing more), and the
// program runs headless to its end.
TEST(FrontEnds, HostWithoutTheLibrarySaysItOnceAndRunsOn)
{
    char dir[] = "/tmp/display_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string err_path = std::string(dir) + "/stderr.txt";
    std::string raw = std::string(dir) + "/sound.raw";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (const char* v :
             {"PC_MACHINE", "PC_KEYS", "PC_EXIT_SHOT", "PC_DISPLAY", "PC_TIMEOUT", "WAYLAND_DISPLAY"})
            unsetenv(v);
        setenv("DISPLAY", ":97", 1);
        setenv("PC_CLOCK", "real", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        setenv("TMPDIR", dir, 1);
        int null_fd = open("/dev/null", O_RDWR);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_fd < 0 || err_fd < 0 || chdir(dir) != 0) _exit(120);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        sdl_library_set_name("libSDL2-not-here.so.0");
        char name[] = "PROBE.EXE";
        char* argv[] = {name, nullptr};
        _exit(pc_main(1, argv, sounding_program));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = file_content(err_path);
    std::remove(err_path.c_str());
    std::remove(raw.c_str());
    rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << err;
    int said = 0;
    for (size_t at = err.find("cannot load SDL2"); at != std::string::npos;
         at = err.find("cannot load SDL2", at + 1))
        ++said;
    EXPECT_EQ(said, 1) << err;
    EXPECT_EQ(err.rfind("pc: window front end unavailable (cannot load SDL2: libSDL2-not-here.so.0: ", 0), 0u)
        << err;
    EXPECT_NE(err.find("): using terminal\n"), std::string::npos) << err;
    EXPECT_NE(err.find("using headless"), std::string::npos) << err;
}

TEST(FrontEnds, TerminalWithoutATerminalRefusesWithAReason)
{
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

// Both front ends blink from one clock: characters 16 retraces on and 16
// off, the cursor 8 and 8, each on first, at 70 retraces a second.
TEST(FrontEnds, BlinkPhasesFollowTheVgaRates)
{
    struct Case {
        int retrace;
        bool text_on, cursor_on;
    };
    const Case cases[] = {{0, true, true},   {7, true, true},    {8, true, false},     {15, true, false},
                          {16, false, true}, {24, false, false}, {31, false, false},   {32, true, true},
                          {40, true, false}, {48, false, true},  {70 * 64, true, true}};
    for (const Case& c : cases) {
        // The first microsecond of the retrace, and the last one before it.
        auto at = std::chrono::microseconds(static_cast<int64_t>(c.retrace) * 1000000 / retrace_hz + 1);
        Blink_phases p = blink_phases(at);
        EXPECT_EQ(p.text_on, c.text_on) << "retrace " << c.retrace;
        EXPECT_EQ(p.cursor_on, c.cursor_on) << "retrace " << c.retrace;
        if (c.retrace % cursor_blink_retraces == 0 && c.retrace > 0) {
            Blink_phases before = blink_phases(at - std::chrono::microseconds(2));
            EXPECT_NE(before.cursor_on, c.cursor_on) << "the cursor turns at retrace " << c.retrace;
        }
    }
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

SDL_Event key_event(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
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
SDL_Event text(const char* t)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

// Delivers the events together, as one burst of the window system, then reads one key.
void deliver_and_read(std::vector<SDL_Event> events)
{
    SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_ADDEVENT, 0, 0);
    keys_read.push_back(bios_read_key());
}

int typing_program(int, char**)
{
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
    full_screen_seen.push_back((SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN_DESKTOP) !=
                               0);
    deliver_and_read({down(SDLK_RETURN, lalt), down('z'), text("z")});
    full_screen_seen.push_back((SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN_DESKTOP) !=
                               0);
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
    void SetUp() override
    {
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
        for (const char* v : {"PC_MACHINE", "PC_KEYS", "PC_EXIT_SHOT", "PC_CLOCK", "WAYLAND_DISPLAY"})
            unsetenv(v);
        setenv("PC_DISPLAY", "window", 1);
        setenv("PC_TIMEOUT", "20000", 1);
    }
    void TearDown() override
    {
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
    void start_xvfb()
    {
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
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // lost the number: next one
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
    static bool lock_names(const std::string& lock, pid_t pid)
    {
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

TEST_F(Window_keys, EventsBecomeTheEntriesAPcKeyboardGives)
{
    char name[] = "display_test";
    char* argv[] = {name, nullptr};
    int code = pc_main(1, argv, typing_program);
    EXPECT_EQ(code, 0) << "closing the window ends the program with a clean exit";
    const std::vector<uint16_t> expected = {
        0x1E61,  // a: from the text, not twice
        0x4737,  // keypad 7 with Num Lock: its text is not typed again
        0x0082,  // é as text: its code page 437 byte
        0x00C5,  // Alt + keypad 1 9 7
        0x0340,  // Right Alt + Q giving "@": AltGr on a German layout
        0x1000,  // Right Alt + Q giving "q": Alt+Q
        0x1000,  // Right Alt + Q with no text at all: Alt+Q
        0x2D00,  // Alt+X; its text "x" is not typed
        0x2C7A,  // Ctrl+F5 and Alt+Enter type nothing; z follows
        0x2C7A,  // Alt+Enter again, and z
        0x5400,  // Shift+F1
        0x7300,  // Ctrl+Left
        0x2E03,  // Ctrl+C
    };
    EXPECT_EQ(keys_read, expected);
    EXPECT_EQ(full_screen_seen, (std::vector<bool>{true, false})) << "Alt+Enter toggles full screen";
    struct stat st {};
    EXPECT_EQ(stat((folder + "/snap0000.png").c_str(), &st), 0) << "Ctrl+F5 saved no screenshot";
}

}  // namespace
