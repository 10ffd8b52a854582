// Machine time, real or virtual, and the clock's own wait.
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
