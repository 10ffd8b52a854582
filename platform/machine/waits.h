// The waits a program makes (a delay, the BIOS wait, and through them the
// retrace waits): machine time passes, and the key script's clock with it.
#pragma once

#include <cstdint>

// Waits until the given machine time (sleeps on the real clock, jumps on the virtual one).
void wait_until_us(int64_t when_us);
void delay_ms(unsigned ms);
void bios_wait_us(uint32_t us);
