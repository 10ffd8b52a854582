// The window front end: the machine shown as a VGA would show it, in an SDL
// window, at 4:3 with nearest-pixel scaling and black bars. It is redrawn
// only where what a person would see changes: a look at the machine finds
// the lines a change touches (a blink, a cursor flip, a spinner's frame:
// a row or two), renders just those with render_screen_lines and puts just
// those on the screen. Between looks the thread sleeps in
// SDL_WaitEventTimeout, so a still screen costs next to nothing.
//
// Two ways onto the screen. Where the display has a GPU, an accelerated
// SDL renderer with a streaming ARGB8888 texture (indexed textures are not
// supported everywhere) into which the changed lines go. Without one (a
// virtual X server, a remote display), no renderer at all: the picture is
// scaled into the window's own surface and only the changed rows of the
// window are sent to the server. A GL done on the CPU would cost tens of
// megabytes and a dozen threads for what a blit does, so it is never
// loaded when the display shows there is no GPU behind it. PC_RENDERER
// (auto, software, accelerated) overrides the choice.
//
// SDL itself is loaded when the window first opens (sdl_library.h), its
// functions resolved into the table `sdl` below: a program that never opens
// a window maps none of SDL nor the window system's libraries.
//
// Keys become BIOS entries through window_keys.cpp and keymap.cpp. Printable keys without Ctrl
// or Alt come through text input, so a non-US layout types what its caps
// show; everything else comes from the key events.
#include <SDL.h>
#include <SDL_syswm.h>

#include <glob.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/window/window.h"

#include "platform/host/host_keys.h"
#include "platform/host/keymap.h"
#include "platform/host/record/record.h"
#include "platform/host/settings.h"
#include "platform/host/title.h"
#include "platform/host/window/window_keys.h"
#include "platform/machine/clock.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/retrace.h"
#include "platform/machine/sauce.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/render.h"
#include "platform/screen/screen_changes.h"
#include "platform/screen/shot.h"
#include "platform/sdl/sdl_library.h"

// The SDL functions, resolved from the library when the window first opens.
static Sdl_calls sdl;

// Loads SDL and fills `sdl`; false with the reason when it cannot.
static bool resolve_sdl(std::string& why)
{
    const Sdl_calls* found = sdl_calls(why);
    if (!found) {
        // The host's line about the window says it; the sound need not again.
        sdl_library_first_to_tell();
        return false;
    }
    sdl = *found;
    return true;
}

// The window.
static SDL_Window* window = nullptr;
// Its renderer where the display has a GPU; none: the window's surface.
static SDL_Renderer* renderer = nullptr;
// The streaming texture the screen goes into (with a renderer).
static SDL_Texture* texture = nullptr;
// Width of `texture` in pixels.
static int texture_width = 0;
// Height of `texture` in pixels.
static int texture_height = 0;
// True while the video subsystem is ours to shut down.
static bool video_started = false;
// The picture as shown, as render_screen makes it (40-column text 360 wide).
static Frame picture;
// The machine state and phases `picture` shows.
static Drawn_screen drawn;
// The lines of `picture` the last look changed.
static std::vector<Line_span> changed;
// One band of lines widened for the texture (40-column text doubled).
static std::vector<uint32_t> band_pixels;
// Where the picture goes in the window surface, and the surface's size then.
static SDL_Rect mapped_rect{0, 0, 0, 0};
// Size of the surface `mapped_rect` was made for.
static int mapped_surface_width = 0;
// Height of the same.
static int mapped_surface_height = 0;
// Size of the picture the maps were made for (as rendered, 40-column text 360).
static int mapped_picture_width = 0;
// Height of the same.
static int mapped_picture_height = 0;
// For each column of `mapped_rect`, the picture column it shows.
static std::vector<int> column_source;
// For each row of `mapped_rect`, the picture line it shows.
static std::vector<int> line_source;
// A window-sized ARGB8888 surface to scale into when the window's surface
// has another format; the changed rows are then blitted across.
static SDL_Surface* staging = nullptr;
// Rectangles of the window to send to the server.
static std::vector<SDL_Rect> window_rects;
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
// The last event from the person (a key, the mouse, the window).
static std::chrono::steady_clock::time_point last_input;
// A program that changes the screen this many times a second or more is
// drawing frames, and every one is to be seen.
constexpr int busy_changes = 30;
// When the last `busy_changes` changes of the screen were seen, as a ring.
static std::chrono::steady_clock::time_point change_times[busy_changes];
// The ring's oldest entry, overwritten next.
static int change_next = 0;

