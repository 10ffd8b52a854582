// What a recording costs the recorder: one iteration is one second of
// video (70 frames of 720x400 and 44100 samples) encoded into a file of
// each kind (.mkv FFV1+FLAC, .webm VP9+Opus, .mp4 H.264+AAC), so the CPU
// time shown is CPU time per second of video, every encoder thread
// counted (MeasureProcessCPUTime: the process's CPU time). Two picture
// sequences: a menu (a text screen, a highlight moving once a second, the
// cursor blinking) and an intro (mode 13h, every frame a new picture of
// moving plasma and stars). `bytes_per_s` is the file's size per second.
//
// Beside FFmpeg's own command (`*_beside_ffmpeg`): the same frames, already
// composed to 720x400 BGR0, piped raw into `ffmpeg` with the same codecs and
// options, the sound from a raw file, against our encoder composing them
// itself. Each side runs 1 and 4 seconds of video, so a process's start is
// left out: `ours_ms`, `ffmpeg_ms` are CPU ms per extra second (every thread
// counted; the command's from wait4), `ratio` = ours / ffmpeg's.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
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

// One picture as the encoder is handed it: `pixels` holds one byte per pixel, row after row, each
// an index into `palette`, whose entries are 0xAARRGGBB. The encoder gets bare pointers and no
// pixel count, so `pixels` must hold width * height bytes and no index may reach palette.size().
// Both makers below set all four fields together to keep that true.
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
    // Frames 0 to 69 choose item 0, frames 70 to 139 item 1, and frame 560 comes back to item 0.
    int chosen = (k / 70) % 8;
    // 25 rows of 16 lines and 80 columns of 9 pixels come to exactly 400 by 720, so the four loops
    // write each pixel once.
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            bool frame = row == 2 || row == 22 || col == 10 || col == 69;
            // Items sit on the odd rows 5 to 19, which (row - 5) / 2 numbers 0 to 7: row 9 is item
            // 2. On other rows that number means nothing, so it is used only together with `item`.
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
    // 256 steps of 0.0245 make 6.27, almost a full turn of the sine, so colour 255 runs on into
    // colour 0 without a visible edge. The offsets 2.1 and 4.2 set green and blue about a third of
    // a turn apart. Each channel stays within 0 to 254; entry 0 comes out as 0xFF7FEC10.
    for (int i = 0; i < 256; ++i) {
        uint32_t r = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245));
        uint32_t g = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245 + 2.1));
        uint32_t b = static_cast<uint32_t>(127 + 127 * std::sin(i * 0.0245 + 4.2));
        p.palette[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    // A plain resize is enough even when the picture is reused, because the plasma loop overwrites
    // every pixel.
    p.pixels.resize(320 * 200);
    double t = k / 70.0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double v = std::sin(x * 0.05 + t * 2) + std::sin(y * 0.07 - t * 3) + std::sin((x + y) * 0.03 + t);
            // Three sines keep v between -3 and 3, so (v + 3) * 42 lies between 0 and 252 and the
            // mask changes nothing. At x = y = k = 0 the sum is 0 and the index 126.
            p.pixels[y * 320 + x] = static_cast<uint8_t>(static_cast<int>((v + 3) * 42) & 0xFF);
        }
    // The stars must come after the plasma, which would paint over them. They use index 255, which
    // the plasma never reaches.
    for (int s = 0; s < 200; ++s) {
        // Star s moves 1 to 5 pixels a frame by s % 5 and wraps at the right edge; its row is
        // fixed, and no two stars share one. Star 1 at frame 10 is at x = 97 + 20 = 117, y = 61. A
        // negative k could make x negative and index outside the row.
        int x = (s * 97 + k * (1 + s % 5)) % 320, y = (s * 61) % 200;
        p.pixels[y * 320 + x] = 255;
    }
}

// Opening and finishing the encoder happen inside the timed loop, so their cost is part of the
// figure. A failed open or finish ends the benchmark with the text left in `why`.
void record_second(benchmark::State& state, const char* extension, void (*make)(int, Picture&))
{
    // The pictures are made beforehand, so only the encoding is timed.
    std::vector<Picture> frames(record_fps);
    for (int k = 0; k < record_fps; ++k) make(k, frames[k]);
    std::vector<int16_t> tone(44100);
    // A square wave of 50 samples low and 50 high, 441 Hz at 44100 samples a second.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 50) % 2 ? 6000 : -6000);
    // The process id in the name keeps two benchmark runs at the same time from writing the same
    // file.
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
            // 44100 / 70 = 630 samples go with each frame. The last frame, 69, starts at sample
            // 43470 and ends exactly at 44100, so a higher record_fps would read past `tone`
            // unless 630 changed with it.
            encoder_put_samples(e, tone.data() + k * 630, 630, why);
        }
        if (!encoder_finish(e, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        // The size is taken only after encoder_finish has succeeded, so it is that of the finished
        // file.
        bytes += static_cast<long long>(std::filesystem::file_size(path));
        ++seconds;
    }
    std::filesystem::remove(path);
    // The max avoids a division by zero when no iteration was completed.
    state.counters["bytes_per_s"] = static_cast<double>(bytes) / std::max<long long>(seconds, 1);
}

