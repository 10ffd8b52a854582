// Palettes moved whole through the DAC and the fades, one palette read back
// and written per step.
#include "platform/vga/palette.h"

// The palette callers compute in; moved whole to and from the DAC.
uint8_t work_palette[768];

// Scratch palette of the fades, as read back from the DAC each step.
static uint8_t fade_scratch[768];

void load_palette(const uint8_t* palette) { dac_write(0, 256, palette); }

void upload_palette() { dac_write(0, 256, work_palette); }

void read_palette() { dac_read(0, 256, work_palette); }

void fade_to_grey(void (*wait)())
{
    for (int step = 0; step < 64; ++step) {
        wait();
        dac_read(0, 256, fade_scratch);
        // A value that reaches 64 is stored as 0 by the DAC and climbs again.
        for (uint8_t& v : fade_scratch)
            if (v != 50) ++v;
        wait();
        dac_write(0, 256, fade_scratch);
    }
}

void fade_to_black(void (*wait)())
{
    for (int step = 0; step < 64; ++step) {
        wait();
        dac_read(0, 256, fade_scratch);
        for (uint8_t& v : fade_scratch)
            if (v != 0) --v;
        wait();
        dac_write(0, 256, fade_scratch);
    }
}
