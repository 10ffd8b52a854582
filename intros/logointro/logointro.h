// The logo intro: a band of reduced logo copies, a soft additive blob with a
// trail of its last 60 positions, then the crunched credits screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int blob_points = 663;
constexpr int trail_length = 60;
constexpr int sine_entries = 320;

// Built-in art, made byte arrays at build time: the 320x200 logo picture,
// its 768-byte palette and the crunched credits screen.
extern const unsigned char logo_picture[];
extern const std::size_t logo_picture_size;
extern const unsigned char logo_palette[];
extern const std::size_t logo_palette_size;
extern const unsigned char credits_screen[];
extern const std::size_t credits_screen_size;

// The blob's points (dy*320 + dx from its reference corner, column by
// column) and the amounts they add.
extern const std::array<uint16_t, blob_points> blob_offsets;
extern const std::array<uint8_t, blob_points> blob_values;
// round(64*sin(2*pi*i/256)); entry i + 64 is the cosine of entry i's angle.
extern const std::array<int8_t, sine_entries> sine_table;

// Loads the logo palette and writes the band (rows 0-40 and 160-200) plane
// by plane through the map mask; leaves the mask at plane 3.
void show_logo_band();

// Every trail slot empty, next slot 0.
void trail_reset();
// Takes off the blob put on 60 steps ago and puts one on at (x, y);
// (-1, -1) only takes off.
void trail_step(int x, int y);
// The screen bytes under the blob at pos go up (or down) by its values,
// modulo 256, through the map mask.
void add_blob(uint16_t pos);
void subtract_blob(uint16_t pos);

struct Blob_position {
    int x;
    int y;
};
// Where frame t puts the blob with phases a (x) and b (y).
Blob_position blob_position(uint16_t t, uint16_t a, uint16_t b);

// The whole program, as its entry runs it.
int logointro_program(int argc, char** argv);
