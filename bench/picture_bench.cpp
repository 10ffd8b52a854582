// What one terminal picture of mode 13h costs: sixel and kitty images of a
// smooth picture and of random pixels (the worst case for both), at the size
// of an 80x24 xterm and of a large terminal; and how many bytes go out.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/host/terminal/picture.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

static void draw(bool noisy)
{
    machine_create_private();
    set_video_mode(0x13);
    uint32_t seed = 1;
    for (int i = 0; i < 64000; ++i) {
        seed = seed * 1103515245u + 12345u;
        frame_buffer()[i] = static_cast<uint8_t>(noisy ? seed >> 24 : (i % 320) / 2 + i / 320 / 4);
    }
}

static void BM_picture(benchmark::State& state)
{
    draw(state.range(0) != 0);
    Picture_protocol protocol = state.range(1) ? Picture_protocol::kitty : Picture_protocol::sixel;
    // 80x24 cells of 6x13 (xterm's default font), or 200x60 of 8x16.
    Picture_place place = state.range(2) ? picture_place(200, 60, 8, 16) : picture_place(80, 24, 6, 13);
    std::string out;
    for (auto _ : state) {
        out.clear();
        picture_of_screen(*machine(), protocol, place, 256, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetLabel(std::string(state.range(1) ? "kitty" : "sixel") +
                   (state.range(0) ? " noise " : " smooth ") + std::to_string(place.width) + "x" +
                   std::to_string(place.height));
}
BENCHMARK(BM_picture)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
