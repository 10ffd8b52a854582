// Writing four-channel MOD modules ("M.K.", 31 samples), the format the
// player reads: the demo tune's generator, the tests and the player's fuzz
// target build their modules with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Mod_sample {
    std::string name;
    std::vector<int8_t> data;  // even length; at most 131070 bytes
    int volume = 64;           // 0-64
    int loop_start = 0;        // bytes, even
    int loop_length = 0;       // bytes, even; 0 plays the sample once
};

struct Mod_note {
    int sample = 0;  // 1-31, 0 for none
    int period = 0;  // Amiga period, 0 for none
    int effect = 0;  // 0-15
    int param = 0;   // 0-255
};

using Mod_row = std::array<Mod_note, 4>;
using Mod_pattern = std::array<Mod_row, 64>;

struct Mod_song {
    std::string title;
    std::vector<Mod_sample> samples;  // up to 31
    std::vector<Mod_pattern> patterns;
    std::vector<int> orders;  // 1-128 pattern numbers
};

// The Amiga period of a note: 0 is C-1, 12 C-2, 24 C-3, up to 35 (B-3).
int mod_period(int note);
// A note by name, "C-2", "F#1", "A-3"; -1 when the name is not one.
int mod_note(const std::string& name);
// The file's bytes.
std::vector<uint8_t> mod_bytes(const Mod_song& song);
