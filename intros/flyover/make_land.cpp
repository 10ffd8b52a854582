// Writes the demo terrain as a "land3.map" file: make_land OUTPUT
#include <cstdio>

#include "intros/flyover/land.h"

// Generates the terrain in memory, then writes it as one raw 16000-byte block, row after row, with
// no header.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_land OUTPUT\n");
        return 2;
    }
    static uint8_t heights[16000];
    generate_land(heights);
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(heights, 1, sizeof heights, out) == sizeof heights;
    // fclose stands first so that the file is closed even after a short write.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
