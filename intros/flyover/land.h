// The demo terrain of "land3.map": fractal value noise with a fixed seed,
// so the same 16000 bytes come out on every build.
#pragma once

#include <cstdint>

// Fills 16000 heights (200 rows of 80, row 0 nearest), all in 1-127.
void generate_land(uint8_t* heights);