// The 4:3 rectangle of a w x h output that shows the screen, centred.
static SDL_Rect screen_rect(int w, int h)
{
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

// 40-column text is shown as 720 pixels across, each pixel twice, as the
// screenshot has it.
static int shown_width(const Frame& f) { return f.width * 2 == 720 && f.height == 400 ? 720 : f.width; }

// For each of `out` positions, the source position nearest-pixel scaling
// from `from` positions shows: sampled at each pixel's middle in 16.16
// fixed point, as SDL's own scaled blit does, so the picture is the same
// on either way onto the screen.
static void nearest_map(int from, int to, int divide, std::vector<int>& out)
{
    out.resize(to > 0 ? static_cast<size_t>(to) : 0);
    if (to <= 0) return;
    uint32_t step = (static_cast<uint32_t>(from) << 16) / static_cast<uint32_t>(to);
    uint32_t at = step / 2;
    for (int i = 0; i < to; ++i, at += step) out[i] = static_cast<int>(at >> 16) / divide;
}

// --- With a renderer ------------------------------------------------------------

static void present_renderer()
{
    sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl.RenderClear(renderer);
    if (texture) {
        int w = 0, h = 0;
        sdl.GetRendererOutputSize(renderer, &w, &h);
        SDL_Rect r = screen_rect(w, h);
        sdl.RenderCopy(renderer, texture, nullptr, &r);
    }
    sdl.RenderPresent(renderer);
}

// Puts lines [first, end) of the picture into the texture.
static void upload_lines(int first, int end)
{
    int width = shown_width(picture);
    bool doubled = width != picture.width;
    SDL_Rect r{0, first, width, end - first};
    const uint32_t* from = &picture.pixels[static_cast<size_t>(first) * picture.width];
    if (doubled) {
        band_pixels.resize(static_cast<size_t>(width) * r.h);
        for (size_t i = 0, n = static_cast<size_t>(picture.width) * r.h; i < n; ++i)
            band_pixels[i * 2] = band_pixels[i * 2 + 1] = from[i];
        from = band_pixels.data();
    }
    sdl.UpdateTexture(texture, &r, from, width * 4);
}

static void show_with_renderer()
{
    int width = shown_width(picture);
    if (!texture || texture_width != width || texture_height != picture.height) {
        if (texture) sdl.DestroyTexture(texture);
        texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                    picture.height);
        texture_width = texture ? width : 0;
        texture_height = texture ? picture.height : 0;
        if (!texture) return;
        upload_lines(0, picture.height);
    } else {
        for (const Line_span& span : changed) upload_lines(span.first, span.end);
    }
    present_renderer();
}

// --- On the window's surface ------------------------------------------------------

// The window's surface, with the maps made for its present size; null when
// SDL has none to give.
static SDL_Surface* mapped_surface(bool& remapped)
{
    SDL_Surface* surface = sdl.GetWindowSurface(window);
    remapped = false;
    if (!surface) return nullptr;
    int width = shown_width(picture);
    if (surface->w != mapped_surface_width || surface->h != mapped_surface_height ||
        picture.width != mapped_picture_width || picture.height != mapped_picture_height) {
        mapped_surface_width = surface->w;
        mapped_surface_height = surface->h;
        mapped_picture_width = picture.width;
        mapped_picture_height = picture.height;
        mapped_rect = screen_rect(surface->w, surface->h);
        nearest_map(width, mapped_rect.w, width / std::max(1, picture.width), column_source);
        nearest_map(picture.height, mapped_rect.h, 1, line_source);
        remapped = true;
    }
    return surface;
}

// Scales window rows [top, bottom) of the picture's rectangle into `target`
// (ARGB8888 or XRGB8888), each row once and repeated rows copied.
static void scale_rows(SDL_Surface* target, int top, int bottom)
{
    auto* base = static_cast<uint8_t*>(target->pixels);
    const int* columns = column_source.data();
    int previous = -1;
    for (int y = top; y < bottom; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(base + static_cast<size_t>(mapped_rect.y + y) * target->pitch) +
            mapped_rect.x;
        int line = line_source[y];
        if (line == previous) {
            std::memcpy(row, reinterpret_cast<uint8_t*>(row) - target->pitch,
                        static_cast<size_t>(mapped_rect.w) * 4);
            continue;
        }
        const uint32_t* from = &picture.pixels[static_cast<size_t>(line) * picture.width];
        for (int x = 0; x < mapped_rect.w; ++x) row[x] = from[columns[x]];
        previous = line;
    }
}

