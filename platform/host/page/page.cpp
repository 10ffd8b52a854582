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
#include "platform/host/settings.h"
#include "platform/machine/clock.h"
#include "platform/machine/keys.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/screen/render.h"
#include "platform/screen/screen_changes.h"
#include "platform/screen/shot.h"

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

// PC_DISPLAY in the page, by the native host's front-end names, in its
// order. The page is the window (a canvas, keys, sound; a person types on
// after the script); it has no terminal, so "terminal" falls back as it
// does natively where there is none, to headless. Headless in the page
// still draws: only the ending is the headless host's.
struct Page_display {
    const char* name;
    Display_kind kind;
    const char* unavailable;  // why the page cannot be this one, or null
};
// clang-format off
static const Page_display page_displays[] = {
    {"window",   Display_kind::page,     nullptr},
    {"terminal", Display_kind::headless, "the page has no terminal"},
    {"headless", Display_kind::headless, nullptr},
};
// clang-format on

// The display PC_DISPLAY asks for; false, with the native host's message,
// for a name no host has.
static bool page_display(Display_kind& kind, std::string& error)
{
    const std::string& name = host_settings().display;
    if (name.empty()) {
        kind = Display_kind::page;
        return true;
    }
    for (const Page_display& d : page_displays) {
        if (name != d.name) continue;
        if (d.unavailable)
            std::fprintf(stderr, "pc: %s front end unavailable (%s): using headless\n", d.name,
                         d.unavailable);
        kind = d.kind;
        return true;
    }
    // "window, terminal or headless", as host.cpp lists its front ends.
    constexpr int count = sizeof page_displays / sizeof page_displays[0];
    std::string names;
    for (int i = 0; i < count; ++i) {
        if (i > 0) names += i + 1 == count ? " or " : ", ";
        names += page_displays[i].name;
    }
    error = "pc: PC_DISPLAY must be " + names + ", not \"" + name + "\"";
    return false;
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
    m.clock.mode = settings.clock;
    if (settings.clock == Clock_mode::virtual_time) m.clock.virtual_us.store(0);
    m.clock.timeout_us = settings.timeout_us;
    std::string dir = settings.shots.empty() ? "/shots" : settings.shots;
    if (dir.size() >= sizeof m.host.shots_dir) dir = "/shots";
    std::memcpy(m.host.shots_dir, dir.c_str(), dir.size() + 1);
    if (!settings.keys.empty()) {
        std::string why;
        if (!keyscript_load(settings.keys.c_str(), why)) {
            std::fprintf(stderr, "pc: PC_KEYS: %s\n", why.c_str());
            return false;
        }
    }
    if (!page_display(m.host.display, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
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
    if (help_shown_if_asked(argc, argv)) return 0;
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
    }
    // The program ends by returning or through exit() (ending.cpp); either
    // way the page sees the instance end with its code.
    return program(argc, argv);
}

// --- What page.js calls between waits -----------------------------------------

static Frame frame;                   // ARGB, as the renderer draws
static std::vector<uint32_t> canvas;  // the same as the canvas's R, G, B, A bytes
static Drawn_screen drawn;
static std::vector<Line_span> changed;  // the lines drawn last

// The canvas's pixels (RGBA, width x height) with the lines that changed
// since the last call (a blink, the cursor, a spinner: a row or two) drawn
// again, or null when nothing did: a turn of a blink phase on a screen where
// nothing blinks lets the page sleep.
static uint8_t* frame_pixels(Blink_phases blink)
{
    const Machine* m = machine();
    if (!m) return nullptr;
    bool state_changed = false;
    screen_changes(*m, blink.text_on, blink.cursor_on, drawn, changed, state_changed);
    if (changed.empty()) return nullptr;
    const int width = frame.width, height = frame.height;
    for (const Line_span& span : changed)
        render_screen_lines(*m, frame, blink.text_on, blink.cursor_on, span.first, span.end);
    // Another size of picture (a mode set between the look and the render) is new all over.
    if (width != frame.width || height != frame.height || canvas.size() != frame.pixels.size()) {
        canvas.resize(frame.pixels.size());
        changed.assign(1, Line_span{0, frame.height});
    }
    for (const Line_span& span : changed) {
        const std::size_t from = static_cast<std::size_t>(span.first) * frame.width;
        const std::size_t to = static_cast<std::size_t>(span.end) * frame.width;
        for (std::size_t i = from; i < to; ++i) {
            const uint32_t p = frame.pixels[i];
            canvas[i] = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        }
    }
    return reinterpret_cast<uint8_t*>(canvas.data());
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

// The frame as a shot draws it, whole: blinking characters and the cursor shown.
EMSCRIPTEN_KEEPALIVE uint8_t* page_frame_as_shot()
{
    drawn.valid = false;
    return frame_pixels({true, true});
}

// The lines of the last frame that changed: page_frame_line_spans() pairs
// of the first and the end line at page_frame_lines().
static_assert(sizeof(Line_span) == 2 * sizeof(int32_t));
EMSCRIPTEN_KEEPALIVE const Line_span* page_frame_lines() { return changed.data(); }
EMSCRIPTEN_KEEPALIVE int page_frame_line_spans() { return static_cast<int>(changed.size()); }

EMSCRIPTEN_KEEPALIVE int page_frame_width() { return frame.width; }
EMSCRIPTEN_KEEPALIVE int page_frame_height() { return frame.height; }
// The next frame is drawn whatever it shows (a new canvas, a new instance).
EMSCRIPTEN_KEEPALIVE void page_frame_forget() { drawn.valid = false; }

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
EMSCRIPTEN_KEEPALIVE void page_sound_start() { audio_start(Audio_request{Audio_sink::pulled}); }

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
