// The window front end: the machine shown as a VGA would show it, in an SDL
// window. The screen is rendered with render_screen into an ARGB8888
// streaming texture (indexed textures are not supported everywhere) and
// shown at 4:3 with nearest-pixel scaling and black bars. It is redrawn only
// when what a person would see changes, and between looks the thread sleeps
// in SDL_WaitEventTimeout, so a still screen costs next to nothing.
//
// Keys become BIOS entries through keymap.cpp. Printable keys without Ctrl
// or Alt come through text input, so a non-US layout types what its caps
// show; everything else comes from the key events.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/frontend.h"
#include "platform/host/host.h"
#include "platform/host/keymap.h"
#include "platform/host/render.h"
#include "platform/host/shot.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/retrace.h"
#include "platform/machine/video_modes.h"


// The window.
static SDL_Window* window = nullptr;
// Its renderer.
static SDL_Renderer* renderer = nullptr;
// The streaming texture the screen goes into.
static SDL_Texture* texture = nullptr;
// Width of `texture` in pixels.
static int texture_width = 0;
// Height of `texture` in pixels.
static int texture_height = 0;
// True while the video subsystem is ours to shut down.
static bool video_started = false;
// Pictures of the present machine state, one for each blink and cursor
// phase (index blink * 2 + cursor), each rendered when first needed, so a
// still screen that blinks renders at most four times.
static Frame phase_frames[4];
// Which of phase_frames hold a picture of the present state.
static bool phase_ready[4] = {false, false, false, false};
// The phase picture the texture holds now; -1: none.
static int shown_phase = -1;
// Scratch frame for render_screen.
static Frame rendered;
// The visible machine state the phase pictures were made from.
static std::vector<uint8_t> shown_state;
// Alt held with keypad digits.
static Alt_compose compose;
// The last key event was a key whose text input must not be typed again.
static bool swallow_text = false;
// Right Alt with a character key: Alt+key on a US keyboard, AltGr (a
// character of its own, "@" on a German Q) on others. The text input that
// follows tells which; until then the entry waits here.
static uint16_t right_alt_entry = 0;
// The key held with Right Alt; 0: none waiting.
static SDL_Keycode right_alt_key = 0;
// When run() started: the blink phases count from here.
static std::chrono::steady_clock::time_point started;
// The last change on the screen or key from the person: until a second
// after it, the machine is looked at every retrace, then every other.
static std::chrono::steady_clock::time_point last_activity;

// Does the text screen show anything that blinks, and is the cursor visible?
static void text_phases_matter(const Machine& m, bool& blink_matters, bool& cursor_matters) {
    blink_matters = cursor_matters = false;
    uint8_t mode = m.bios[bda_video_mode];
    if (mode == 0x13) return;
    int columns = text_mode_columns(mode);
    for (int i = 0; i < columns * 25 && !blink_matters; ++i) blink_matters = (m.text[i * 2 + 1] & 0x80) != 0;
    uint8_t start = m.bios[bda_cursor_start], end = m.bios[bda_cursor_end];
    cursor_matters = cursor_visible(start, end) && m.bios[bda_cursor_pos] < columns &&
                     m.bios[bda_cursor_pos + 1] < 25;
}

static void put_key(uint16_t entry) {
    if (entry == 0) return;
    ring_put(entry);   // a full ring drops the key, as the BIOS does
    ring_notify();
}

// The rectangle of the output that shows the screen: 4:3, centred.
static SDL_Rect screen_rect() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect r{0, 0, w, h};
    if (static_cast<long>(w) * 3 > static_cast<long>(h) * 4) {
        r.w = h * 4 / 3;
        r.x = (w - r.w) / 2;
    } else {
        r.h = w * 3 / 4;
        r.y = (h - r.h) / 2;
    }
    return r;
}

static void present() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) {
        SDL_Rect r = screen_rect();
        SDL_RenderCopy(renderer, texture, nullptr, &r);
    }
    SDL_RenderPresent(renderer);
}

