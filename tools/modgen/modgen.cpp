// Writes the demo pack's module.
//   modgen OUT.MOD
#include <cstdio>
#include <vector>

#include "tools/modgen/tune.h"

// Turns the song into module bytes and writes them to the path given; a failed open, short write
// or failed close all give exit code 1.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: modgen OUT.MOD\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = mod_bytes(demo_song());
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
