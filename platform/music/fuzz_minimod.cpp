// Broken modules into the player: the input is a list of (offset, byte)
// changes over the demo tune, and its length cuts the file, so every run is
// a module that is nearly right (the player's parser sees real structure).
// Whatever loads is played for a little while.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/music/minimod.h"
#include "tools/modgen/tune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> tune = mod_bytes(demo_song());
    static bool ready = false;
    if (!ready) {
        char tmpl[] = "/tmp/fuzz_minimod_XXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
            std::abort();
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
    if (!f)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    uint16_t status = 99;
    minimod_play(status, minimod_sound_blaster, 8000, 0, minimod_repeat, "F.MOD");
    if (status != minimod_started && status != minimod_not_a_module && status != minimod_out_of_memory)
        std::abort();
    if (status == minimod_started) {
        static std::vector<float> out(4096);
        static std::vector<int64_t> times(4096, 0);
        for (int n = 0; n < 4; ++n)
            minimod_mix(out.data(), 4096, times.data());
        minimod_stop();
    }
    return 0;
}
