// Broken modules into the player: the input is a list of (offset, byte)
// changes over a small module made here, and its length cuts the file, so
// every run is a module that is nearly right (the player's parser sees real
// structure: looped and one-shot samples, two patterns with every effect).
// Whatever loads is played for a little while.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/music/minimod.h"
#include "platform/music/modfile.h"

namespace {

// Three samples (a looped cycle, a one-shot decay, a loop from the middle)
// and two patterns whose notes go through all sixteen effects.
Mod_song fuzz_song()
{
    Mod_song song;
    song.title = "fuzz";
    Mod_sample cycle{"cycle", {}, 64, 0, 32};
    for (int i = 0; i < 32; ++i) cycle.data.push_back(static_cast<int8_t>(i < 16 ? 8 * i : 8 * (32 - i)));
    Mod_sample decay{"decay", {}, 48, 0, 0};
    for (int i = 0; i < 600; ++i)
        decay.data.push_back(static_cast<int8_t>(((i * 37) % 200 - 100) * (600 - i) / 600));
    Mod_sample half{"half", {}, 40, 128, 128};
    for (int i = 0; i < 256; ++i) half.data.push_back(static_cast<int8_t>((i % 64) * 2 - 64));
    song.samples = {cycle, decay, half};
    song.patterns.resize(2);
    for (int pat = 0; pat < 2; ++pat)
        for (int row = 0; row < 64; row += 2)
            for (int ch = 0; ch < 4; ++ch) {
                const int n = pat * 128 + row * 4 + ch;
                Mod_note& note = song.patterns[pat][row][ch];
                note.sample = 1 + n % 3;
                note.period = mod_period(n % 36);
                note.effect = (n / 2) % 16;
                note.param = (n * 29) % 256;
            }
    song.orders = {0, 1, 0};
    return song;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> tune = mod_bytes(fuzz_song());
    static bool ready = false;
    if (!ready) {
        char tmpl[] = "/tmp/fuzz_minimod_XXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
        machine_create_private();
        minimod_init();
        ready = true;
    }
    std::vector<uint8_t> bytes = tune;
    std::size_t i = 0;
    if (size >= 2) {
        // The first two bytes: how much of the file is kept.
        const std::size_t keep = (static_cast<std::size_t>(data[0]) << 8 | data[1]) * bytes.size() / 65535;
        bytes.resize(std::max<std::size_t>(keep, 1));
        i = 2;
    }
    for (; i + 3 <= size; i += 3) {
        const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
        bytes[at] = data[i + 2];
    }
    FILE* f = std::fopen("F.MOD", "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    uint16_t status = 99;
    minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, "F.MOD");
    if (status != minimod_started && status != minimod_not_a_module && status != minimod_out_of_memory)
        std::abort();
    if (status == minimod_started) {
        static std::vector<float> out(4096);
        static std::vector<int64_t> times(4096, 0);
        for (int n = 0; n < 4; ++n) minimod_mix(out.data(), 4096, times.data());
        minimod_stop();
    }
    return 0;
}
