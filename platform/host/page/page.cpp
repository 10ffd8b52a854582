// The host in the page. The page has one thread: the program runs on it,
// and every wait gives the browser its thread back (futex.h), so between
// waits the page draws the canvas and types keys by calling the functions
// below. Each program runs in a fresh instance of the one module; the page
// hands a child instance its parent's machine block before main, so only
// the first program reads the PC_* settings (the page's URL parameters,
// which page.js puts in the environment) and takes the machine's power-on state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/help.h"
#include "platform/host/host.h"
#include "platform/host/keymap.h"
#include "platform/host/render.h"
#include "platform/host/settings.h"
#include "platform/host/shot.h"
#include "platform/machine/clock.h"
#include "platform/machine/keys.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"

extern "C" {
// page_library.js: true when the page filled the block from the parent's.
int page_machine_ready(Machine* m, int size);
// A shot's files are written.
void page_shot_taken(const char* name);
// The program is ending: the page draws its last screen while it still can.
void page_last_frame();
}

static int the_argc = 0;
static char** the_argv = nullptr;

int program_argc() { return the_argc; }
char** program_argv() { return the_argv; }

static void shot_hook(const char* name)
{
    take_shot(name);
    page_shot_taken(name);
}

// The first program of the page: the settings, as run_as_host reads them.
static bool read_settings(Machine& m)
{
    std::string error;
    if (!host_settings_read(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const Host_settings& settings = host_settings();
    m.clock_mode = settings.clock;
    if (settings.clock == Clock_mode::virtual_time) m.virtual_us.store(0);
    m.timeout_us = settings.timeout_us;
    std::string dir = settings.shots.empty() ? "/shots" : settings.shots;
    if (dir.size() >= sizeof m.shots_dir) dir = "/shots";
    std::memcpy(m.shots_dir, dir.c_str(), dir.size() + 1);
    if (!settings.keys.empty()) {
        std::string why;
        if (!keyscript_load(settings.keys.c_str(), why)) {
            std::fprintf(stderr, "pc: PC_KEYS: %s\n", why.c_str());
            return false;
        }
    }
    return true;
}

// PC_EXIT_SHOT: the first program's last screen, as the native host takes
// it when its program has ended.
static void take_exit_shot()
{
    const std::string& name = host_settings().exit_shot;
    if (!name.empty()) shot_hook(name.c_str());
}

int pc_main(int argc, char** argv, int (*program)(int argc, char** argv))
{
    if (help_requested(argc, argv)) {
        std::string text = help_text(argc > 0 ? argv[0] : nullptr);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    the_argc = argc;
    the_argv = argv;
    host_set_program_name(argc > 0 ? argv[0] : nullptr);
    machine_create_private();
    Machine& m = *machine();
    // Before the module's own ends, which take its frame with them.
    std::atexit(page_last_frame);
    keyscript_shot_hook = shot_hook;
    if (!page_machine_ready(&m, static_cast<int>(sizeof(Machine)))) {
        if (!read_settings(m)) return 2;
        // Registered after page_last_frame, so it runs first.
        std::atexit(take_exit_shot);
        // A person types on after the script, as in the window; asked to
        // run as the headless host does (PC_DISPLAY=headless), the script's
        // end while a program waits for a key ends the run.
        m.display = host_settings().display == "headless" ? Display_kind::headless : Display_kind::page;
    }
    // The program ends by returning or through exit() (ending.cpp); either
    // way the page sees the instance end with its code.
    return program(argc, argv);
}

// --- What page.js calls between waits -----------------------------------------

static Frame frame;
static std::vector<uint8_t> seen_state;
static bool seen_blink = false, seen_cursor = false, drawn = false;
// The pixels drawn last, kept while only a blink phase turns.
static std::vector<uint32_t> shown_pixels;

// The canvas's pixels (RGBA, width x height) when the screen or a blink
// phase changed since the last call, else null.
static uint8_t* frame_pixels(Blink_phases blink)
{
    const Machine* m = machine();
    if (!m) return nullptr;
    if (drawn && blink.text_on == seen_blink && blink.cursor_on == seen_cursor &&
        visible_state_matches(*m, seen_state))
        return nullptr;
    const bool only_blink = drawn && visible_state_matches(*m, seen_state);
    copy_visible_state(*m, seen_state);
    seen_blink = blink.text_on;
    seen_cursor = blink.cursor_on;
    drawn = true;
    if (only_blink) shown_pixels = frame.pixels;
    render_screen(*m, frame, blink.text_on, blink.cursor_on);
    // ARGB words become the canvas's R, G, B, A bytes.
    for (uint32_t& p : frame.pixels) p = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    // A turn of a blink phase on a screen where nothing blinks (mode 13h, no
    // blinking characters, no cursor) changes nothing: the page may sleep.
    if (only_blink && shown_pixels == frame.pixels) return nullptr;
    return reinterpret_cast<uint8_t*>(frame.pixels.data());
}

extern "C" {

// The frame at `shown_ms` since the page began showing (the blink phases
// go by it).
EMSCRIPTEN_KEEPALIVE uint8_t* page_frame(double shown_ms)
{
    auto since = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(shown_ms));
    return frame_pixels(blink_phases(since));
}

// The frame as a shot draws it: blinking characters and the cursor shown.
EMSCRIPTEN_KEEPALIVE uint8_t* page_frame_as_shot() { return frame_pixels({true, true}); }

EMSCRIPTEN_KEEPALIVE int page_frame_width() { return frame.width; }
EMSCRIPTEN_KEEPALIVE int page_frame_height() { return frame.height; }
// The next frame is drawn whatever it shows (a new canvas, a new instance).
EMSCRIPTEN_KEEPALIVE void page_frame_forget() { drawn = false; }

// A named key of the key script's names ("Enter", "F1", "Up"...) with
// modifiers (keys.h Key_modifiers).
EMSCRIPTEN_KEEPALIVE void page_key_named(const char* name, unsigned modifiers)
{
    host_put_key(key_entry_named(name, modifiers));
}

// A key of the main block with Ctrl or Alt (`c`: its ASCII, lower case).
EMSCRIPTEN_KEEPALIVE void page_key_main_block(int c, unsigned modifiers)
{
    host_put_key(keymap_main_block_key(static_cast<char>(c), modifiers));
}

// A typed character (Unicode code point).
EMSCRIPTEN_KEEPALIVE void page_key_text(unsigned code_point) { host_put_key(keymap_text_char(code_point)); }

// A BIOS entry as it is (Alt with keypad digits: the code, scan 0).
EMSCRIPTEN_KEEPALIVE void page_key_entry(unsigned entry)
{
    if (entry != 0) host_put_key(static_cast<uint16_t>(entry));
}

// The page's audio runs (after the first key or click): this instance's
// sound, its speaker and its music, is pulled from now on.
EMSCRIPTEN_KEEPALIVE void page_sound_start() { audio_start_pulled(); }

// The next `frames` samples of this instance's sound (44100 Hz, mono).
EMSCRIPTEN_KEEPALIVE int16_t* page_sound_samples(int frames)
{
    static std::vector<int16_t> samples;
    samples.resize(static_cast<size_t>(frames));
    audio_pull(samples.data(), frames);
    return samples.data();
}

// Nothing of this instance's sound to play until its speaker changes or its
// music is given something (audio_pull_quiet): the page may let its audio rest.
EMSCRIPTEN_KEEPALIVE int page_sound_quiet() { return audio_pull_quiet() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE Machine* page_machine() { return machine(); }
EMSCRIPTEN_KEEPALIVE int page_machine_size() { return static_cast<int>(sizeof(Machine)); }
}
