// The music's resampler. The rates the player meets (8000 Hz to 44100 Hz
// above all) reduce to a few hundred phases, so each phase has a row of its
// own: one multiply-add a tap, exact, and a row the compiler turns into
// vector multiply-adds. Only a rate whose ratio needs more rows than is
// worth the memory blends two rows of a 256-row table, as each output did
// before.
#include "platform/music/resample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
constexpr int half_taps = resample_taps / 2;
// Exact rows up to this many phases (256 KiB of table).
constexpr int most_exact_rows = 2048;
constexpr int blend_rows = 256;

double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The row for an output `f` (0 to 1) of an input sample past x[0], over
// x[-(half_taps - 1)] to x[half_taps]; it sums to 1 so a steady level stays.
void make_row(float* row, double f, double cutoff)
{
    const double pi = 3.14159265358979323846;
    const double beta = 7.0;
    double r[resample_taps];
    double sum = 0.0;
    for (int t = 0; t < resample_taps; ++t) {
        const double x = f - (t - (half_taps - 1));
        const double arg = 2.0 * cutoff * x;
        const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(pi * arg) / (pi * arg);
        const double w = x / half_taps;
        const double window =
            std::abs(w) >= 1.0 ? 0.0 : bessel_i0(beta * std::sqrt(1.0 - w * w)) / bessel_i0(beta);
        r[t] = sinc * window;
        sum += r[t];
    }
    for (int t = 0; t < resample_taps; ++t) row[t] = static_cast<float>(r[t] / sum);
}

// Eight sums side by side, added in pairs at the end: the order a vector
// unit adds in, so the compiler may use one.
[[gnu::always_inline]] inline float dot(const float* x, const float* k)
{
    float acc[8] = {};
    for (int t = 0; t < resample_taps; t += 8)
        for (int j = 0; j < 8; ++j) acc[j] += x[t + j] * k[t + j];
    for (int j = 0; j < 4; ++j) acc[j] += acc[j + 4];
    return (acc[0] + acc[2]) + (acc[1] + acc[3]);
}
}  // namespace

Resample_table resample_table(int from_rate, int to_rate)
{
    Resample_table t;
    t.from_rate = from_rate;
    t.to_rate = to_rate;
    const int common = std::gcd(from_rate, to_rate);
    t.blended = to_rate / common > most_exact_rows;
    t.rows = t.blended ? to_rate : to_rate / common;
    t.step = t.blended ? from_rate : from_rate / common;
    const double cutoff = 0.45 * std::min(1.0, static_cast<double>(to_rate) / from_rate);
    if (t.blended) {
        t.taps.resize(static_cast<std::size_t>(blend_rows + 1) * resample_taps);
        for (int p = 0; p <= blend_rows; ++p)
            make_row(&t.taps[static_cast<std::size_t>(p) * resample_taps],
                     static_cast<double>(p) / blend_rows, cutoff);
        return t;
    }
    // Step and rows share no factor, so the outputs visit every row once
    // before they come back to the first.
    t.taps.resize(static_cast<std::size_t>(t.rows) * resample_taps);
    uint32_t phase = 0;
    for (int j = 0; j < t.rows; ++j) {
        make_row(&t.taps[static_cast<std::size_t>(j) * resample_taps], static_cast<double>(phase) / t.rows,
                 cutoff);
        t.row_phase.push_back(phase);
        const uint32_t next = phase + static_cast<uint32_t>(t.step);
        t.row_advance.push_back(static_cast<uint16_t>(next / static_cast<uint32_t>(t.rows)));
        phase = next % static_cast<uint32_t>(t.rows);
    }
    return t;
}

std::size_t resample_ready(const Resample_table& t, Resample_phase phase, std::size_t available)
{
    // Output j reads up to x[(phase + j * step) / rows + half_taps].
    if (available < static_cast<std::size_t>(half_taps) + 1) return 0;
    const uint64_t at = t.blended ? phase : t.row_phase[phase];
    const uint64_t reach = (available - half_taps) * static_cast<uint64_t>(t.rows) - 1;
    return reach < at ? 0 : static_cast<std::size_t>((reach - at) / static_cast<uint64_t>(t.step) + 1);
}

std::size_t resample(const Resample_table& t, Resample_phase& phase, const float* x, float* out,
                     std::size_t count)
{
    const uint32_t rows = static_cast<uint32_t>(t.rows);
    const float* taps = t.taps.data();
    std::size_t pos = 0;
    if (!t.blended) {
        const uint16_t* advance = t.row_advance.data();
        uint32_t j = phase;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = dot(x + pos - (half_taps - 1), taps + static_cast<std::size_t>(j) * resample_taps);
            pos += advance[j];
            if (++j == rows) j = 0;
        }
        phase = j;
        return pos;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t scaled = static_cast<uint64_t>(phase) * blend_rows;
        const float* a = taps + scaled / rows * resample_taps;
        const float r = static_cast<float>(scaled % rows) / static_cast<float>(rows);
        float row[resample_taps];
        for (int k = 0; k < resample_taps; ++k) row[k] = a[k] + r * (a[k + resample_taps] - a[k]);
        out[i] = dot(x + pos - (half_taps - 1), row);
        phase += static_cast<uint32_t>(t.step);
        while (phase >= rows) {
            phase -= rows;
            ++pos;
        }
    }
    return pos;
}
