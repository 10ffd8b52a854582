// The PC's programmable interval timer: its input clock, from which the
// speaker's tone is divided (channel 2).
#pragma once

#include <cstdint>

constexpr uint32_t pit_hz = 1193181;