// The codec options of tools/record/encoder.cpp, as the command's arguments.
std::vector<std::string> ffmpeg_codec_args(const std::string& extension)
{
    // Shared by the two kinds that store yuv420p. The .mkv keeps bgr0 and needs no colour
    // conversion.
    const std::vector<std::string> colour = {"-pix_fmt",         "yuv420p", "-sws_flags",  "neighbor",
                                             "-color_range",     "tv",      "-colorspace", "bt470bg",
                                             "-color_primaries", "bt470bg", "-color_trc",  "bt709"};
    std::vector<std::string> a;
    if (extension == ".mkv") {
        a = {"-c:v", "ffv1", "-level",   "3",    "-slices", "4",    "-slicecrc",   "1",
             "-g",   "70",   "-pix_fmt", "bgr0", "-c:a",    "flac", "-sample_fmt", "s16"};
    } else if (extension == ".webm") {
        a = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",      "8", "-crf", "32",
             "-b:v", "0",          "-row-mt",   "1",        "-lag-in-frames", "0", "-g",   "140"};
        a.insert(a.end(), colour.begin(), colour.end());
        // libopus does not take 44100 Hz, so the sound is resampled to 48000.
        a.insert(a.end(), {"-c:a", "libopus", "-b:a", "64k", "-ar", "48000"});
    } else {
        // Any extension other than .mkv and .webm ends up here.
        a = {"-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-crf", "20", "-g", "140"};
        a.insert(a.end(), colour.begin(), colour.end());
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k"});
    }
    a.insert(a.end(), {"-threads", "2"});
    return a;
}

// User and system time of all threads of this process, in seconds. Only the difference of two
// readings is of use.
double cpu_now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Our encoder on `seconds` of the frames: CPU seconds of this process.
double ours_cpu(const std::vector<Picture>& frames, const std::vector<int16_t>& tone, int seconds,
                const std::string& path, std::string& why)
{
    const double t0 = cpu_now();
    Encoder* e = encoder_open(path, false, why);
    if (!e) return -1;
    // The frame number k keeps rising while pictures and sound repeat every second: frame 75 is
    // sent as number 75 with picture 5 and the samples from 3150 on.
    for (int k = 0; k < record_fps * seconds; ++k) {
        const Picture& p = frames[k % record_fps];
        encoder_put_frame(e, k, p.width, p.height, p.palette.data(), static_cast<int>(p.palette.size()),
                          p.pixels.data(), why);
        encoder_put_samples(e, tone.data() + (k % record_fps) * 630, 630, why);
    }
    if (!encoder_finish(e, why)) return -1;
    // The clock is read after encoder_finish, so the work done there is counted too.
    return cpu_now() - t0;
}

