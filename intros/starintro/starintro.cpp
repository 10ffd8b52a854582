// The starfield intro: its tagline, the field's integer rotations and
// projection, the key table, and the program from flash to closing screen.
#include "intros/starintro/starintro.h"

#include <cmath>

#include "intros/crunch/crunch.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/pc.h"

const char tagline[tagline_length + 1] = "VORTEQ: a vortex with a Q, because the X was already taken...";
static_assert(sizeof tagline == tagline_length + 1);

constexpr int centre_x = 160;
constexpr int centre_y = 100;
constexpr int16_t near_limit = 256;
constexpr int16_t far_limit = 15756;
constexpr int16_t speed_step = 32;
constexpr int16_t sine_step = 20;
constexpr int16_t start_sine = 640;
constexpr int16_t start_companion = 32754;
constexpr uint8_t esc_key = 27;

// The field, numbered 1 to 1000 (slot 0 unused).
static Star stars[star_count + 1];
// Speed, rotations and the last key.
static Starfield field;

Star& star(int i) { return stars[i]; }
Starfield& starfield() { return field; }

void starfield_reset()
{
    field.speed = 256;
    field.sin_x = field.sin_y = field.sin_z = start_sine;
    field.cos_x = field.cos_y = field.cos_z = start_companion;
    field.rotate_x = field.rotate_y = field.rotate_z = false;
    field.last_key = -1;
}

// random(65535) - 32767: -32767..32767.
static int16_t random_coordinate() { return static_cast<int16_t>(int(random_below(65535)) - 32767); }

void init_star(int i)
{
    Star& s = stars[i];
    s.x = random_coordinate();
    s.y = random_coordinate();
    s.z = static_cast<int16_t>(256 + random_below(16000));
    s.screen_x = centre_x;
    s.screen_y = centre_y;
}

void respawn_star(int i)
{
    Star& s = stars[i];
    s.x = random_coordinate();
    s.y = random_coordinate();
    if (s.z < near_limit)
        s.z = static_cast<int16_t>(14500 + random_below(1256));
    else
        s.z = static_cast<int16_t>(256 + random_below(256));
}

// (a*ca + b*cb) >> 15 and (a*ca - b*cb) >> 15 in 16-bit fixed point:
// 32-bit products and sum (wrapping), an arithmetic shift, the low 16 bits
// kept: a star near the edge of the range wraps as 16-bit arithmetic does.
static int16_t rotate_sum(int16_t a, int16_t ca, int16_t b, int16_t cb)
{
    uint32_t sum = uint32_t(int32_t(a) * ca) + uint32_t(int32_t(b) * cb);
    return static_cast<int16_t>(static_cast<int32_t>(sum) >> 15);
}
static int16_t rotate_difference(int16_t a, int16_t ca, int16_t b, int16_t cb)
{
    uint32_t difference = uint32_t(int32_t(a) * ca) - uint32_t(int32_t(b) * cb);
    return static_cast<int16_t>(static_cast<int32_t>(difference) >> 15);
}

// The value in -8192..8191 equal to v modulo 16384.
static int16_t wrap_14_bits(int16_t v) { return static_cast<int16_t>(((v + 8192) & 0x3FFF) - 8192); }

static bool on_screen(int x, int y) { return x >= 0 && x <= 319 && y >= 0 && y <= 199; }

static void plot(int x, int y, uint8_t colour) { vga_store(static_cast<uint16_t>(y * 320 + x), colour); }

