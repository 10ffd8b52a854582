// The music player's cost beside libxmp's own: a second of music per
// iteration ("realtime" is how many times faster than it plays, so
// 1/realtime is the share of one core), for two modules: the demo tune
// (VORTEQ.MOD) and a dense one built here like a module made by hand (long
// sampled instruments, a note on every channel most rows, slides and
// vibrato). The player renders them at 8000 Hz and resamples to the host
// rate; the peer is libxmp rendering the same module straight at the host
// rate (its default player, stereo, xmp_play_buffer). Then a WAV file of ten
// seconds of machine time with the demo tune, written on the virtual clock.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/music/minimod.h"
#include "platform/music/modfile.h"
#include "tools/modgen/tune.h"

namespace {

constexpr double pi = 3.14159265358979323846;

int8_t to_byte(double v) { return static_cast<int8_t>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0)); }

// A sampled instrument of `length` bytes: a few partials with a slow
// decay and a breath of noise, looped over its second half when `looped`.
Mod_sample instrument(const char* name, int length, double cycle_bytes, double noise, bool looped,
                      uint32_t seed)
{
    Mod_sample s{name, {}, 64, looped ? length / 2 : 0, looped ? length / 2 : 0};
    for (int i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double n = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        const double t = 2.0 * pi * i / cycle_bytes;
        const double v = 0.5 * std::sin(t) + 0.25 * std::sin(2.0 * t + 0.3) + 0.12 * std::sin(3.0 * t + 1.1);
        s.data.push_back(to_byte((v + noise * n) * std::exp(-2.0 * i / length)));
    }
    return s;
}

// Four patterns, every channel busy: notes on most rows, arpeggio, volume
// slides, portamento and vibrato, as a module made by hand has them.
Mod_song dense_song()
{
    Mod_song song;
    song.title = "dense";
    song.samples = {
        instrument("piano", 24000, 31.7, 0.02, false, 1), instrument("strings", 32000, 63.3, 0.01, true, 2),
        instrument("bass", 12000, 127.9, 0.0, true, 3), instrument("drum", 6000, 9.1, 0.6, false, 4)};
    song.patterns.resize(4);
    const char* notes[8] = {"C-2", "E-2", "G-2", "A-2", "C-3", "D-3", "E-3", "G-3"};
    for (int pat = 0; pat < 4; ++pat) {
        for (int row = 0; row < 64; ++row) {
            Mod_row& r = song.patterns[pat][row];
            const int k = (row * 3 + pat * 5) % 8;
            r[0] = Mod_note{1, mod_period(mod_note(notes[k])), row % 4 == 1 ? 0xA : 0x0,
                            row % 4 == 1 ? 0x02 : 0x37};
            r[1] = row % 8 == 0 ? Mod_note{2, mod_period(mod_note(notes[(k + 2) % 8])), 0x4, 0x46}
                                : Mod_note{0, 0, 0x4, 0x00};
            r[2] = row % 2 == 0 ? Mod_note{3, mod_period(mod_note(notes[k % 4]) - 12), 0x0, 0}
                                : Mod_note{0, 0, 0x3, 0x08};
            r[3] =
                Mod_note{4, mod_period(mod_note(row % 4 == 0 ? "C-2" : "F#3")), 0xC, row % 4 == 0 ? 64 : 24};
        }
    }
    song.orders = {0, 1, 2, 3};
    return song;
}

const char* const module_names[2] = {"VORTEQ.MOD", "DENSE.MOD"};

// The modules, written once into a scratch directory that becomes the
// current one.
std::string module_dir()
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/music_bench_XXXXXX";
        path = mkdtemp(tmpl);
        if (chdir(path.c_str()) != 0) std::perror(path.c_str());
        const Mod_song songs[2] = {demo_song(), dense_song()};
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> bytes = mod_bytes(songs[i]);
            FILE* f = std::fopen(module_names[i], "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return path;
}

std::vector<uint8_t> module_bytes(int which)
{
    module_dir();
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(module_names[which], "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    if (f) std::fclose(f);
    return bytes;
}

// Ours: the player at 8000 Hz on the Sound Blaster, pulled through its mixer
// to the host rate as the audio side does.
void BM_PlayerSecondOfMusic(benchmark::State& state)
{
    module_dir();
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    minimod_init();
    uint16_t status = 99;
    minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, module_names[state.range(0)]);
    if (status != minimod_started) state.SkipWithError("the module does not start");
    std::vector<float> out(1024);
    std::vector<int64_t> times(1024, 0);
    for (auto _ : state) {
        for (int done = 0; done < audio_rate; done += 1024) {
            const int n = std::min(1024, audio_rate - done);
            minimod_mix(out.data(), n, times.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(module_names[state.range(0)]);
    state.counters["realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    minimod_stop();
    machine_destroy();
}
BENCHMARK(BM_PlayerSecondOfMusic)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer: libxmp playing the same module at the host rate, no resampler.
void BM_XmpSecondOfMusicAtHostRate(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = module_bytes(static_cast<int>(state.range(0)));
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0 ||
        xmp_start_player(ctx, audio_rate, 0) != 0) {
        state.SkipWithError("libxmp does not play the module");
        xmp_free_context(ctx);
        return;
    }
    std::vector<int16_t> out(2 * 1024);
    for (auto _ : state) {
        for (int done = 0; done < audio_rate; done += 1024) {
            const int n = std::min(1024, audio_rate - done);
            xmp_play_buffer(ctx, out.data(), n * 4, 0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(module_names[state.range(0)]);
    state.counters["realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}
BENCHMARK(BM_XmpSecondOfMusicAtHostRate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WavOfTenSecondsWithMusic(benchmark::State& state)
{
    const std::string wav = module_dir() + "/out.wav";
    for (auto _ : state) {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        audio_start(Audio_request{Audio_sink::wav_file, wav.c_str()});
        minimod_init();
        uint16_t status = 99;
        minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, module_names[0]);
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