// Renders phase picture `phase`; 40-column text is doubled to 720 wide.
static void render_phase(const Machine& m, int phase) {
    Frame& out = phase_frames[phase];
    render_screen(m, rendered, (phase & 2) != 0, (phase & 1) != 0);
    if (rendered.width * 2 == 720 && rendered.height == 400) {
        out.width = 720;
        out.height = 400;
        out.pixels.resize(720 * 400);
        for (int i = 0, n = rendered.width * rendered.height; i < n; ++i)
            out.pixels[i * 2] = out.pixels[i * 2 + 1] = rendered.pixels[i];
    } else {
        out.width = rendered.width;
        out.height = rendered.height;
        out.pixels = rendered.pixels;
    }
    phase_ready[phase] = true;
}

// Puts phase picture `phase` into the texture. When the texture holds
// another phase of the same state, only the bands of 16 lines (text rows)
// that differ go up: a blink or a cursor flip touches a few rows.
static void upload(int phase, bool same_state) {
    const Frame& f = phase_frames[phase];
    if (f.width <= 0 || f.height <= 0) return;
    if (!texture || texture_width != f.width || texture_height != f.height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width,
                                    f.height);
        texture_width = texture ? f.width : 0;
        texture_height = texture ? f.height : 0;
        if (!texture) return;
        same_state = false;
    }
    const Frame* before = (same_state && shown_phase >= 0) ? &phase_frames[shown_phase] : nullptr;
    if (!before || before->width != f.width || before->height != f.height) {
        SDL_UpdateTexture(texture, nullptr, f.pixels.data(), f.width * 4);
        return;
    }
    constexpr int band = 16;
    for (int y = 0; y < f.height; y += band) {
        int lines = std::min(band, f.height - y);
        size_t at = static_cast<size_t>(y) * f.width;
        size_t count = static_cast<size_t>(lines) * f.width;
        if (std::memcmp(&f.pixels[at], &before->pixels[at], count * 4) == 0) continue;
        SDL_Rect r{0, y, f.width, lines};
        SDL_UpdateTexture(texture, &r, &f.pixels[at], f.width * 4);
    }
}

// Looks at the machine and redraws when the picture would differ.
static void refresh(bool force) {
    const Machine* m = machine();
    if (!m) return;
    auto elapsed = std::chrono::steady_clock::now() - started;
    long long retraces = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                         retrace_hz / 1000000;
    bool blink_on = (retraces / blink_retraces) % 2 == 0;
    bool cursor_on = (retraces / cursor_blink_retraces) % 2 == 0;

    bool state_changed = force || !visible_state_matches(*m, shown_state);
    if (state_changed) {
        copy_visible_state(*m, shown_state);
        last_activity = std::chrono::steady_clock::now();
    }
    bool blink_matters = false, cursor_matters = false;
    text_phases_matter(*m, blink_matters, cursor_matters);
    // A phase that shows nothing different counts as "on", so it is never redrawn for.
    int phase = (blink_on || !blink_matters ? 2 : 0) | (cursor_on || !cursor_matters ? 1 : 0);
    if (!state_changed && phase == shown_phase) return;
    if (state_changed)
        for (bool& ready : phase_ready) ready = false;
    if (!phase_ready[phase]) render_phase(*m, phase);
    upload(phase, !state_changed);
    shown_phase = phase;
    present();
}

// Ctrl+F5: the screen as shown, as a PNG in the current directory, under
// the first free name so no file is ever overwritten.
static void save_screenshot() {
    if (shown_phase < 0) return;
    const Frame& shown = phase_frames[shown_phase];
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "snap%04d.png", n);
        struct stat st{};
        if (lstat(name, &st) == 0) continue;
        if (!write_png(name, shown)) std::fprintf(stderr, "pc: cannot write the screenshot %s\n", name);
        return;
    }
    std::fprintf(stderr, "pc: no free screenshot name left (snap0000.png-snap9999.png)\n");
}

