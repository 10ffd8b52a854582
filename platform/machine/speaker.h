// The PC speaker.
#pragma once

// Tone of hz Hz: timer divisor pit_hz / hz, gate on; hz <= 18 is ignored.
void speaker_tone(unsigned hz);
void speaker_off();
