// The ANSI interpreter's speed in the page's build, for setting beside the
// native bench/ansi_bench.cpp (BM_ansi_colour_art): the same colour-heavy
// stream through ansi_put_char, timed by the browser's clock. Google
// Benchmark is not built for WebAssembly here, so this one prints its own
// figure: node build-web/web/ansi_speed.js (and ansi_speed_async.js, built
// with the page's Asyncify flags, for the cost of those).
#include <cstdint>
#include <cstdio>
#include <emscripten.h>
#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "viewer/ansi/ansi.h"

// As ansi_bench.cpp's art_stream: a colour change before nearly every
// cell, shade and block glyphs, cursor jumps, a home and clear per screen.
static std::string art_stream(size_t bytes)
{
    static const char glyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE";
    std::string s;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    while (s.size() < bytes) {
        s += "\x1b[0m\x1b[2J\x1b[H";
        for (int row = 0; row < 24; row++) {
            for (int col = 0; col < 80;) {
                const unsigned r = next();
                if (r % 11 == 0) {
                    const int skip = 1 + static_cast<int>(r % 6);
                    s += "\x1b[" + std::to_string(skip) + "C";
                    col += skip;
                    continue;
                }
                s += "\x1b[";
                s += (r & 1) ? "1;" : "0;";
                s += "3" + std::to_string((r >> 1) % 8) + ";4" + std::to_string((r >> 4) % 8) + "m";
                s += glyphs[(r >> 7) % 8];
                col++;
            }
            s += "\r\n";
        }
    }
    return s;
}

// Best of five rounds of 400 ms, a byte at a time (ansi_put_char) or in
// blocks of 64 KB as the viewer feeds a view (ansi_put_chars).
static double rate(const std::string& data, bool whole_blocks)
{
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        double start = emscripten_get_now();
        size_t bytes = 0;
        while (emscripten_get_now() - start < 400) {
            if (whole_blocks)
                ansi_put_chars(reinterpret_cast<const uint8_t*>(data.data()), data.size());
            else
                for (char c : data) ansi_put_char(static_cast<uint8_t>(c));
            bytes += data.size();
        }
        double rate = static_cast<double>(bytes) / ((emscripten_get_now() - start) / 1000) / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

int main()
{
    machine_create_private();
    machine()->clock_mode = Clock_mode::virtual_time;
    console_init();
    ansi_init();
    const std::string data = art_stream(1 << 16);
    std::printf("ansi colour art: %.1f MB/s a byte at a time, %.1f MB/s in blocks (best of 5)\n",
                rate(data, false), rate(data, true));
    return 0;
}
