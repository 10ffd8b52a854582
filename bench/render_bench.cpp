// How long one frame of the renderer takes (the window redraws at up to
// 70 frames a second), and a whole shot with its PNG.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"

// Fills the 80 * 25 = 2000 cells, a character byte and then an attribute byte each. The factors 7
// and 13 are odd, so the low bytes run through all 256 values before repeating; cell 100 gets
// character 189 and attribute 20. Callers create their private machine first.
static void fill_text()
{
    uint8_t* text = text_memory();
    for (int i = 0; i < 2000; ++i) {
        text[i * 2] = static_cast<uint8_t>(i * 7 + 1);
        text[i * 2 + 1] = static_cast<uint8_t>(i * 13);
    }
}

static void BM_render_text_80x25(benchmark::State& state)
{
    machine_create_private();
    fill_text();
    Frame f;
    bool phase = false;
    for (auto _ : state) {
        render_screen(*machine(), f, phase, phase);
        // Flipping the phase makes the result an average over both states.
        phase = !phase;
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_render_text_80x25);

// The same screen as palette indices, as shots draw it.
static void BM_render_text_80x25_indexed(benchmark::State& state)
{
    machine_create_private();
    fill_text();
    Indexed_frame f;
    bool phase = false;
    for (auto _ : state) {
        render_screen_indexed(*machine(), f, phase, phase);
        phase = !phase;
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_render_text_80x25_indexed);

static void BM_render_mode13h(benchmark::State& state)
{
    machine_create_private();
    set_video_mode(0x13);
    // 320 * 200 = 64000 pixels; 31 is odd, so any 256 neighbouring pixels hold every colour index
    // once.
    for (int i = 0; i < 64000; ++i) frame_buffer()[i] = static_cast<uint8_t>(i * 31);
    Frame f;
    for (auto _ : state) {
        render_screen(*machine(), f, true, true);
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_render_mode13h);

static void BM_take_shot_text(benchmark::State& state)
{
    machine_create_private();
    fill_text();
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/render-bench-XXXXXX";
    // mkdtemp replaces the X's inside `dir` itself, so `dir` then names the real folder.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::snprintf(machine()->host.shots_dir, sizeof machine()->host.shots_dir, "%s", dir.c_str());
    // Every shot has the same name, so one set of files is left to remove.
    for (auto _ : state) take_shot("bench");
    for (const char* ext : {".png", ".txt", ".bin"}) std::remove((dir + "/bench" + ext).c_str());
    // The folder goes last, since only an empty one can be removed.
    std::remove(dir.c_str());
}
BENCHMARK(BM_take_shot_text)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
