// The display side's costs: one screen into window pixels (text and mode
// 13h), one full terminal update, and the CPU a still screen costs each
// front end per second (a real program, the test probe, holding a text
// screen with a blinking line and the cursor for a few seconds).
#include <benchmark/benchmark.h>

#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/host/keymap.h"
#include "platform/host/render.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

#ifndef PROBE_PATH
#define PROBE_PATH "window_probe"
#endif

static void random_text_screen() {
    std::mt19937 rng(3);
    uint8_t* t = text_memory();
    for (int i = 0; i < 2000; ++i) {
        t[i * 2] = static_cast<uint8_t>(rng());
        t[i * 2 + 1] = static_cast<uint8_t>(rng());
    }
}

static void BM_text_screen_to_pixels(benchmark::State& state) {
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

static void BM_mode13h_screen_to_pixels(benchmark::State& state) {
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

static void BM_terminal_full_update(benchmark::State& state) {
    std::mt19937 rng(9);
    std::vector<Term_cell> cells(80 * 25);
    for (Term_cell& c : cells) c = {static_cast<char32_t>(0x2500 + rng() % 0x80), static_cast<uint32_t>(rng() & 0xFFFFFF),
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

static double cpu_seconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

static void child_environment(const char* display) {
    unsetenv("PC_MACHINE");
    unsetenv("PC_KEYS");
    unsetenv("PC_EXIT_SHOT");
    setenv("PC_DISPLAY", display, 1);
    setenv("PC_CLOCK", "real", 1);
    setenv("PC_SHOTS", "/tmp", 1);
}

// Runs the probe holding its screen; false when it could not be run.
static bool run_still(const char* display, bool with_pty, double& cpu, double& wall) {
    std::string ms = std::to_string(hold_ms);
    auto start = std::chrono::steady_clock::now();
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
        }
        execl(PROBE_PATH, PROBE_PATH, "static", ms.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (with_pty) {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
        close(master);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = cpu_seconds(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void still_screen(benchmark::State& state, const char* display, bool with_pty) {
    if (std::strcmp(display, "window") == 0 && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (run under xvfb-run)");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        if (!run_still(display, with_pty, cpu, wall)) {
            state.SkipWithError("the probe did not run to its end");
            return;
        }
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_second"] = 1000.0 * cpu / wall;
}

static void BM_still_screen_headless(benchmark::State& state) { still_screen(state, "headless", false); }
static void BM_still_screen_window(benchmark::State& state) { still_screen(state, "window", false); }
static void BM_still_screen_terminal(benchmark::State& state) { still_screen(state, "terminal", true); }
BENCHMARK(BM_still_screen_headless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_still_screen_window)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_still_screen_terminal)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