// The window rows [top, bottom) of the picture's rectangle that show
// picture lines [first, end).
static void window_rows_for(int first, int end, int& top, int& bottom)
{
    top = static_cast<int>(std::lower_bound(line_source.begin(), line_source.end(), first) -
                           line_source.begin());
    bottom =
        static_cast<int>(std::lower_bound(line_source.begin(), line_source.end(), end) - line_source.begin());
}

static bool direct_format(const SDL_Surface* s)
{
    return s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888;
}

// Draws the picture's lines [first, end) (all of it with the bars when
// `whole`) into the window's surface and sends those rows to the server.
static void show_on_surface(bool whole)
{
    bool remapped = false;
    SDL_Surface* surface = mapped_surface(remapped);
    if (!surface || mapped_rect.w <= 0 || mapped_rect.h <= 0 || picture.pixels.empty()) return;
    whole = whole || remapped;
    SDL_Surface* target = surface;
    if (!direct_format(surface)) {
        if (!staging || staging->w != surface->w || staging->h != surface->h) {
            if (staging) sdl.FreeSurface(staging);
            staging = sdl.CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (!staging) return;
            whole = true;
        }
        target = staging;
    }
    window_rects.clear();
    if (whole) {
        sdl.FillRect(target, nullptr, sdl.MapRGB(target->format, 0, 0, 0));
        window_rects.push_back({0, 0, surface->w, surface->h});
    }
    if (SDL_MUSTLOCK(target) && sdl.LockSurface(target) != 0) return;
    if (whole) {
        scale_rows(target, 0, mapped_rect.h);
    } else {
        for (const Line_span& span : changed) {
            int top = 0, bottom = 0;
            window_rows_for(span.first, span.end, top, bottom);
            if (top >= bottom) continue;
            scale_rows(target, top, bottom);
            window_rects.push_back({mapped_rect.x, mapped_rect.y + top, mapped_rect.w, bottom - top});
        }
    }
    if (SDL_MUSTLOCK(target)) sdl.UnlockSurface(target);
    if (target != surface)
        for (SDL_Rect r : window_rects) sdl.UpperBlit(staging, &r, surface, &r);
    if (!window_rects.empty())
        sdl.UpdateWindowSurfaceRects(window, window_rects.data(), static_cast<int>(window_rects.size()));
}

// The whole window again (exposed, resized).
static void present()
{
    if (picture.pixels.empty()) return;
    if (renderer)
        present_renderer();
    else
        show_on_surface(true);
}

// Looks at the machine and redraws the lines whose picture would differ.
static void refresh(bool force)
{
    const Machine* m = machine();
    if (!m) return;
    Blink_phases phases = blink_phases(std::chrono::steady_clock::now() - started);
    bool blink_on = phases.text_on;
    bool cursor_on = phases.cursor_on;
    if (force) drawn.valid = false;
    bool state_changed = false;
    screen_changes(*m, blink_on, cursor_on, drawn, changed, state_changed);
    if (state_changed) {
        change_times[change_next] = std::chrono::steady_clock::now();
        change_next = (change_next + 1) % busy_changes;
    }
    if (changed.empty()) return;
    int width = picture.width, height = picture.height;
    for (const Line_span& span : changed)
        render_screen_lines(*m, picture, blink_on, cursor_on, span.first, span.end);
    // Another size of picture (a mode set between the look and the render) is new all over.
    bool whole = force || width != picture.width || height != picture.height;
    if (whole) changed.assign(1, Line_span{0, picture.height});
    if (renderer)
        show_with_renderer();
    else
        show_on_surface(whole);
}

// Where the keys' files go: PC_OUTPUT_DIR, else the current folder.
static std::string output_folder()
{
    const std::string& dir = host_settings().output_dir;
    return dir.empty() ? "." : dir;
}

