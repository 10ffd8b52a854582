// The logo intro's band of logo copies, its blob and trail on the 256-colour
// screen, and the program that runs them up to the credits.
#include "intros/logointro/logointro.h"

#include <array>
#include <cstddef>

#include "intros/crunch/crunch.h"
#include "platform/machine/pc.h"

// The blob as drawn: 33x33 box, '.' outside the ellipse, else the amount
// the point adds. Values fall from 7 in the core to 0 at the rim and are
// mirrored about the middle row and column.
// clang-format off
static constexpr char blob_grid[] =
    "................................."
    "................................."
    "................................."
    "................0................"
    ".........111222222222111........."
    ".......1122223333333222211......."
    "......122233334444433332221......"
    ".....12233344444444444333221....."
    "...012233444555555555444332210..."
    "...122334455556666655554433221..."
    "..12233445566666666666554433221.."
    "..12334455666677777666655443321.."
    ".1223445566677777777766655443221."
    ".1233445566777777777776655443321."
    ".1233455666777777777776665543321."
    ".1234455667777777777777665544321."
    "012344556677777777777776655443210"
    ".1234455667777777777777665544321."
    ".1233455666777777777776665543321."
    ".1233445566777777777776655443321."
    ".1223445566677777777766655443221."
    "..12334455666677777666655443321.."
    "..12233445566666666666554433221.."
    "...122334455556666655554433221..."
    "...012233444555555555444332210..."
    ".....12233344444444444333221....."
    "......122233334444433332221......"
    ".......1122223333333222211......."
    ".........111222222222111........."
    "................0................"
    "................................."
    "................................."
    ".................................";
// clang-format on
constexpr int blob_box = 33;
static_assert(sizeof blob_grid == blob_box * blob_box + 1);

struct Blob_tables {
    std::array<uint16_t, blob_points> offsets{};
    std::array<uint8_t, blob_points> values{};
};

// Lists the grid's points column by column, top to bottom in a column.
static constexpr Blob_tables make_blob_tables()
{
    Blob_tables t;
    int n = 0;
    for (int dx = 0; dx < blob_box; ++dx)
        for (int dy = 0; dy < blob_box; ++dy) {
            char c = blob_grid[dy * blob_box + dx];
            if (c == '.') continue;
            t.offsets[n] = static_cast<uint16_t>(dy * 320 + dx);
            t.values[n] = static_cast<uint8_t>(c - '0');
            ++n;
        }
    return t;
}

// Built once at compile time from the grid.
static constexpr Blob_tables blob_tables = make_blob_tables();
static_assert(blob_tables.offsets[blob_points - 1] == 16 * 320 + 32, "the grid holds 663 points");

const std::array<uint16_t, blob_points> blob_offsets = blob_tables.offsets;
const std::array<uint8_t, blob_points> blob_values = blob_tables.values;

// clang-format off
const std::array<int8_t, sine_entries> sine_table = {
      0,   2,   3,   5,   6,   8,   9,  11,  12,  14,  16,  17,  19,  20,  22,  23,
     24,  26,  27,  29,  30,  32,  33,  34,  36,  37,  38,  39,  41,  42,  43,  44,
     45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,
     59,  60,  60,  61,  61,  62,  62,  62,  63,  63,  63,  64,  64,  64,  64,  64,
     64,  64,  64,  64,  64,  64,  63,  63,  63,  62,  62,  62,  61,  61,  60,  60,
     59,  59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,
     45,  44,  43,  42,  41,  39,  38,  37,  36,  34,  33,  32,  30,  29,  27,  26,
     24,  23,  22,  20,  19,  17,  16,  14,  12,  11,   9,   8,   6,   5,   3,   2,
      0,  -2,  -3,  -5,  -6,  -8,  -9, -11, -12, -14, -16, -17, -19, -20, -22, -23,
    -24, -26, -27, -29, -30, -32, -33, -34, -36, -37, -38, -39, -41, -42, -43, -44,
    -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -56, -57, -58, -59,
    -59, -60, -60, -61, -61, -62, -62, -62, -63, -63, -63, -64, -64, -64, -64, -64,
    -64, -64, -64, -64, -64, -64, -63, -63, -63, -62, -62, -62, -61, -61, -60, -60,
    -59, -59, -58, -57, -56, -56, -55, -54, -53, -52, -51, -50, -49, -48, -47, -46,
    -45, -44, -43, -42, -41, -39, -38, -37, -36, -34, -33, -32, -30, -29, -27, -26,
    -24, -23, -22, -20, -19, -17, -16, -14, -12, -11,  -9,  -8,  -6,  -5,  -3,  -2,
      0,   2,   3,   5,   6,   8,   9,  11,  12,  14,  16,  17,  19,  20,  22,  23,
     24,  26,  27,  29,  30,  32,  33,  34,  36,  37,  38,  39,  41,  42,  43,  44,
     45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,
     59,  60,  60,  61,  61,  62,  62,  62,  63,  63,  63,  64,  64,  64,  64,  64,
};
// clang-format on

