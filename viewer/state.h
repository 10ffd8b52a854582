// The viewer's settings: what the user chose, kept for the whole run and
// read by the commands it concerns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sound output chosen at start-up; no_sound_device when none.
extern uint16_t sound_device;
// Pacing of the ANSI views (2 at start-up).
extern int16_t view_speed;
// Wildcard pattern of the ANSI list ("*.ANS" at start-up).
extern std::string file_spec;
// Music volume.
extern uint16_t volume;

constexpr uint16_t no_sound_device = 255;
// Texts carry a one-byte length; longer ones are cut.
constexpr std::size_t max_text = 255;
