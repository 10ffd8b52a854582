// Console output and DOS services: characters per second through put_char
// (every line scrolling the window, whole screen and a small window), the
// directory search over a folder of 1000 files, the search and an alias's
// way back over a folder of long names with and without the machine's table
// of aliases, and one program start with its output drawn on the screen.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

void start()
{
    static bool started = false;
    if (started) return;
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    started = true;
}

void scrolling_output(benchmark::State& state, int x1, int y1, int x2, int y2)
{
    start();
    set_window(x1, y1, x2, y2);
    // The text stops one column short of the window's width: 79 characters for columns 1 to 80, 40
    // for 20 to 60. The CR LF then ends the line before the last column is filled.
    std::string line(x2 - x1 + 1 - 1, 'x');
    line += "\r\n";
    for (auto _ : state) {
        write_text(line);
        benchmark::DoNotOptimize(text_memory()[0]);
    }
    state.SetBytesProcessed(state.iterations() * line.size());
}

void BM_put_char_full_screen(benchmark::State& state) { scrolling_output(state, 1, 1, 80, 25); }
void BM_put_char_small_window(benchmark::State& state) { scrolling_output(state, 20, 5, 60, 15); }

void BM_find_files_1000(benchmark::State& state)
{
    start();
    std::string dir = std::filesystem::temp_directory_path() / "dos_bench_find";
    std::filesystem::create_directories(dir);
    // One file in four, 250 of the 1000, gets the lower-case extension, while the search asks for
    // it in capitals; the found counter shows how many matched.
    for (int i = 0; i < 1000; ++i)
        std::ofstream(dir + "/F" + std::to_string(i) + (i % 4 ? ".TXT" : ".ans")) << "x";
    std::string old = std::filesystem::current_path();
    // The pattern names no directory, so the search depends on the current one, which is put back
    // before the folder is removed.
    std::filesystem::current_path(dir);
    std::size_t found = 0;
    for (auto _ : state) found = dos_find_files("*.ANS").size();
    state.counters["found"] = static_cast<double>(found);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// A folder of 1000 files, 250 of them under long names; with the machine's
// table (range 1) or without a machine (range 0), as a program run by hand.
struct Long_names {
    std::string old = std::filesystem::current_path();
    std::string root = std::filesystem::temp_directory_path() / "dos_bench_aliases";

    explicit Long_names(bool with_table)
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/art");
        std::filesystem::create_directories(root + "/machine");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(
                root + "/art/" +
                (i % 4 ? "F" + std::to_string(i) + ".TXT" : "long name " + std::to_string(i) + ".ans"))
                << "x";
        if (with_table)
            setenv("PC_MACHINE", (root + "/machine/machine").c_str(), 1);
        else
            unsetenv("PC_MACHINE");
        std::filesystem::current_path(root + "/art");
    }
    ~Long_names()
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(root);
        unsetenv("PC_MACHINE");
    }
};

void BM_find_files_long_names(benchmark::State& state)
{
    start();
    Long_names folder(state.range(0) != 0);
    std::size_t found = 0;
    for (auto _ : state) found = dos_find_files("*.ANS").size();
    state.counters["found"] = static_cast<double>(found);
}

void BM_resolve_alias(benchmark::State& state)
{
    start();
    Long_names folder(state.range(0) != 0);
    const std::string alias = dos_find_files("LONGNA~9.ANS").at(0);
    std::string host;
    for (auto _ : state) host = dos_resolve_name(alias);
    benchmark::DoNotOptimize(host);
}

void BM_exec_with_output_on_screen(benchmark::State& state)
{
    start();
    // The program receives a backslash and an n, which printf itself turns into the line end.
    for (auto _ : state) benchmark::DoNotOptimize(dos_exec("/usr/bin/printf", {"hello\\n"}));
}

}  // namespace

BENCHMARK(BM_put_char_full_screen);
BENCHMARK(BM_put_char_small_window);
BENCHMARK(BM_find_files_1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_files_long_names)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolve_alias)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exec_with_output_on_screen)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
