// The viewer's mode switches, title fade-in, pixel write, random dots and
// cursor switch.
#include "viewer/vga/vga.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/pc.h"
#include "platform/vga/palette.h"

// The palette fade_in_picture climbs to, as the DAC took it.
static uint8_t fade_target[768];

// Dots between two host frames: about what a fast PC drew in one retrace.
constexpr int pixels_per_frame = 1500;

void vga_init() { clear_screen(); }

void set_mode_13h()
{
    set_video_mode(0x13);
    direct_video = false;
}

void set_text_mode()
{
    text_mode(3);
    clear_screen();
    clear_screen();
}

void fade_in_picture(const uint8_t* picture, const uint8_t* palette, uint16_t count)
{
    load_palette(palette);
    read_palette();
    std::memcpy(fade_target, work_palette, sizeof fade_target);
    std::memset(work_palette, 0, sizeof work_palette);
    upload_palette();
    if (count > 64000) count = 64000;
    for (uint16_t i = 0; i < count; ++i) vga_store(i, picture[i]);
    for (int s = 15; s <= 60; ++s) {
        // Nearest integer to target*s/63; 63 is odd, so never a tie.
        for (int i = 0; i < 768; ++i)
            work_palette[i] = static_cast<uint8_t>((2 * fade_target[i] * s + 63) / 126);
        upload_palette();
        // Unpaced, a modern machine would run all 46 steps inside one frame.
        pace_frame();
    }
    std::memcpy(work_palette, fade_target, sizeof work_palette);
    upload_palette();
}

void put_pixel(int16_t x, int16_t y, uint16_t colour)
{
    uint16_t offset = static_cast<uint16_t>(y * 320 + x);
    uint16_t next = static_cast<uint16_t>(offset + 1);
    if (offset < 64000) vga_store(offset, static_cast<uint8_t>(colour & 0xFF));
    if (next < 64000) vga_store(next, static_cast<uint8_t>(colour >> 8));
}

void random_pixels()
{
    randomize();
    set_mode_13h();
    int drawn = 0;
    do {
        int16_t x = static_cast<int16_t>(random_below(320));
        int16_t y = static_cast<int16_t>(random_below(200));
        uint16_t colour = static_cast<uint16_t>(random_below(256));
        put_pixel(x, y, colour);
        if (++drawn == pixels_per_frame) {
            drawn = 0;
            pace_frame();
        }
    } while (!key_pressed());
    set_text_mode();
}

void set_cursor_visible(bool visible)
{
    if (visible)
        set_cursor_shape(7, 8);
    else
        set_cursor_shape(9, 0);
}
