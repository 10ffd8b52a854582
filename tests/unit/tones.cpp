// The music suites' test tones and their measures (tones.h).
#include "tests/unit/tones.h"

#include <algorithm>
#include <cmath>

Mod_sample sine_cycle()
{
    Mod_sample sine{"sine", {}, 64, 0, 32};
    // One full turn in 32 steps: 0 at i = 0, 100 at i = 8, -100 at i = 24.
    for (int i = 0; i < 32; ++i)
        sine.data.push_back(static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * pi * i / 32.0))));
    return sine;
}

double note_hz(const char* note) { return 3546894.6 / mod_period(mod_note(note)) / 32.0; }

double power_at(const std::vector<float>& x, std::size_t from, std::size_t count, double hz, double rate)
{
    const std::size_t to = std::min(x.size(), from + count);
    // A block that is empty or starts past the end gives 0, which also avoids dividing by zero
    // below.
    if (to <= from) return 0.0;
    const double w = 2.0 * pi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(to - from);
    // Dividing by n squared makes the result independent of the block's length: a steady sine of
    // amplitude 1 at hz gives about 0.25.
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t count)
{
    double p = 0.0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i)
        p = std::max(p, static_cast<double>(std::abs(x[i])));
    return p;
}