// Ctrl+F5: the screen as shown, as a PNG in the output folder, under the
// first free name so no file is ever overwritten.
static void save_screenshot()
{
    if (picture.pixels.empty()) return;
    Frame shown = picture;
    if (shown_width(picture) != picture.width) {
        shown.width = shown_width(picture);
        shown.pixels.resize(static_cast<size_t>(shown.width) * shown.height);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            shown.pixels[i * 2] = shown.pixels[i * 2 + 1] = picture.pixels[i];
    }
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/snap%04d.png", n);
        const std::string path = output_folder() + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) continue;
        if (!write_png(path.c_str(), shown))
            std::fprintf(stderr, "pc: cannot write the screenshot %s\n", path.c_str());
        return;
    }
    std::fprintf(stderr, "pc: no free screenshot name left (snap0000.png-snap9999.png)\n");
}

static void toggle_full_screen()
{
    bool full = (sdl.GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    sdl.SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

static unsigned pc_modifiers(Uint16 mod)
{
    unsigned m = mod_none;
    if (mod & KMOD_SHIFT) m |= mod_shift;
    if (mod & KMOD_CTRL) m |= mod_ctrl;
    if (mod & KMOD_ALT) m |= mod_alt;
    return m;
}

static bool is_modifier_key(SDL_Keycode k)
{
    switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
    }
}

// The key as the host's key table reads it.
static Key_press key_press(const SDL_KeyboardEvent& e)
{
    SDL_Keycode k = e.keysym.sym;
    unsigned mods = pc_modifiers(e.keysym.mod);
    Key_press press;
    press.entry = keymap_sdl_key(k, mods, (e.keysym.mod & KMOD_NUM) != 0);
    press.modifiers = mods;
    press.keypad_digit = keymap_sdl_keypad_digit(k);
    press.ctrl_break = keymap_sdl_is_break(k, mods);
    press.repeat = e.repeat != 0;
    return press;
}

static void key_down(const SDL_KeyboardEvent& e)
{
    SDL_Keycode k = e.keysym.sym;
    unsigned mods = pc_modifiers(e.keysym.mod);
    swallow_text = true;
    if (is_modifier_key(k)) {
        if ((k == SDLK_LALT || k == SDLK_RALT) && !e.repeat) host_alt_down();
        swallow_text = false;
        return;
    }
    const Key_press press = key_press(e);
    const Host_action action = host_key_action(&window_front_end, press);
    if (action != Host_action::type) {
        host_key_down(&window_front_end, press);
        return;
    }
    if (keymap_sdl_is_text(k, mods)) {
        // Its character comes as text; the key still ends a composition.
        host_compose_cancel();
        swallow_text = false;
        return;
    }
    uint16_t entry = press.entry;
    bool character_key = (k & SDLK_SCANCODE_MASK) == 0 && k > 0x20 && k != SDLK_DELETE;
    if ((e.keysym.mod & KMOD_RALT) && !(e.keysym.mod & (KMOD_LALT | KMOD_CTRL)) && character_key) {
        host_compose_cancel();
        right_alt_entry = entry;
        right_alt_key = k;
        swallow_text = false;
        return;
    }
    host_key_down(&window_front_end, press);
    // A key we know nothing of (a layout's dead or remapped key) may still
    // type text; one that typed a key or was held with Ctrl or Alt may not.
    swallow_text = entry != 0 || (mods & (mod_ctrl | mod_alt)) != 0;
}

static void key_up(const SDL_KeyboardEvent& e)
{
    if (e.keysym.sym == SDLK_LALT || e.keysym.sym == SDLK_RALT) host_alt_up();
}

// A Right Alt key that no other text followed: it was Alt.
static void settle_right_alt()
{
    if (right_alt_key == 0) return;
    host_put_key(right_alt_entry);
    right_alt_entry = 0;
    right_alt_key = 0;
}

// Text after Right Alt+key: the key's own character means Alt+key, another
// character is what AltGr typed.
static void text_after_right_alt(const char* text)
{
    std::vector<uint16_t> typed = keymap_text(text);
    char32_t own = static_cast<char32_t>(right_alt_key);
    bool same = text[0] != '\0' && text[1] == '\0' &&
                (static_cast<unsigned char>(text[0]) == own ||
                 (own >= 'a' && own <= 'z' && static_cast<unsigned char>(text[0]) == own - 'a' + 'A'));
    if (same) {
        host_put_key(right_alt_entry);
    } else {
        for (uint16_t entry : typed) host_put_key(entry);
    }
    right_alt_entry = 0;
    right_alt_key = 0;
}

static void handle(const SDL_Event& ev)
{
    // Text a key event typed follows it at once; anything else in between
    // means the text is a person's own (composed, pasted, remapped).
    if (ev.type != SDL_TEXTINPUT && ev.type != SDL_KEYDOWN) swallow_text = false;
    if (ev.type == SDL_TEXTINPUT && right_alt_key != 0) {
        text_after_right_alt(ev.text.text);
        return;
    }
    settle_right_alt();
    switch (ev.type) {
    case SDL_QUIT: host_request_end(0); break;
    case SDL_KEYDOWN: key_down(ev.key); break;
    case SDL_KEYUP: key_up(ev.key); break;
    case SDL_TEXTINPUT:
        if (swallow_text) {
            swallow_text = false;
            break;
        }
        for (uint16_t entry : keymap_text(ev.text.text)) host_put_key(entry);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) host_request_end(0);
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            present();
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) host_compose_cancel();
        break;
    default: break;
    }
}

