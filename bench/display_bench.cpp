// The display side's costs: one screen into window pixels (text and mode
// 13h), one full terminal update, and the CPU a still screen costs each
// front end per second: a real program (the test probe) holding a mode 13h
// picture (nothing on it changes), and holding a text screen with a
// blinking line and the cursor (a redraw at every blink and cursor flip).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"
#include "platform/host/terminal/term_cells.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"

#ifndef PROBE_PATH
#define PROBE_PATH "window_probe"
#endif

static void random_text_screen()
{
    std::mt19937 rng(3);
    uint8_t* t = text_memory();
    for (int i = 0; i < 2000; ++i) {
        t[i * 2] = static_cast<uint8_t>(rng());
        t[i * 2 + 1] = static_cast<uint8_t>(rng());
    }
}

static void BM_text_screen_to_pixels(benchmark::State& state)
{
    machine_create_private();
    set_video_mode(3);
    random_text_screen();
    Frame frame;
    for (auto _ : state) {
        render_screen(*machine(), frame, true, true);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_text_screen_to_pixels)->Unit(benchmark::kMicrosecond);

static void BM_mode13h_screen_to_pixels(benchmark::State& state)
{
    machine_create_private();
    set_video_mode(0x13);
    std::mt19937 rng(5);
    for (int i = 0; i < 64000; ++i) frame_buffer()[i] = static_cast<uint8_t>(rng());
    Frame frame;
    for (auto _ : state) {
        render_screen(*machine(), frame, true, true);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_mode13h_screen_to_pixels)->Unit(benchmark::kMicrosecond);

// The whole way into a window on the accelerated path (a GPU's renderer):
// render, upload into the streaming texture, scale to 960x720 and present.
// Needs a display; under Xvfb the GL is Mesa's software rasterizer, which
// the window itself never loads there (window_bench measures what it does).
static void to_window(benchmark::State& state, uint8_t mode)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (run under xvfb-run)");
        return;
    }
    machine_create_private();
    set_video_mode(mode);
    if (mode == 0x13) {
        std::mt19937 rng(5);
        for (int i = 0; i < 64000; ++i) frame_buffer()[i] = static_cast<uint8_t>(rng());
    } else {
        random_text_screen();
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 960, 720, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    Frame frame;
    render_screen(*machine(), frame, true, true);
    SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           frame.width, frame.height)
                       : nullptr;
    if (!t) {
        state.SkipWithError(SDL_GetError());
    } else {
        for (auto _ : state) {
            render_screen(*machine(), frame, true, true);
            SDL_UpdateTexture(t, nullptr, frame.pixels.data(), frame.width * 4);
            SDL_RenderClear(r);
            SDL_RenderCopy(r, t, nullptr, nullptr);
            SDL_RenderPresent(r);
        }
        SDL_DestroyTexture(t);
    }
    if (r) SDL_DestroyRenderer(r);
    if (w) SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
static void BM_text_screen_to_window(benchmark::State& state) { to_window(state, 3); }
static void BM_mode13h_screen_to_window(benchmark::State& state) { to_window(state, 0x13); }
BENCHMARK(BM_text_screen_to_window)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mode13h_screen_to_window)->Unit(benchmark::kMicrosecond);

static void BM_terminal_full_update(benchmark::State& state)
{
    std::mt19937 rng(9);
    std::vector<Term_cell> cells(80 * 25);
    for (Term_cell& c : cells)
        c = {static_cast<char32_t>(0x2500 + rng() % 0x80), static_cast<uint32_t>(rng() & 0xFFFFFF),
             static_cast<uint32_t>(rng() & 0xFFFFFF)};
    std::string out;
    for (auto _ : state) {
        out.clear();
        term_cells_update({}, cells, 80, 25, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_terminal_full_update)->Unit(benchmark::kMicrosecond);

// --- A still screen -----------------------------------------------------------

constexpr int hold_ms = 4000;

static void child_environment(const char* display)
{
    unsetenv("PC_MACHINE");
    // A scripted run: the window does not wait for a key at the last screen.
    setenv("PC_KEYS", "{wait 1}", 1);
    unsetenv("PC_EXIT_SHOT");
    setenv("PC_DISPLAY", display, 1);
    setenv("PC_CLOCK", "real", 1);
    setenv("PC_SHOTS", "/tmp", 1);
}

// Runs the probe holding its screen and measures the CPU it uses while the
// screen stands still, after start-up; false when it could not be run.
static bool run_still(const char* display, const char* screen, bool with_pty, double& cpu, double& wall)
{
    std::string ms = std::to_string(hold_ms);
    int master = -1;
    pid_t pid = with_pty ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (pid < 0) return false;
    if (pid == 0) {
        child_environment(display);
        if (with_pty) {
            winsize ws{};
            ws.ws_col = 100;
            ws.ws_row = 30;
            ioctl(STDOUT_FILENO, TIOCSWINSZ, &ws);
        } else {
            freopen("/dev/null", "w", stdout);
        }
        execl(PROBE_PATH, PROBE_PATH, "hold", screen, ms.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Drain the terminal's output on a thread of its own, so the probe never blocks on it.
    std::thread drain;
    if (with_pty) {
        drain = std::thread([master] {
            char buf[4096];
            while (read(master, buf, sizeof buf) > 0) {}
        });
    }
    // Skip the first second (start-up), then measure two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    cpu = process_cpu_over(pid, 2000, wall);
    int status = 0;
    waitpid(pid, &status, 0);
    if (drain.joinable()) drain.join();
    if (master >= 0) close(master);
    return cpu >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void still_screen(benchmark::State& state, const char* display, const char* screen, bool with_pty)
{
    if (std::strcmp(display, "window") == 0 && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (run under xvfb-run)");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        if (!run_still(display, screen, with_pty, cpu, wall)) {
            state.SkipWithError("the probe did not run to its end");
            return;
        }
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_second"] = 1000.0 * cpu / wall;
}

static void BM_still_picture_headless(benchmark::State& state)
{
    still_screen(state, "headless", "vga", false);
}
static void BM_still_picture_window(benchmark::State& state) { still_screen(state, "window", "vga", false); }
static void BM_still_picture_terminal(benchmark::State& state)
{
    still_screen(state, "terminal", "vga", true);
}
static void BM_blinking_text_headless(benchmark::State& state)
{
    still_screen(state, "headless", "text", false);
}
static void BM_blinking_text_window(benchmark::State& state) { still_screen(state, "window", "text", false); }
static void BM_blinking_text_terminal(benchmark::State& state)
{
    still_screen(state, "terminal", "text", true);
}
BENCHMARK(BM_still_picture_headless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_still_picture_window)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_still_picture_terminal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blinking_text_headless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blinking_text_window)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blinking_text_terminal)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
