// The CPU a program costs while it waits for a key on the real clock,
// headless: the test probe blocking in read_key, and polling key_pressed in
// a bare loop. The whole process counts (host thread and program thread).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/process_cpu.h"

#ifndef PROBE_PATH
#define PROBE_PATH "pc_probe"
#endif

// How long the probe waits for its key, and the stretch of that wait measured.
constexpr int wait_ms = 3500;
constexpr int skip_ms = 500, measure_ms = 2500;

// Runs the probe with STEP until its scripted key; false when it did not end well.
static bool run_waiting(const char* step, double& cpu, double& wall)
{
    char folder[] = "/tmp/host-bench-XXXXXX";
    if (!mkdtemp(folder)) return false;
    std::string keys = "{wait " + std::to_string(wait_ms) + "}x";
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        unsetenv("PC_MACHINE");
        unsetenv("PC_EXIT_SHOT");
        unsetenv("PC_TIMEOUT");
        setenv("PC_DISPLAY", "headless", 1);
        setenv("PC_CLOCK", "real", 1);
        setenv("PC_KEYS", keys.c_str(), 1);
        setenv("PC_SHOTS", folder, 1);
        if (chdir(folder) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execl(PROBE_PATH, PROBE_PATH, step, "return:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(skip_ms));
    cpu = process_cpu_over(pid, measure_ms, wall);
    int status = 0;
    waitpid(pid, &status, 0);
    rmdir(folder);
    return cpu >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void waiting(benchmark::State& state, const char* step)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        if (!run_waiting(step, cpu, wall)) {
            state.SkipWithError("the probe did not run to its end");
            return;
        }
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_second"] = 1000.0 * cpu / wall;
}

static void BM_waiting_in_read_key(benchmark::State& state) { waiting(state, "echo:1"); }
static void BM_waiting_in_a_poll_loop(benchmark::State& state) { waiting(state, "poll"); }
BENCHMARK(BM_waiting_in_read_key)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_waiting_in_a_poll_loop)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
