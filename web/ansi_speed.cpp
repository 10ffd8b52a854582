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

#include "bench/art_stream.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "viewer/ansi/ansi.h"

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
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    ansi_init();
    const std::string data = art_stream(1 << 16);
    std::printf("ansi colour art: %.1f MB/s a byte at a time, %.1f MB/s in blocks (best of 5)\n",
                rate(data, false), rate(data, true));
    return 0;
}
