// The viewer's read loop against the interpreter it feeds: a 50 MB file (the
// 37 generated scene files, up to their 1Ah, one after another and repeated)
// through play_ansi at speed 4, and the same bytes straight into
// ansi_put_char, side by side in each iteration. `ratio` is the view's MB/s
// over the interpreter's. byte_loop:1 reads as the viewer once did, one fgetc
// and one quit check a byte, for the figure before the block read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/run_command.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tools/art/scene_corpus.h"
#include "viewer/ansi/ansi.h"
#include "viewer/state.h"
#include "viewer/view.h"

namespace {

constexpr std::size_t input_bytes = 50u << 20;

// The input in memory and as a file in a private folder, removed at the end.
struct Input {
    std::string bytes;
    std::filesystem::path dir;
    std::filesystem::path file;

    Input()
    {
        std::string once;
        for (const Scene_file& f : scene_corpus(23, 37)) once += f.bytes.substr(0, f.bytes.find('\x1a'));
        while (bytes.size() < input_bytes) bytes += once;
        bytes.resize(input_bytes);
        std::string tmpl = (std::filesystem::temp_directory_path() / "view-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        file = dir / "BIG.ANS";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            std::abort();
    }
    ~Input() { std::filesystem::remove_all(dir); }
};

const Input& input()
{
    static const Input in;
    return in;
}

void start()
{
    static bool started = false;
    if (started) return;
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    // As the viewer runs its views.
    break_check = false;
    view_speed = 4;
    started = true;
}

// Each pass from the same screen and interpreter state.
void fresh_screen()
{
    ansi_init();
    text_color(7);
    text_background(0);
    clear_screen();
}

// The loop the viewer had: a byte, its pace, the interpreter, a quit check.
void play_byte_at_a_time(FILE* file)
{
    int c;
    while ((c = std::fgetc(file)) != EOF && c != 0x1A) {
        pace_character(view_speed);
        ansi_put_char(static_cast<uint8_t>(c));
        pc_check_quit();
    }
}

void BM_view_against_interpreter(benchmark::State& state)
{
    const Input& in = input();
    start();
    const bool byte_loop = state.range(0) != 0;
    double interpreter_s = 0, view_s = 0;
    for (auto _ : state) {
        fresh_screen();
        auto t0 = std::chrono::steady_clock::now();
        for (char c : in.bytes) ansi_put_char(static_cast<uint8_t>(c));
        benchmark::ClobberMemory();
        interpreter_s += seconds_since(t0);

        fresh_screen();
        FILE* file = std::fopen(in.file.c_str(), "rb");
        if (!file) {
            state.SkipWithError("cannot open the input file");
            return;
        }
        t0 = std::chrono::steady_clock::now();
        if (byte_loop)
            play_byte_at_a_time(file);
        else
            play_ansi(file);
        benchmark::ClobberMemory();
        view_s += seconds_since(t0);
        std::fclose(file);
    }
    const double mb = static_cast<double>(state.iterations()) * static_cast<double>(in.bytes.size()) / 1e6;
    state.counters["interpreter_MBps"] = mb / interpreter_s;
    state.counters["view_MBps"] = mb / view_s;
    state.counters["ratio"] = interpreter_s / view_s;
}
BENCHMARK(BM_view_against_interpreter)
    ->ArgName("byte_loop")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
