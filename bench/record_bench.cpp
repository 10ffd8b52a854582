// What a recording costs the recorder: one iteration is one second of
// video (70 frames of 720x400 and 44100 samples) encoded into a file of
// each kind (.mkv FFV1+FLAC, .webm VP9+Opus, .mp4 H.264+AAC), so the CPU
// time shown is CPU time per second of video, every encoder thread
// counted (MeasureProcessCPUTime: the process's CPU time). Two picture
// sequences: a menu (a text screen, a highlight moving once a second, the
// cursor blinking) and an intro (mode 13h, every frame a new picture of
// moving plasma and stars). `bytes_per_s` is the file's size per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/record/record_wire.h"
#include "tools/record/encoder.h"

namespace {

struct Picture {
    int width, height;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;
};

// A text screen's 16 colours over 720x400: a framed menu of 8 items, item
// `chosen` in reverse, text strokes standing in for the glyphs.
void menu_frame(int k, Picture& p)
{
    p.width = 720;
    p.height = 400;
    p.palette = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                 0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
    p.pixels.assign(720 * 400, 1);
    int chosen = (k / 70) % 8;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            bool frame = row == 2 || row == 22 || col == 10 || col == 69;
            bool item = row >= 5 && row < 21 && row % 2 == 1 && col > 14 && col < 40;
            int item_no = (row - 5) / 2;
            uint8_t fg = frame ? 14 : item ? (item_no == chosen ? 1 : 15) : 1;
            uint8_t bg = item && item_no == chosen ? 7 : 1;
            bool cursor = row == 23 && col == 12 && (k / 8) % 2 == 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 9; ++x) {
                    bool ink =
                        frame ? (y == 7 || x == 4) : item && ((x + y + col) % 3 == 0) && y > 2 && y < 13;
                    if (cursor && y >= 14) ink = true;
                    p.pixels[(row * 16 + y) * 720 + col * 9 + x] = ink ? fg : bg;
                }
        }
}

// Mode 13h: a plasma that moves every frame, with stars over it.
void intro_frame(int k, Picture& p)
{
    p.width = 320;
    p.height = 200;
    p.palette.resize(256);
    for (int i = 0; i < 256; ++i) {
        uint32_t r = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245));
        uint32_t g = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245 + 2.1));
        uint32_t b = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245 + 4.2));
        p.palette[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    p.pixels.resize(320 * 200);
    double t = k / 70.0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double v = std::sin(x * 0.05 + t * 2) + std::sin(y * 0.07 - t * 3) + std::sin((x + y) * 0.03 + t);
            p.pixels[y * 320 + x] = static_cast<uint8_t>(static_cast<int>((v + 3) * 42) & 0xFF);
        }
    for (int s = 0; s < 200; ++s) {
        int x = (s * 97 + k * (1 + s % 5)) % 320, y = (s * 61) % 200;
        p.pixels[y * 320 + x] = 255;
    }
}

void record_second(benchmark::State& state, const char* extension, void (*make)(int, Picture&))
{
    // The pictures are made beforehand, so only the encoding is timed.
    std::vector<Picture> frames(record_fps);
    for (int k = 0; k < record_fps; ++k) make(k, frames[k]);
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 50) % 2 ? 6000 : -6000);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("record_bench_" + std::to_string(getpid()) + extension))
            .string();
    std::string why;
    long long bytes = 0, seconds = 0;
    for (auto _ : state) {
        Encoder* e = encoder_open(path, false, why);
        if (!e) {
            state.SkipWithError(why.c_str());
            return;
        }
        for (int k = 0; k < record_fps; ++k) {
            const Picture& p = frames[k];
            encoder_put_frame(e, k, p.width, p.height, p.palette.data(), static_cast<int>(p.palette.size()),
                              p.pixels.data(), why);
            encoder_put_samples(e, tone.data() + k * 630, 630, why);
        }
        if (!encoder_finish(e, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        bytes += static_cast<long long>(std::filesystem::file_size(path));
        ++seconds;
    }
    std::filesystem::remove(path);
    state.counters["bytes_per_s"] = static_cast<double>(bytes) / std::max<long long>(seconds, 1);
}

}  // namespace

BENCHMARK_CAPTURE(record_second, mkv_menu, ".mkv", menu_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(record_second, mkv_intro, ".mkv", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(record_second, webm_menu, ".webm", menu_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(record_second, webm_intro, ".webm", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(record_second, mp4_menu, ".mp4", menu_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(record_second, mp4_intro, ".mp4", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
