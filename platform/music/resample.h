// Band-limited resampling of the music from the rate libxmp renders at to
// the host's: a 32-tap Kaiser-windowed sinc (a low-pass at 0.45 of the lower
// rate), one table row for each phase between input samples that occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int resample_taps = 32;

// The kernel for one pair of rates. When the ratio of the rates reduces to
// few enough phases (44100/8000 is 441/80: 441 of them), every phase has
// its own exact row, kept in the order the outputs use them so the table is
// read straight through; otherwise 256 rows and a blend of the two nearest.
struct Resample_table {
    int from_rate = 0, to_rate = 0;
    int rows = 0;          // phases an output sample can fall on
    int step = 0;          // phases advanced per output sample
    bool blended = false;  // `rows` counts 1/to_rate steps, blended from 256 rows
    std::vector<float> taps;
    // Exact rows: the phase of each row, and the input samples passed after it.
    std::vector<uint32_t> row_phase;
    std::vector<uint16_t> row_advance;
};

Resample_table resample_table(int from_rate, int to_rate);

// A resampler's place: 0 at the start; the row the next output uses (exact
// rows), or how far it lies past the present input sample in 1/to_rate steps
// (blended rows).
using Resample_phase = uint32_t;

// How many output samples the input `x[0, available)` gives from `phase`;
// each output reads the input from resample_taps / 2 - 1 samples before the
// input sample at or before it to resample_taps / 2 after it.
std::size_t resample_ready(const Resample_table& t, Resample_phase phase, std::size_t available);

// Writes `count` output samples (no more than resample_ready allows) from
// the input at `x`, which must hold resample_taps / 2 - 1 samples of history
// before it; moves `phase` on and returns how many input samples were passed.
std::size_t resample(const Resample_table& t, Resample_phase& phase, const float* x, float* out,
                     std::size_t count);
