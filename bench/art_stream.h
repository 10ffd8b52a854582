// The colour-heavy stream the interpreter's speed is measured on, natively
// (ansi_bench.cpp) and in the page's build (web/ansi_speed.cpp), so the two
// figures stand for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Screens drawn as art is: a colour change before nearly every cell, shade
// and block glyphs, cursor jumps over blank runs, a home and clear per screen.
inline std::string art_stream(size_t bytes)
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
