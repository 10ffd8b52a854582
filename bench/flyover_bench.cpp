// Speed of the flight's drawing: one render of the demo terrain, and one
// whole frame (render, sky restore, tops), at a near and a far map row.
#include <benchmark/benchmark.h>

#include <cstring>

#include "intros/flyover/flyover.h"
#include "intros/flyover/land.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

static void set_up()
{
    machine_create_private();
    set_video_mode(0x13);
    generate_land(flyover_land_map());
    random_seed(1);
    make_sky();
    std::memcpy(frame_buffer(), flyover_sky(), sky_bytes);
    std::memset(flyover_previous_top(), 200, land_columns);
    reset_column_tops();
}

static void render_only(benchmark::State& state)
{
    set_up();
    for (auto _ : state) {
        set_view(static_cast<uint8_t>(state.range(0)),
                 camera_height_at(static_cast<uint8_t>(state.range(0))));
        reset_column_tops();
        render_landscape();
        benchmark::DoNotOptimize(frame_buffer()[64000 - 1]);
    }
}
BENCHMARK(render_only)->Arg(0)->Arg(148);

static void whole_flight(benchmark::State& state)
{
    set_up();
    for (auto _ : state) {
        for (int row = 0; row <= 148; row += 2) {
            set_view(static_cast<uint8_t>(row), 0);
            fly_frame();
        }
        benchmark::DoNotOptimize(frame_buffer()[0]);
    }
    state.counters["frames"] = benchmark::Counter(75.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(whole_flight);

BENCHMARK_MAIN();