static void toggle_full_screen() {
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

static unsigned pc_modifiers(Uint16 mod) {
    unsigned m = mod_none;
    if (mod & KMOD_SHIFT) m |= mod_shift;
    if (mod & KMOD_CTRL) m |= mod_ctrl;
    if (mod & KMOD_ALT) m |= mod_alt;
    return m;
}

static bool is_modifier_key(SDL_Keycode k) {
    switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

static void key_down(const SDL_KeyboardEvent& e) {
    SDL_Keycode k = e.keysym.sym;
    unsigned mods = pc_modifiers(e.keysym.mod);
    swallow_text = true;
    if (k == SDLK_RETURN && (mods & mod_alt) && !(mods & mod_ctrl)) {
        if (!e.repeat) toggle_full_screen();
        return;
    }
    if (k == SDLK_F5 && (mods & mod_ctrl) && !(mods & mod_alt)) {
        if (!e.repeat) save_screenshot();
        return;
    }
    if (is_modifier_key(k)) {
        if ((k == SDLK_LALT || k == SDLK_RALT) && !e.repeat) alt_compose_cancel(compose);
        swallow_text = false;
        return;
    }
    int digit = keymap_sdl_keypad_digit(k);
    if (digit >= 0 && (mods & mod_alt) && !(mods & mod_ctrl)) {
        alt_compose_digit(compose, digit);
        return;
    }
    // Any other key ends a composition without typing it, as on a PC.
    alt_compose_cancel(compose);
    if (keymap_sdl_is_text(k, mods)) {
        swallow_text = false;
        return;
    }
    if (keymap_sdl_is_break(k, mods)) {
        ring_put(key_ctrl_break);
        swallow_text = true;
        return;
    }
    uint16_t entry = keymap_sdl_key(k, mods, (e.keysym.mod & KMOD_NUM) != 0);
    bool character_key = (k & SDLK_SCANCODE_MASK) == 0 && k > 0x20 && k != SDLK_DELETE;
    if ((e.keysym.mod & KMOD_RALT) && !(e.keysym.mod & (KMOD_LALT | KMOD_CTRL)) && character_key) {
        right_alt_entry = entry;
        right_alt_key = k;
        swallow_text = false;
        return;
    }
    put_key(entry);
    // A key we know nothing of (a layout's dead or remapped key) may still
    // type text; one that typed a key or was held with Ctrl or Alt may not.
    swallow_text = entry != 0 || (mods & (mod_ctrl | mod_alt)) != 0;
}

static void key_up(const SDL_KeyboardEvent& e) {
    if (e.keysym.sym == SDLK_LALT || e.keysym.sym == SDLK_RALT) put_key(alt_compose_release(compose));
}

// A Right Alt key that no other text followed: it was Alt.
static void settle_right_alt() {
    if (right_alt_key == 0) return;
    put_key(right_alt_entry);
    right_alt_entry = 0;
    right_alt_key = 0;
}

// Text after Right Alt+key: the key's own character means Alt+key, another
// character is what AltGr typed.
static void text_after_right_alt(const char* text) {
    std::vector<uint16_t> typed = keymap_text(text);
    char32_t own = static_cast<char32_t>(right_alt_key);
    bool same = text[0] != '\0' && text[1] == '\0' &&
                (static_cast<unsigned char>(text[0]) == own ||
                 (own >= 'a' && own <= 'z' && static_cast<unsigned char>(text[0]) == own - 'a' + 'A'));
    if (same) {
        put_key(right_alt_entry);
    } else {
        for (uint16_t entry : typed) put_key(entry);
    }
    right_alt_entry = 0;
    right_alt_key = 0;
}

static void handle(const SDL_Event& ev) {
    // Text a key event typed follows it at once; anything else in between
    // means the text is a person's own (composed, pasted, remapped).
    if (ev.type != SDL_TEXTINPUT && ev.type != SDL_KEYDOWN) swallow_text = false;
    if (ev.type == SDL_TEXTINPUT && right_alt_key != 0) {
        text_after_right_alt(ev.text.text);
        return;
    }
    settle_right_alt();
    switch (ev.type) {
    case SDL_QUIT:
        host_request_quit(0);
        break;
    case SDL_KEYDOWN:
        key_down(ev.key);
        break;
    case SDL_KEYUP:
        key_up(ev.key);
        break;
    case SDL_TEXTINPUT:
        if (swallow_text) {
            swallow_text = false;
            break;
        }
        for (uint16_t entry : keymap_text(ev.text.text)) put_key(entry);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) host_request_quit(0);
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            present();
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) alt_compose_cancel(compose);
        break;
    default:
        break;
    }
}

