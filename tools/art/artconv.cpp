// Build-time art converter: turns the art sources kept in the tree into the
// raw blocks the programs carry.
//   artconv picture IN.png OUT.raw [OUT.pal]   indexed 320x200 PNG -> 64000 bytes (+ 768-byte 6-bit palette)
//   artconv palette IN.txt OUT.pal             text palette -> 768 bytes
//   artconv screen IN.txt OUT.bin              text screen (characters + colour layer) -> 4000 bytes
// Any fault in a source is a clear message and exit code 1; nothing is written then.
#include "tools/art/artfile.h"

#include <cstdio>
#include <string>
#include <vector>

static bool write_file(const std::string& path, const std::vector<uint8_t>& data)
{
    std::string error;
    if (!write_file_whole(path, std::string(data.begin(), data.end()), error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

static int usage()
{
    std::fprintf(stderr, "usage: artconv picture IN.png OUT.raw [OUT.pal]\n"
                         "       artconv palette IN.txt OUT.pal\n"
                         "       artconv screen IN.txt OUT.bin\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 4) return usage();
    std::string what = argv[1];
    std::string error;
    if (what == "picture" && (argc == 4 || argc == 5)) {
        Indexed_picture pic;
        if (!read_indexed_png(argv[2], pic, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        if (pic.width != 320 || pic.height != 200) {
            std::fprintf(stderr, "%s: picture is %dx%d, not 320x200\n", argv[2], pic.width, pic.height);
            return 1;
        }
        if (!write_file(argv[3], pic.pixels)) return 1;
        if (argc == 5 && !write_file(argv[4], palette_to_6bit(pic.palette_8bit))) return 1;
        return 0;
    }
    if (what == "palette" && argc == 4) {
        std::vector<uint8_t> pal;
        std::string text;
        if (!read_text_file(argv[2], text, error) || !parse_palette_text(text, pal, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return write_file(argv[3], pal) ? 0 : 1;
    }
    if (what == "screen" && argc == 4) {
        std::vector<uint8_t> cells;
        std::string text;
        if (!read_text_file(argv[2], text, error) || !parse_screen_text(text, cells, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return write_file(argv[3], cells) ? 0 : 1;
    }
    return usage();
}
