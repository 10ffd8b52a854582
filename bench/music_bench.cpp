// The music player's cost: the demo tune rendered at 8000 Hz and resampled
// to the host rate (a second of music per iteration; "realtime" is how many
// times faster than it plays, so 1/realtime is the share of one core), and a
// WAV file of ten seconds of machine time with that music, written on the
// virtual clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/music/minimod.h"
#include "tools/modgen/tune.h"

namespace {

std::string module_path()
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/music_bench_XXXXXX";
        path = mkdtemp(tmpl);
        if (chdir(path.c_str()) != 0) std::perror(path.c_str());
        const std::vector<uint8_t> bytes = mod_bytes(demo_song());
        FILE* f = std::fopen("TUNE.MOD", "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_PlayerSecondOfMusic(benchmark::State& state)
{
    module_path();
    machine_create_private();
    machine()->clock_mode = Clock_mode::virtual_time;
    minimod_init();
    uint16_t status = 99;
    minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, "TUNE.MOD");
    if (status != minimod_started) state.SkipWithError("the tune does not start");
    std::vector<float> out(1024);
    std::vector<int64_t> times(1024, 0);
    for (auto _ : state) {
        for (int done = 0; done < audio_rate; done += 1024) {
            const int n = std::min(1024, audio_rate - done);
            minimod_mix(out.data(), n, times.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    minimod_stop();
    machine_destroy();
}
BENCHMARK(BM_PlayerSecondOfMusic)->Unit(benchmark::kMicrosecond);

void BM_WavOfTenSecondsWithMusic(benchmark::State& state)
{
    const std::string wav = module_path() + "/out.wav";
    for (auto _ : state) {
        machine_create_private();
        machine()->clock_mode = Clock_mode::virtual_time;
        audio_start(false, wav.c_str());
        minimod_init();
        uint16_t status = 99;
        minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, "TUNE.MOD");
        wait_until_us(10000000);
        minimod_stop();
        audio_stop();
        machine_destroy();
    }
    state.counters["realtime"] = benchmark::Counter(10.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WavOfTenSecondsWithMusic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