static std::string window_title() {
    std::string title = "VORTEQ";
    char** argv = program_argv();
    if (program_argc() > 0 && argv && argv[0]) {
        const char* name = std::strrchr(argv[0], '/');
        title += " - ";
        title += name ? name + 1 : argv[0];
    }
    return title;
}

static void window_close() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

// True when the renderer draws through OpenGL done in software (as under a
// virtual X server without a GPU).
static bool software_gl(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using Get_string = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<Get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (!name) return false;
    const char* n = reinterpret_cast<const char*>(name);
    return std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") || std::strstr(n, "swrast");
}

static bool window_open(std::string& why) {
    // The host handles Ctrl+C and kills itself; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    video_started = true;
    window = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                              SDL_WINDOW_RESIZABLE);
    if (!window) {
        why = SDL_GetError();
        window_close();
        return false;
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer && software_gl(renderer)) {
        // A rasterizer on the CPU costs far more than SDL's own blit to the
        // window (several % of a core for a blinking cursor): use the blit.
        SDL_DestroyRenderer(renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        why = SDL_GetError();
        window_close();
        return false;
    }
    SDL_StartTextInput();
    return true;
}

// The program has ended: as DOS left its last screen standing, the window
// keeps showing it until a key or a close, so a user who started the pack
// from a desktop sees the exit screen. A scripted run, and one ended from
// outside (the window closed, a time limit, a signal), ends at once.
static void keep_last_screen() {
    const Machine* m = machine();
    const char* script = std::getenv("PC_KEYS");
    if (!m || (script && *script) || m->quit_code.load() != 0) return;
    std::string title = window_title() + " - press a key or close";
    SDL_SetWindowTitle(window, title.c_str());
    refresh(true);
    const int look_ms = 2 * 1000 / retrace_hz;
    for (;;) {
        SDL_Event ev;
        // Polled, not waited for: SDL 2.26 may send a wake-up from another
        // thread to a window that is being destroyed, which X reports as a
        // fatal error; a screen that only stands needs no quicker look.
        if (SDL_PollEvent(&ev)) {
            do {
                if (ev.type == SDL_QUIT) return;
                if (ev.type == SDL_WINDOWEVENT) {
                    if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return;
                    if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        present();
                }
                if (ev.type == SDL_KEYDOWN) {
                    SDL_Keycode k = ev.key.keysym.sym;
                    unsigned mods = pc_modifiers(ev.key.keysym.mod);
                    // Full screen and the screenshot still work; a modifier alone is no key.
                    bool window_key = (k == SDLK_RETURN && (mods & mod_alt)) || (k == SDLK_F5 && (mods & mod_ctrl));
                    if (window_key)
                        key_down(ev.key);
                    else if (!is_modifier_key(k))
                        return;
                }
            } while (SDL_PollEvent(&ev));
        } else {
            SDL_Delay(look_ms);
        }
        // Ctrl+C in the terminal that started it.
        if (m->quit_code.load() != 0) return;
        refresh(false);
    }
}

static void window_run() {
    started = std::chrono::steady_clock::now();
    last_activity = started;
    shown_state.clear();
    shown_phase = -1;
    refresh(true);
    // One look per retrace while things move: often enough for every frame
    // a program draws. A screen that has stood still for a second is looked
    // at every other retrace, which halves what standing still costs.
    const int look_ms = 1000 / retrace_hz;
    while (!host_program_done()) {
        SDL_Event ev;
        bool moving = std::chrono::steady_clock::now() - last_activity < std::chrono::seconds(1);
        if (SDL_WaitEventTimeout(&ev, moving ? look_ms : 2 * look_ms)) {
            last_activity = std::chrono::steady_clock::now();
            handle(ev);
            while (SDL_PollEvent(&ev)) handle(ev);
            settle_right_alt();
        }
        refresh(false);
    }
    keep_last_screen();
}

const Front_end window_front_end = {"window", window_open, window_run, window_close};