void update_star(int i)
{
    Star& s = stars[i];
    if (on_screen(s.screen_x, s.screen_y)) plot(s.screen_x, s.screen_y, 0);
    s.z = static_cast<int16_t>(s.z - field.speed);
    if (field.rotate_y) {
        int16_t x = rotate_sum(s.x, field.cos_y, s.z, field.sin_y);
        int16_t z = rotate_difference(s.z, field.cos_y, s.x, field.sin_y);
        s.x = x, s.z = z;
    }
    if (field.rotate_x) {
        int16_t y = rotate_sum(s.y, field.cos_x, s.z, field.sin_x);
        int16_t z = rotate_difference(s.z, field.cos_x, s.y, field.sin_x);
        s.y = y, s.z = z;
    }
    if (field.rotate_z) {
        int16_t x = rotate_sum(s.x, field.cos_z, s.y, field.sin_z);
        int16_t y = rotate_difference(s.y, field.cos_z, s.x, field.sin_z);
        s.x = x, s.y = y;
    }
    if (s.z < near_limit || s.z > far_limit) respawn_star(i);
    s.x = wrap_14_bits(s.x);
    s.y = wrap_14_bits(s.y);
    int d = s.z >> 8;
    s.screen_x = static_cast<int16_t>(s.x / d + centre_x);
    s.screen_y = static_cast<int16_t>(s.y / d + centre_y);
    if (on_screen(s.screen_x, s.screen_y))
        plot(s.screen_x, s.screen_y, static_cast<uint8_t>(31 - (s.z >> 10)));
}

int16_t companion(int16_t sine)
{
    double f = sine / 32767.0;
    // std::round takes halves away from zero.
    return static_cast<int16_t>(std::lround((1 - f * f) * 32767));
}

static void turn(int16_t delta)
{
    if (field.rotate_x) field.sin_x = static_cast<int16_t>(field.sin_x + delta);
    if (field.rotate_y) field.sin_y = static_cast<int16_t>(field.sin_y + delta);
    if (field.rotate_z) field.sin_z = static_cast<int16_t>(field.sin_z + delta);
    field.cos_x = companion(field.sin_x);
    field.cos_y = companion(field.sin_y);
    field.cos_z = companion(field.sin_z);
}

void starfield_key(uint8_t key)
{
    switch (key) {
    case '+': field.speed = static_cast<int16_t>(field.speed + speed_step); break;
    case '-': field.speed = static_cast<int16_t>(field.speed - speed_step); break;
    case 'x': field.rotate_x = !field.rotate_x; break;
    case 'y': field.rotate_y = !field.rotate_y; break;
    case 'z': field.rotate_z = !field.rotate_z; break;
    case ',': turn(sine_step); break;
    case '.': turn(static_cast<int16_t>(-sine_step)); break;
    default: break;
    }
}

void starfield_frame()
{
    for (int i = 1; i <= star_count; ++i) update_star(i);
    if (key_pressed()) {
        // An extended key gives 0 now and its scan code next frame; both go
        // through the table like characters.
        uint8_t key = read_key();
        field.last_key = key;
        starfield_key(key);
    }
}

void type_tagline()
{
    int column = where_x();
    int row = where_y();
    for (int n = 0; n < tagline_length; ++n) {
        uint8_t c = static_cast<uint8_t>(tagline[n]);
        goto_xy(column, row);
        text_color(15);
        put_char(c);
        goto_xy(column, row);
        delay_ms(50);
        text_color(7);
        put_char(c);
        goto_xy(column, row);
        delay_ms(50);
        text_color(8);
        put_char(c);
        delay_ms(50);
        ++column;
    }
}

int starintro_program(int, char**)
{
    console_init();
    fade_to_black();
    set_video_mode(3);
    clear_screen();
    goto_xy(8, 13);
    type_tagline();
    // The grey flash: the fade's 64 steps wait only for a retrace in
    // progress to end, so the whole fade is over within a frame.
    fade_to_grey(wait_outside_retrace);
    fade_to_black();
    set_video_mode(0x13);
    break_check = false;
    randomize();
    starfield_reset();
    for (int i = 1; i <= star_count; ++i) init_star(i);
    do {
        starfield_frame();
        // The field moves one step a frame: paced to the retrace, it looks the
        // same on any host and does not burn a core.
        pace_frame();
    } while (field.last_key != esc_key);
    fade_to_black();
    set_video_mode(3);
    // Mode 7 would put the screen at B000; this machine keeps one text
    // block behind both segments, so text_memory() is right either way.
    draw_crunched_screen(bbs_screen, bbs_screen_size, text_memory());
    // The key is only looked at: it stays for whatever runs next.
    while (!key_pressed()) {}
    fade_to_black();
    set_video_mode(3);
    write_line();
    return 0;
}
