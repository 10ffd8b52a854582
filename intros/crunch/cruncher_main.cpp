// Build-time tool: packs a designed screen into a crunched stream.
//   cruncher DESIGN.txt OUT.crn [LENGTH]
// With LENGTH the stream must come out at exactly that many bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "intros/crunch/cruncher.h"

// Loads the whole design into memory, parses and crunches it, then draws the resulting stream
// again to compare it with the design. OUT is opened only after that check, so an earlier failure
// leaves an existing file as it was. Exit code 2 means bad arguments, 1 a failed step.
int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: cruncher DESIGN.txt OUT.crn [LENGTH]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    Design design;
    std::string error;
    if (!parse_design(text.str(), design, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    char* end = nullptr;
    long target = argc == 4 ? std::strtol(argv[3], &end, 10) : 0;
    // Without LENGTH end stays null, so argc is tested before it is read. 12x stops at the x and
    // is refused; an empty argument gives 0 and fails the lower bound.
    if (argc == 4 && (*end != '\0' || target < 1 || target > 65535)) {
        std::fprintf(stderr, "cruncher: bad length %s\n", argv[3]);
        return 2;
    }
    std::size_t shortest = 0;
    std::vector<uint8_t> stream = crunch_design(design, static_cast<std::size_t>(target), shortest);
    std::printf("%s: shortest %zu bytes", argv[1], shortest);
    if (argc == 4) std::printf(", wanted %ld", target);
    if (stream.empty() || (argc == 4 && stream.size() != static_cast<std::size_t>(target))) {
        std::printf(": cannot be met\n");
        return 1;
    }
    std::printf(", written %zu\n", stream.size());
    int bad = -1;
    // A differing cell 165 is reported as row 2, column 5, both counted from 0.
    if (!stream_shows_design(stream.data(), stream.size(), design, bad)) {
        std::fprintf(stderr, "cruncher: stream differs from the design at row %d column %d\n",
                     bad / design_columns, bad % design_columns);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // Closing flushes the buffer, so a late write error still shows in the test below.
    out.close();
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