// Screen offsets of the blobs now on the screen, oldest at trail_index;
// 64000 or more: no blob.
static uint16_t trail[trail_length];
// Slot the next position goes into.
static int trail_index = 0;

constexpr uint16_t no_blob = 65535;
constexpr uint16_t screen_bytes = 64000;
constexpr uint16_t lower_band = 51200;

void show_logo_band()
{
    wait_retrace_start();
    dac_write(0, 256, logo_palette);
    for (int p = 0; p < 4; ++p) {
        // Planes in both nibbles: the sequencer looks at the lower one only.
        set_map_mask(static_cast<uint8_t>(0x11 << p));
        for (int y = 0; y < 200; ++y)
            for (int k = 0; k < 80; ++k) {
                uint8_t b = logo_picture[320 * y + 4 * k + p];
                uint16_t at = static_cast<uint16_t>(64 * y + k);
                vga_store(at, b);
                vga_store(static_cast<uint16_t>(at + lower_band), b);
            }
    }
    set_map_mask(8);
}

void trail_reset()
{
    for (uint16_t& slot : trail) slot = no_blob;
    trail_index = 0;
}

void add_blob(uint16_t pos)
{
    for (int n = 0; n < blob_points; ++n) {
        uint16_t at = static_cast<uint16_t>(pos + blob_offsets[n]);
        vga_store(at, static_cast<uint8_t>(vga_load(at) + blob_values[n]));
    }
}

void subtract_blob(uint16_t pos)
{
    for (int n = 0; n < blob_points; ++n) {
        uint16_t at = static_cast<uint16_t>(pos + blob_offsets[n]);
        vga_store(at, static_cast<uint8_t>(vga_load(at) - blob_values[n]));
    }
}

void trail_step(int x, int y)
{
    uint16_t pos = static_cast<uint16_t>(y * 320 + x);
    uint16_t old = trail[trail_index];
    trail[trail_index] = pos;
    if (old < screen_bytes) subtract_blob(old);
    if (pos < screen_bytes) add_blob(pos);
    trail_index = (trail_index + 1) % trail_length;
}

Blob_position blob_position(uint16_t t, uint16_t a, uint16_t b)
{
    uint32_t i = ((uint32_t(t) * a) >> 10) % 256;
    uint32_t j = ((uint32_t(t) * b) >> 10) % 256;
    // Arithmetic shifts (a SAR): negative values floor, they do not round to 0.
    int x = 142 + ((sine_table[i + 64] * 120) >> 6);
    int y = 79 + ((sine_table[j] * 52) >> 6);
    return {x, y};
}

int logointro_program(int, char**)
{
    set_video_mode(0x13);
    trail_reset();
    show_logo_band();
    uint16_t t = 2;
    uint16_t a = 2048;
    uint16_t b = 2048;
    const uint16_t x_phase_step = 0;
    const uint16_t y_phase_step = 3;
    for (;;) {
        bios_wait_us(12287);
        Blob_position at = blob_position(t, a, b);
        trail_step(at.x, at.y);
        t = (t + 1) % 1024;
        a = (a + x_phase_step) % 5120;
        b = (b + y_phase_step) % 5120;
        // The key is only looked at: it stays for whatever runs next.
        if (bios_key_waiting()) break;
    }
    for (int n = 0; n < trail_length; ++n) trail_step(-1, -1);
    set_video_mode(3);
    draw_crunched_screen(credits_screen, credits_screen_size, text_memory());
    return 0;
}
