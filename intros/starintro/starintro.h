// The starfield intro: a typed tagline, a grey flash, a steerable field of
// 1000 stars, then the crunched bulletin-board screen until a key waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vga/palette.h"

constexpr int star_count = 1000;
constexpr int tagline_length = 61;

struct Star {
    int16_t x;  // world coordinates, y growing downwards
    int16_t y;
    int16_t z;         // depth, larger is farther
    int16_t screen_x;  // where the star was drawn last frame (may be off screen)
    int16_t screen_y;
};

// What the keys steer. The sines and companions are fractions of 32768.
struct Starfield {
    int16_t speed;
    int16_t sin_x, cos_x, sin_y, cos_y, sin_z, cos_z;
    bool rotate_x, rotate_y, rotate_z;
    int last_key;  // -1 until a key is read
};

extern const char tagline[tagline_length + 1];
// The crunched bulletin-board screen, a byte array made at build time.
extern const unsigned char bbs_screen[];
extern const std::size_t bbs_screen_size;

// Star i, 1 to 1000.
Star& star(int i);
Starfield& starfield();
// Start values: speed 256, every axis 640 / 32754 and not rotating, no key.
void starfield_reset();

void init_star(int i);
void respawn_star(int i);
void update_star(int i);
// Acts on one character (or scan code) by the starfield's key table.
void starfield_key(uint8_t key);
// The companion of a rotation sine: round((1 - (s/32767)^2) * 32767).
int16_t companion(int16_t sine);
// One frame: every star moved and redrawn, then at most one key read.
void starfield_frame();

// Types the tagline at the console cursor, each character flashing white,
// then light grey, then staying dark grey.
void type_tagline();

// The whole program, as its entry runs it.
int starintro_program(int argc, char** argv);
