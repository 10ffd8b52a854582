// The DAC's 6-bit colour values as the 8 bits a picture on the host has,
// for the renderer and the build-time art tools alike.
#pragma once

#include <cstdint>

// 6-bit DAC value to 8 bits: v*255/63 rounded (the DAC keeps the low 6 bits).
constexpr uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>(((v & 63) * 255 + 31) / 63); }
