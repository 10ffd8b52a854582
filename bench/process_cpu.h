// The CPU a process has used, for the benchmarks that measure what a
// waiting program costs.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// CPU seconds all threads of the process have used so far, from the
// scheduler's nanosecond counts (/proc's tick counts are too coarse).
inline double process_cpu(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) / 1e9;
        std::fclose(f);
    }
    closedir(d);
    return total;
}

// The CPU seconds the process uses over the next `ms` milliseconds, and in
// `wall` the seconds that really passed; negative when it cannot be read.
inline double process_cpu_over(pid_t pid, int ms, double& wall)
{
    double cpu0 = process_cpu(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    double cpu1 = process_cpu(pid);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return cpu0 < 0 || cpu1 < 0 ? -1 : cpu1 - cpu0;
}