static void window_set_title(const std::string& title)
{
    if (window) sdl.SetWindowTitle(window, title.c_str());
}

// Ctrl+Alt+F5: a recording started or stopped, and the title saying so at once.
static void window_record()
{
    record_toggle(host_settings().output_dir);
    host_title_follow(window_front_end);
}

static void window_close()
{
    if (texture) sdl.DestroyTexture(texture);
    if (renderer) sdl.DestroyRenderer(renderer);
    if (staging) sdl.FreeSurface(staging);
    if (window) sdl.DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    staging = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
    mapped_surface_width = mapped_surface_height = 0;
    if (video_started) sdl.QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

// True when the renderer draws through OpenGL done in software: the display
// offered direct rendering, yet the GL behind it runs on the CPU.
static bool software_gl(SDL_Renderer* r)
{
    SDL_RendererInfo info{};
    if (sdl.GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using Get_string = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<Get_string>(sdl.GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (!name) return false;
    const char* n = reinterpret_cast<const char*>(name);
    return std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") || std::strstr(n, "swrast");
}

static bool path_exists(const char* pattern)
{
    glob_t found{};
    bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// Does the X server of `w` offer a GPU to this process? A hardware GL on X
// goes through the server's DRI3 or DRI2 to a GPU device of this machine,
// or through the NVIDIA driver's own GLX. A virtual server (Xvfb), a
// remote one or a plain VNC server offers neither, and there a GL context
// would be the CPU rasterizer. Asked of Xlib, which SDL has loaded already.
static bool x11_gpu(SDL_Window* w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl.GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    void* xlib = sdl.LoadObject("libX11.so.6");
    if (!xlib) return false;
    using Query = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<Query>(sdl.LoadFunction(xlib, "XQueryExtension"));
    bool gpu = false;
    if (query) {
        int opcode = 0, event = 0, error = 0;
        auto has = [&](const char* name) {
            return query(info.info.x11.display, name, &opcode, &event, &error) != 0;
        };
        bool local_device = path_exists("/dev/dri/renderD*") || path_exists("/dev/dri/card*");
        gpu = has("NV-GLX") || (local_device && (has("DRI3") || has("DRI2")));
    }
    sdl.UnloadObject(xlib);
    return gpu;
}

// Is a GPU there to draw the window with? Decided before any GL is loaded:
// once mapped, a library stays in the process.
static bool gpu_likely(SDL_Window* w)
{
    const char* driver = sdl.GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) return x11_gpu(w);
    if (driver && std::strcmp(driver, "wayland") == 0) return path_exists("/dev/dri/renderD*");
    // Elsewhere SDL knows best; a CPU rasterizer is still caught below.
    return true;
}

enum class Renderer_choice { automatic, software, accelerated };

// PC_RENDERER: auto (the default), software or accelerated.
static Renderer_choice renderer_choice()
{
    const std::string& named = host_settings().renderer;
    if (named.empty() || named == "auto") return Renderer_choice::automatic;
    if (named == "software") return Renderer_choice::software;
    if (named == "accelerated") return Renderer_choice::accelerated;
    std::fprintf(stderr, "pc: PC_RENDERER must be auto, software or accelerated, not \"%s\": using auto\n",
                 named.c_str());
    return Renderer_choice::automatic;
}

// The default wherever a display is reachable.
static bool window_wanted()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

static bool window_open(std::string& why)
{
    if (!resolve_sdl(why)) return false;
    // The host handles Ctrl+C and kills itself; SDL must not take them over.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's surface is the server's own image, never a GL texture.
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // X turns a title into its UTF-8 property through the C library's
    // character type: in the "C" one a title that is not plain ASCII (the
    // credits' dash, an artist's accent) never reaches _NET_WM_NAME, which
    // window managers show. C.UTF-8 classifies single bytes as "C" does, so
    // nothing the programs do with <cctype> changes.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = sdl.GetError();
        return false;
    }
    video_started = true;
    host_title_forget();
    window = sdl.CreateWindow("VORTEQ", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                              SDL_WINDOW_RESIZABLE);
    if (!window) {
        why = sdl.GetError();
        window_close();
        return false;
    }
    sdl.SetWindowMinimumSize(window, 320, 240);
    Renderer_choice choice = renderer_choice();
    if (choice == Renderer_choice::accelerated ||
        (choice == Renderer_choice::automatic && gpu_likely(window))) {
        renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer && choice == Renderer_choice::automatic && software_gl(renderer)) {
            sdl.DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer && !sdl.GetWindowSurface(window)) {
        why = sdl.GetError();
        window_close();
        return false;
    }
    sdl.StartTextInput();
    host_title_follow(window_front_end);
    return true;
}

// The program has ended: as DOS left its last screen standing, the window
// keeps showing it until a key or a close, so a user who started the pack
// from a desktop sees the exit screen; a screen of nothing but black is not
// kept. A scripted run, and one ended from
// outside (the window closed, a time limit, a signal), ends at once.
static void keep_last_screen()
{
    const Machine* m = machine();
    if (!m || !host_settings().keys.empty() || m->host.quit_code.load() != 0) return;
    // A black screen has nothing to read: an intro left by Esc ends at once.
    if (!screen_shows_something(*m)) return;
    std::string title = host_title_now() + " - press a key or close";
    sdl.SetWindowTitle(window, title.c_str());
    refresh(true);
    const int look_ms = 2 * 1000 / retrace_hz;
    for (;;) {
        SDL_Event ev;
        // Polled, not waited for: SDL 2.26 may send a wake-up from another
        // thread to a window that is being destroyed, which X reports as a
        // fatal error; a screen that only stands needs no quicker look.
        if (sdl.PollEvent(&ev)) {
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
                    // Full screen, the screenshot and the recording key still
                    // work; a modifier alone is no key.
                    Host_action action = host_key_action(&window_front_end, key_press(ev.key));
                    bool window_key = action == Host_action::full_screen ||
                                      action == Host_action::screenshot || action == Host_action::record;
                    if (window_key)
                        key_down(ev.key);
                    else if (!is_modifier_key(k))
                        return;
                }
            } while (sdl.PollEvent(&ev));
        } else {
            sdl.Delay(look_ms);
        }
        // Ctrl+C in the terminal that started it.
        if (m->host.quit_code.load() != 0) return;
        refresh(false);
    }
}

