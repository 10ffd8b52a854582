// What the window costs while a screen waits: the real viewer of the pack
// on its menu (mode 13h, nothing moves) and at the pause prompt after an
// ANSI file (a spinner frame every 50 ms), and the test probe holding a
// text screen with a blinking line and the cursor. Each is started in a
// window of the X server in DISPLAY (under xvfb-run: a machine without a
// GPU), left to settle, and then measured for three seconds: the CPU it
// uses (% of one core), its resident memory, its threads, and whether a
// GL rasterizer on the CPU is mapped into it.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench/process_cpu.h"

#ifndef PROBE_PATH
#define PROBE_PATH "window_probe"
#endif
#ifndef PACK_PATH
#define PACK_PATH "pack"
#endif

constexpr int measure_ms = 3000;

// One waiting screen: the program, its key script (which ends in a shot
// named "ready" once the screen stands) and its arguments.
struct Scene {
    const char* program;
    const char* keys;
    const char* argument1;
    const char* argument2;
    const char* argument3;
};

// A number from a "Name:  value" line of /proc/PID/status; -1 when missing.
static long status_field(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Is a GL rasterizer that runs on the CPU (or the compiler behind it) mapped?
static bool software_gl_mapped(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.find("libLLVM") != std::string::npos || line.find("swrast_dri") != std::string::npos ||
            line.find("llvmpipe") != std::string::npos)
            return true;
    return false;
}

static bool file_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

static void waiting_screen(benchmark::State& state, const Scene& scene)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (run under xvfb-run)");
        return;
    }
    char shots[] = "/tmp/window_bench.XXXXXX";
    if (!mkdtemp(shots)) {
        state.SkipWithError("cannot make a folder for the shots");
        return;
    }
    std::string ready = std::string(shots) + "/ready.png";
    double cpu = 0, wall = 0;
    long rss_kb = 0, threads = 0;
    bool software_gl = false, reached = false;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            if (chdir(PACK_PATH) != 0) _exit(127);
            unsetenv("PC_MACHINE");
            unsetenv("PC_EXIT_SHOT");
            unsetenv("PC_TIMEOUT");
            setenv("PC_DISPLAY", "window", 1);
            setenv("PC_CLOCK", "real", 1);
            setenv("PC_SHOTS", shots, 1);
            setenv("PC_KEYS", scene.keys, 1);
            if (!freopen("/dev/null", "w", stdout)) _exit(127);
            execl(scene.program, scene.program, scene.argument1, scene.argument2, scene.argument3,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 300 && !file_exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reached = file_exists(ready);
        if (reached) {
            // The shot itself, and the first look after it, are no part of the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cpu = process_cpu_over(pid, measure_ms, wall);
            rss_kb = status_field(pid, "VmRSS");
            threads = status_field(pid, "Threads");
            software_gl = software_gl_mapped(pid);
            reached = cpu >= 0 && rss_kb > 0 && threads > 0;
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::remove(ready.c_str());
    rmdir(shots);
    if (!reached) {
        state.SkipWithError("the program did not reach its waiting screen");
        return;
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["rss_mb"] = static_cast<double>(rss_kb) / 1024.0;
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["software_gl_mapped"] = software_gl ? 1 : 0;
}

static void BM_viewer_menu(benchmark::State& state)
{
    // No sound, any key past the title: the menu.
    waiting_screen(state, {PACK_PATH "/VIEWER.EXE", "5x{wait 3000}{shot ready}", nullptr, nullptr, nullptr});
}
static void BM_viewer_pause_spinner(benchmark::State& state)
{
    // The first ANSI file of the list, viewed: the pause prompt spins under it.
    waiting_screen(state,
                   {PACK_PATH "/VIEWER.EXE", "5x5{Enter}{wait 6000}{shot ready}", nullptr, nullptr, nullptr});
}
static void BM_probe_blinking_text(benchmark::State& state)
{
    waiting_screen(state, {PROBE_PATH, "{wait 1000}{shot ready}", "hold", "text", "60000"});
}
BENCHMARK(BM_viewer_menu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_probe_blinking_text)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_viewer_pause_spinner)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
