// Test tones for the music suites (the player's unit tests and the viewer's
// music keys end to end): the looped sine cycle their modules play, the pitch
// of a note, and what a block of the sound holds at one frequency.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/music/modfile.h"

constexpr double pi = 3.14159265358979323846;

// A looped 32-byte sine cycle, amplitude 100, full volume.
Mod_sample sine_cycle();
// Pitch in Hz of a 32-byte cycle played at the note ("C-2").
double note_hz(const char* note);
// Power of one frequency in x[from, from + count) (Goertzel), per sample;
// the block stops at the end of x.
double power_at(const std::vector<float>& x, std::size_t from, std::size_t count, double hz, double rate);
// Loudest sample in x[from, from + count), 0 for none.
double peak(const std::vector<float>& x, std::size_t from, std::size_t count);