static void window_run()
{
    started = std::chrono::steady_clock::now();
    last_input = started;
    host_title_follow(window_front_end);
    for (auto& t : change_times) t = {};
    drawn = Drawn_screen{};
    picture = Frame{};
    refresh(true);
    // One look per retrace while a program draws frames (30 changes a
    // second or more) and for a second after the person's input: often
    // enough for every frame. Otherwise every other retrace, which halves
    // what a still screen costs and still shows a spinner's or a typed
    // line's every step within 30 ms.
    const int look_ms = 1000 / retrace_hz;
    while (!host_program_done()) {
        SDL_Event ev;
        auto now = std::chrono::steady_clock::now();
        bool moving = now - last_input < std::chrono::seconds(1) ||
                      now - change_times[change_next] < std::chrono::seconds(1);
        if (sdl.WaitEventTimeout(&ev, moving ? look_ms : 2 * look_ms)) {
            last_input = std::chrono::steady_clock::now();
            handle(ev);
            while (sdl.PollEvent(&ev)) handle(ev);
            settle_right_alt();
        }
        refresh(false);
        // The credits of the file being viewed, fast-forward however it was
        // turned, a recording started by the key or by PC_RECORD.
        host_title_follow(window_front_end);
    }
    keep_last_screen();
}

const Front_end window_front_end = {
    "window",     Display_kind::window, window_wanted,      window_open,     window_run,
    window_close, window_set_title,     toggle_full_screen, save_screenshot, window_record};
