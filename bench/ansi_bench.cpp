// Bytes per second through ansi_put_char onto the text console: plain text,
// a colour-heavy art stream, a pack's worth of generated scene files and of
// info-file text viewed one after another as the viewer views them, and the
// console's put_char alone for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/art_stream.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tools/art/scene_corpus.h"
#include "viewer/ansi/ansi.h"

namespace {

void start()
{
    static bool started = false;
    if (started) return;
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    ansi_init();
    started = true;
}

// Lines of 79 letters and CR LF, scrolling as a text file does.
std::string plain_text(size_t bytes)
{
    std::string s;
    int n = 0;
    while (s.size() < bytes) {
        for (int i = 0; i < 79; i++) s += static_cast<char>('a' + (n++ % 26));
        s += "\r\n";
    }
    return s;
}

void run_ansi(benchmark::State& state, const std::string& data)
{
    start();
    for (auto _ : state) {
        for (char c : data) ansi_put_char(static_cast<uint8_t>(c));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ansi_plain_text(benchmark::State& state)
{
    static const std::string data = plain_text(1 << 16);
    run_ansi(state, data);
}
BENCHMARK(BM_ansi_plain_text);

void BM_ansi_colour_art(benchmark::State& state)
{
    static const std::string data = art_stream(1 << 16);
    run_ansi(state, data);
}
BENCHMARK(BM_ansi_colour_art);

// What the viewer hands the interpreter of a file: the bytes before the 1Ah.
std::vector<std::string> viewed_parts(const std::vector<Scene_file>& files)
{
    std::vector<std::string> parts;
    for (const Scene_file& f : files) parts.push_back(f.bytes.substr(0, f.bytes.find('\x1a')));
    return parts;
}

// Files viewed one after another: the attribute the file list leaves, a
// clear, then the file byte by byte (the viewer's break check is off; the
// argument turns it on to show its cost).
void run_files(benchmark::State& state, const std::vector<std::string>& parts)
{
    start();
    const bool saved_break_check = break_check;
    break_check = state.range(0) != 0;
    int64_t bytes = 0;
    for (const std::string& p : parts) bytes += static_cast<int64_t>(p.size());
    for (auto _ : state) {
        for (const std::string& p : parts) {
            text_color(7);
            text_background(0);
            clear_screen();
            for (char c : p) ansi_put_char(static_cast<uint8_t>(c));
        }
        benchmark::ClobberMemory();
    }
    break_check = saved_break_check;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// 37 files of 0.5-150 KB, mostly colour art, about 630 KB in all.
void BM_ansi_scene_mix(benchmark::State& state)
{
    static const std::vector<std::string> parts = viewed_parts(scene_corpus(23, 37));
    run_files(state, parts);
}
BENCHMARK(BM_ansi_scene_mix)->ArgName("break_check")->Arg(0)->Arg(1);

// Info files: text lines with CR LF and a few highlights, 2-128 KB, 250 KB in all.
void BM_ansi_text_mix(benchmark::State& state)
{
    static const std::vector<std::string> parts = [] {
        std::vector<Scene_file> files;
        const std::size_t sizes[] = {2048, 5000, 12000, 30000, 70000, 131072};
        uint32_t seed = 1;
        for (std::size_t size : sizes) files.push_back({"", scene_text(seed++, size)});
        return viewed_parts(files);
    }();
    run_files(state, parts);
}
BENCHMARK(BM_ansi_text_mix)->ArgName("break_check")->Arg(0)->Arg(1);

// The floor under the interpreter: the same text straight into put_char.
void BM_console_put_char_plain(benchmark::State& state)
{
    static const std::string data = plain_text(1 << 16);
    start();
    for (auto _ : state) {
        for (char c : data) put_char(static_cast<uint8_t>(c));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_console_put_char_plain);

}  // namespace

BENCHMARK_MAIN();
