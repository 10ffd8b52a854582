// Whole 256-colour palettes to and from the DAC, and the 64-step fades the
// viewer and the intros share, each step read back from the DAC.
#pragma once

#include <cstdint>

#include "platform/machine/video.h"

// 256 x (red, green, blue), 0-63: what upload_palette and read_palette move.
extern uint8_t work_palette[768];

// The 768 values into the DAC from entry 0, no retrace wait.
void load_palette(const uint8_t* palette);
void upload_palette();  // work_palette -> DAC
void read_palette();    // DAC -> work_palette

// 64 steps from whatever the DAC holds: every value to 50 (grey) or to 0
// (black); values that pass 63 wrap through 0 on the DAC. `wait` runs before
// each step's read and again before its write: two retraces a step with
// wait_retrace_end, well under a frame in all with wait_outside_retrace.
// Only the DAC changes (work_palette is left alone).
void fade_to_grey(void (*wait)() = wait_retrace_end);
void fade_to_black(void (*wait)() = wait_retrace_end);