// The ffmpeg command on `seconds` of the composed frames: its CPU seconds.
double ffmpeg_cpu(const std::vector<std::vector<uint32_t>>& composed, const std::string& sound_path,
                  int seconds, const std::string& extension, const std::string& path)
{
    // Raw pictures and sound carry no header, so format, size and rate must stand before the `-i`
    // they describe. The sound file is longer than a short run needs, hence its `-t`; the pictures
    // end when the pipe closes.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr0",
                                     "-s",
                                     "720x400",
                                     "-framerate",
                                     "70",
                                     "-i",
                                     "pipe:0",
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "44100",
                                     "-ac",
                                     "1",
                                     "-t",
                                     std::to_string(seconds),
                                     "-i",
                                     sound_path};
    for (const std::string& a : ffmpeg_codec_args(extension)) args.push_back(a);
    args.push_back(path);
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must not change from here until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    // If the child kept its copy of the writing end, it would never see the end of its own input.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    if (failed != 0) {
        close(pipe_fds[1]);
        return -1;
    }
    bool sent = true;
    for (int k = 0; sent && k < record_fps * seconds; ++k) {
        // On a little-endian machine 0xAARRGGBB lies in memory as blue, green, red, alpha, which
        // is the bgr0 order the command was told.
        const auto* bytes = reinterpret_cast<const uint8_t*>(composed[k % record_fps].data());
        size_t left = composed[k % record_fps].size() * 4;
        // A frame is 720 * 400 * 4 = 1152000 bytes and write may take only part of it, so the rest
        // is sent in further turns.
        while (left > 0) {
            const ssize_t n = write(pipe_fds[1], bytes, left);
            if (n <= 0) {
                sent = false;
                break;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }
    // This must come before wait4: ffmpeg reads until the pipe ends, and both processes would
    // otherwise wait for each other.
    close(pipe_fds[1]);
    int status = 0;
    rusage use{};
    // wait4 stands first in the test so that the child is collected even when sending failed.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sent)
        return -1;
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void beside_ffmpeg(benchmark::State& state, const char* extension, void (*make)(int, Picture&))
{
    std::vector<Picture> frames(record_fps);
    std::vector<std::vector<uint32_t>> composed(record_fps);
    for (int k = 0; k < record_fps; ++k) {
        make(k, frames[k]);
        encoder_compose(frames[k].width, frames[k].height, frames[k].palette.data(),
                        static_cast<int>(frames[k].palette.size()), frames[k].pixels.data(), composed[k]);
    }
    // Also the number of seconds in the sound file, so the longer run has sound to its end.
    constexpr int longer = 4;
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 50) % 2 ? 6000 : -6000);
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    const std::string stem = "record_beside_" + std::to_string(getpid());
    const std::string sound = (tmp / (stem + ".raw")).string();
    const std::string ours_path = (tmp / (stem + "_ours" + extension)).string();
    const std::string theirs_path = (tmp / (stem + "_ffmpeg" + extension)).string();
    {
        FILE* f = std::fopen(sound.c_str(), "wb");
        for (int s = 0; f && s < longer; ++s) std::fwrite(tone.data(), 2, tone.size(), f);
        if (f) std::fclose(f);
    }
    double ours = 0, theirs = 0;
    long long runs = 0;
    std::string why;
    for (auto _ : state) {
        const double o1 = ours_cpu(frames, tone, 1, ours_path, why);
        const double o4 = ours_cpu(frames, tone, longer, ours_path, why);
        const double f1 = ffmpeg_cpu(composed, sound, 1, extension, theirs_path);
        const double f4 = ffmpeg_cpu(composed, sound, longer, extension, theirs_path);
        // Failures leave the loop with break, not return, so the files are still removed below.
        if (o1 < 0 || o4 < 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        if (f1 < 0 || f4 < 0) {
            state.SkipWithError("the ffmpeg command failed (is it installed, with these encoders?)");
            break;
        }
        // The cost of starting and ending is in both runs and cancels out: 0.5 s for one second
        // and 1.7 s for four give (1.7 - 0.5) / 3 = 0.4 s per extra second.
        ours += (o4 - o1) / (longer - 1);
        theirs += (f4 - f1) / (longer - 1);
        ++runs;
    }
    for (const std::string& p : {sound, ours_path, theirs_path}) std::filesystem::remove(p);
    if (runs == 0) return;
    state.counters["ours_ms"] = ours / runs * 1000;
    state.counters["ffmpeg_ms"] = theirs / runs * 1000;
    // A ratio of the sums over all runs, not a mean of ratios; below 1 our encoder used less CPU.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

// The compose step alone: one frame into 720x400 ARGB.
void compose(benchmark::State& state, void (*make)(int, Picture&))
{
    Picture p;
    make(0, p);
    // Kept across iterations, so the buffer can be reused.
    std::vector<uint32_t> out;
    for (auto _ : state) {
        encoder_compose(p.width, p.height, p.palette.data(), static_cast<int>(p.palette.size()),
                        p.pixels.data(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(compose, menu, menu_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compose, intro, intro_frame)->Unit(benchmark::kMicrosecond);

// Each iteration encodes 1 + 4 seconds on both sides, so the count is fixed at 3. The time column
// covers all four encodings; the counters hold the comparison.
BENCHMARK_CAPTURE(beside_ffmpeg, mkv_menu, ".mkv", menu_frame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(beside_ffmpeg, mkv_intro, ".mkv", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(beside_ffmpeg, webm_menu, ".webm", menu_frame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(beside_ffmpeg, webm_intro, ".webm", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(beside_ffmpeg, mp4_menu, ".mp4", menu_frame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(beside_ffmpeg, mp4_intro, ".mp4", intro_frame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// With UseRealTime the wall clock, not CPU time, decides how many iterations run.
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
