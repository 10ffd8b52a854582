// The host in the page. The page has one thread: the program runs on it,
// and every wait gives the browser its thread back (futex.h), so between
// waits the page draws the canvas and types keys by calling the functions
// below. Each program runs in a fresh instance of the one module; the page
// hands a child instance its parent's machine block before main, so only
// the first program reads the PC_* settings (the page's URL parameters,
// which page.js puts in the environment) and takes the machine's power-on state.
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/help.h"
#include "platform/host/host.h"
#include "platform/host/host_keys.h"
#include "platform/host/keymap.h"
#include "platform/host/settings.h"
#include "platform/host/startup.h"
#include "platform/host/title.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/screen/render.h"
#include "platform/screen/screen_changes.h"

extern "C" {
// page_library.js: true when the page filled the block from the parent's.
int page_machine_ready(Machine* m, int size);
// A shot's files are written.
void page_shot_taken(const char* name);
// The program is ending: the page draws its last screen while it still can.
void page_last_frame();
// The host's title, for the page's (document.title).
void page_set_title(const char* title);
// The page's own host keys: the page's full screen, the canvas as a PNG download.
void page_full_screen();
void page_screenshot();
}

static bool page_wanted() { return true; }
static bool page_open(std::string&) { return true; }
static void page_run() {}
static void page_close() {}
static void page_title(const std::string& title) { page_set_title(title.c_str()); }

// The page as a front end: the page itself draws and types between waits
// (below), so only the title and the host keys' actions are the host's to call.
static const Front_end page_front_end = {front_end_names[slot_window],
                                         Display_kind::page,
                                         page_wanted,
                                         page_open,
                                         page_run,
                                         page_close,
                                         page_title,
                                         page_full_screen,
                                         page_screenshot,
                                         nullptr};

// PC_DISPLAY in the page: the page is the window (a canvas, keys, sound;
// a person types on after the script); it has no terminal, so "terminal"
// falls back as it does natively where there is none, to headless.
// Headless in the page still draws: only the ending is the headless host's.
static Display_kind page_display(int slot)
{
    if (slot == slot_terminal) say_front_end_unavailable(slot, "the page has no terminal", slot_headless);
    return slot == slot_terminal || slot == slot_headless ? Display_kind::headless : Display_kind::page;
}

// The first program of the page: the settings, as the native entry reads them.
static bool read_settings(Machine& m)
{
    std::string error;
    int slot = -1;
    if (!startup_settings(m, Shots_place::page, error) ||
        !front_end_named(host_settings().display, slot, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    m.host.display = page_display(slot);
    return true;
}

// Only the page's first program shows its title, as natively only the host does.
static bool title_shown = false;

int pc_main(int argc, char** argv, int (*program)(int argc, char** argv))
{
    if (help_shown_if_asked(argc, argv)) return 0;
    startup_keep_command_line(argc, argv);
    machine_create_private();
    Machine& m = *machine();
    // Before the module's own ends, which take its frame with them.
    std::atexit(page_last_frame);
    startup_shot_hook(page_shot_taken);
    if (!page_machine_ready(&m, static_cast<int>(sizeof(Machine)))) {
        if (!read_settings(m)) return 2;
        // Registered after page_last_frame, so it runs first.
        std::atexit(startup_exit_shot);
        title_shown = true;
        host_title_follow(page_front_end);
    }
    // The program ends by returning or through exit() (ending.cpp); either
    // way the page sees the instance end with its code.
    return program(argc, argv);
}

// --- What the page calls between waits -------------------------------------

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
    if (title_shown) host_title_follow(page_front_end);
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

// Every key goes through the host's key table (host_keys.h), as the window's do.
static void page_key(uint16_t entry, unsigned modifiers, bool repeat)
{
    Key_press press;
    press.entry = entry;
    press.modifiers = modifiers;
    press.repeat = repeat;
    host_key_down(&page_front_end, press);
}

// A named key of the key script's names ("Enter", "F1", "Up"...) with
// modifiers (keys.h Key_modifiers); `repeat`: held down.
EMSCRIPTEN_KEEPALIVE void page_key_named(const char* name, unsigned modifiers, int repeat)
{
    page_key(key_entry_named(name, modifiers), modifiers, repeat != 0);
}

// A key of the main block with Ctrl or Alt (`c`: its ASCII, lower case).
EMSCRIPTEN_KEEPALIVE void page_key_main_block(int c, unsigned modifiers)
{
    page_key(keymap_main_block_key(static_cast<char>(c), modifiers), modifiers, false);
}

// A typed character (Unicode code point).
EMSCRIPTEN_KEEPALIVE void page_key_text(unsigned code_point)
{
    page_key(keymap_text_char(code_point), 0, false);
}

// A keypad digit key: 1 when the host took it (a digit of an Alt code),
// 0 when the page types it as the character it gives.
EMSCRIPTEN_KEEPALIVE int page_key_keypad(int digit, unsigned modifiers)
{
    Key_press press;
    press.modifiers = modifiers;
    press.keypad_digit = digit;
    if (host_key_action(&page_front_end, press) != Host_action::compose) return 0;
    host_key_down(&page_front_end, press);
    return 1;
}

// Alt down starts an Alt code afresh; Alt up types it, if one was composed.
EMSCRIPTEN_KEEPALIVE void page_alt_down() { host_alt_down(); }
EMSCRIPTEN_KEEPALIVE void page_alt_up() { host_alt_up(); }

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
