// Machine time, real or virtual, and the clock's own wait; fast-forward.
#pragma once

#include <cstdint>

// Machine time in microseconds since the machine was made.
int64_t machine_time_us();
// Sleeps (real clock) or jumps (virtual clock) to the moment, looking now
// and then whether the programs are to end; past PC_TIMEOUT it ends them
// all. Programs wait through wait_until_us (waits.h), which lets the key
// script run meanwhile.
void clock_wait_until(int64_t when_us);
// Time of day in hundredths of a second since midnight of machine time (for seeding).
uint32_t time_of_day_centis();

// Fast-forward: on the real clock, machine time runs this many times as fast
// while it is on (every wait, retrace and fade shortened alike).
constexpr uint32_t fast_forward_factor = 16;
// Turns fast-forward on or off for every program of the machine; machine time
// goes on from where it is. False on the virtual clock, which has no pace.
bool clock_set_fast_forward(bool on);
bool clock_fast_forward();
// How long on the host a span of machine time lasts at the present pace.
int64_t clock_host_us(int64_t machine_us);
// Bumped at every change of pace (the sound resynchronises on it).
uint32_t clock_pace_serial();

// The real clock's pace: machine time = base_us + factor x (host_ns - since_ns) / 1000.
struct Clock_pace {
    int64_t since_ns;
    int64_t base_us;
    uint32_t factor;
};
int64_t pace_time_us(const Clock_pace& pace, int64_t host_ns);
// The first host moment at which machine time has reached `when_us`.
int64_t pace_host_ns_at(const Clock_pace& pace, int64_t when_us);
// The pace from host moment `host_ns` on at `factor`, going on from the time it gives then.
Clock_pace pace_switched(const Clock_pace& pace, int64_t host_ns, uint32_t factor);
