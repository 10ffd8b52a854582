// The CPU a process has used, for the benchmarks that measure what a
// waiting program costs.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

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
