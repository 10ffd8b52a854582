// What the intros' inner work costs: drawing a crunched screen, one frame of
// the logo intro's trail, one frame of the starfield (1000 stars), turning.
#include <benchmark/benchmark.h>

#include <vector>

#include "intros/crunch/crunch.h"
#include "intros/logointro/logointro.h"
#include "intros/starintro/starintro.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

// Needs no machine: the screen is drawn into an ordinary buffer, made once outside the loop. The
// rate counts the crunched bytes, not the bytes of the finished screen.
static void BM_draw_crunched_bbs_screen(benchmark::State& state)
{
    std::vector<uint8_t> screen(text_screen_bytes);
    for (auto _ : state) {
        draw_crunched_screen(bbs_screen, bbs_screen_size, screen.data());
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bbs_screen_size));
}
BENCHMARK(BM_draw_crunched_bbs_screen);

static void BM_logo_trail_step(benchmark::State& state)
{
    machine_create_private();
    set_video_mode(0x13);
    show_logo_band();
    trail_reset();
    // Both counters wrap by remainder, t after 1023 and b past 5119 (5118 + 3 gives 1), so the
    // path repeats after 5120 steps however long the run lasts.
    uint16_t t = 2, b = 2048;
    for (auto _ : state) {
        Blob_position p = blob_position(t, 2048, b);
        trail_step(p.x, p.y);
        t = (t + 1) % 1024;
        b = (b + 3) % 5120;
    }
}
BENCHMARK(BM_logo_trail_step);

static void BM_starfield_update_1000(benchmark::State& state)
{
    machine_create_private();
    set_video_mode(0x13);
    // The fixed seed is set before the stars are made, so random draws made there repeat from run
    // to run, with rotation or without.
    random_seed(7);
    starfield_reset();
    bool rotating = state.range(0) != 0;
    starfield().rotate_x = starfield().rotate_y = starfield().rotate_z = rotating;
    // Stars are numbered from 1, so the last index is star_count itself.
    for (int i = 1; i <= star_count; ++i) init_star(i);
    for (auto _ : state)
        for (int i = 1; i <= star_count; ++i) update_star(i);
    state.SetItemsProcessed(int64_t(state.iterations()) * star_count);
}
BENCHMARK(BM_starfield_update_1000)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
