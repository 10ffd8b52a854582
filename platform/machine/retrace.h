// The display's vertical retrace: 70 a second in the 320x200 mode and the
// text modes alike. Retrace k starts at k/70 s and lasts retrace_blank_us.
#pragma once

#include <cstdint>

constexpr int retrace_hz = 70;
// The vertical blank, during which port 3DAh bit 3 is set.
constexpr int64_t retrace_blank_us = 1000;
// One frame, rounded down to whole microseconds.
constexpr int64_t retrace_period_us = 1000000 / retrace_hz;

constexpr int64_t retrace_start_us(int64_t k) { return k * 1000000 / retrace_hz; }
// The retrace whose frame holds machine time t.
constexpr int64_t retrace_index(int64_t t)
{
    int64_t k = t * retrace_hz / 1000000;
    while (retrace_start_us(k + 1) <= t) ++k;
    return k;
}

// The VGA's blink rates: blinking characters 16 retraces on and 16 off,
// the cursor 8 and 8.
constexpr int blink_retraces = 16;
constexpr int cursor_blink_retraces = 8;
