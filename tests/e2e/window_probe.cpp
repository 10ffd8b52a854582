// A small program of the pack for the front-end tests and benchmarks: draws
// known screens (text with line-drawing characters and colour bars, or a
// 256-colour mode 13h picture with its own palette) and logs every key it
// reads to keys.log, one hex BIOS entry a line.
//   window_probe text|vga     F2: mode 13h  F3: text  F4: shot "probe"
//                             F5: 40-column text  F6: a beep  F10: end
//   window_probe hold text|vga|black MS   the screen (black: mode 13h, nothing drawn), held for MS ms, then the end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/machine/pc.h"
#include "platform/screen/shot.h"

// What has been typed so far (printable characters only).
static std::string typed;
// The last key read.
static uint16_t last_key = 0;

static void put_text(int row, int col, const char* s, uint8_t attr)
{
    uint8_t* t = text_memory();
    for (; *s && col < 80; ++s, ++col) {
        t[(row * 80 + col) * 2] = static_cast<uint8_t>(*s);
        t[(row * 80 + col) * 2 + 1] = attr;
    }
}

static void put_char(int row, int col, uint8_t ch, uint8_t attr)
{
    uint8_t* t = text_memory();
    t[(row * 80 + col) * 2] = ch;
    t[(row * 80 + col) * 2 + 1] = attr;
}

static void box(int top, int left, int bottom, int right, const uint8_t c[6], uint8_t attr)
{
    for (int col = left + 1; col < right; ++col) {
        put_char(top, col, c[1], attr);
        put_char(bottom, col, c[1], attr);
    }
    for (int row = top + 1; row < bottom; ++row) {
        put_char(row, left, c[3], attr);
        put_char(row, right, c[3], attr);
    }
    put_char(top, left, c[0], attr);
    put_char(top, right, c[2], attr);
    put_char(bottom, left, c[4], attr);
    put_char(bottom, right, c[5], attr);
}

static void draw_text()
{
    if (video_mode() != 3) set_video_mode(3);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) put_char(row, col, ' ', 0x17);
    static const uint8_t double_box[6] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
    static const uint8_t single_box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    box(0, 0, 24, 79, double_box, 0x1F);
    put_text(0, 33, " VORTEQ PROBE ", 0x1E);
    for (int colour = 0; colour < 16; ++colour)
        for (int row = 3; row < 6; ++row)
            for (int col = 0; col < 4; ++col)
                put_char(row, 8 + colour * 4 + col, 0xDB, static_cast<uint8_t>(colour));
    box(8, 8, 12, 71, single_box, 0x1B);
    put_char(10, 8, 0xC3, 0x1B);
    put_char(10, 71, 0xB4, 0x1B);
    for (int col = 9; col < 71; ++col) put_char(10, col, 0xC4, 0x1B);
    put_text(9, 10, "Typed:", 0x1E);
    put_text(9, 17, typed.c_str(), 0x1F);
    char line[40];
    std::snprintf(line, sizeof line, "Last key: %04X", last_key);
    put_text(11, 10, line, 0x1E);
    put_text(14, 8, "BLINKING", 0x8E);
    put_text(14, 20, "\x82t\x82 \x9C \xE1 \xB0\xB1\xB2 \x01\x02\x03", 0x1A);
    put_text(16, 8, "F2 mode 13h  F3 text  F4 shot  F10 end", 0x17);
    bios_set_cursor(17 + static_cast<int>(typed.size()), 9);
    set_cursor_shape(6, 7);
}

static void draw_vga()
{
    set_video_mode(0x13);
    // A palette of our own: red up the first 64 entries, green the next,
    // blue the next, grey the last, so every DAC entry is distinct.
    uint8_t pal[768];
    for (int i = 0; i < 256; ++i) {
        int v = i & 63, band = i >> 6;
        pal[i * 3] = static_cast<uint8_t>(band == 0 || band == 3 ? v : 0);
        pal[i * 3 + 1] = static_cast<uint8_t>(band == 1 || band == 3 ? v : 0);
        pal[i * 3 + 2] = static_cast<uint8_t>(band == 2 || band == 3 ? v : 0);
    }
    dac_write(0, 256, pal);
    uint8_t* fb = frame_buffer();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) fb[y * 320 + x] = static_cast<uint8_t>((y / 25) * 32 + x / 10);
    // A white frame one pixel in from the edge, and a diagonal.
    for (int x = 1; x < 319; ++x) fb[1 * 320 + x] = fb[198 * 320 + x] = 255;
    for (int y = 1; y < 199; ++y) fb[y * 320 + 1] = fb[y * 320 + 318] = 255;
    for (int i = 0; i < 200; ++i) fb[i * 320 + 60 + i] = 0;
}

static void draw_40_columns()
{
    set_video_mode(1);
    uint8_t* t = text_memory();
    for (int i = 0; i < 40 * 25; ++i) {
        t[i * 2] = ' ';
        t[i * 2 + 1] = 0x4F;
    }
    const char* line = "40 COLUMNS \xC4\xC4\xC5\xC4\xC4 \xDB\xB2\xB1\xB0";
    for (int i = 0; line[i]; ++i) {
        t[(12 * 40 + 5 + i) * 2] = static_cast<uint8_t>(line[i]);
        t[(12 * 40 + 5 + i) * 2 + 1] = 0x1E;
    }
    set_cursor_shape(9, 0);
}

static void log_key(uint16_t entry)
{
    FILE* f = std::fopen("keys.log", "a");
    if (!f) return;
    std::fprintf(f, "%04X\n", entry);
    std::fclose(f);
}

static int probe(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "text";
    if (what == "hold") {
        if (argc > 2 && std::strcmp(argv[2], "vga") == 0)
            draw_vga();
        else if (argc > 2 && std::strcmp(argv[2], "black") == 0)
            set_video_mode(0x13);
        else
            draw_text();
        delay_ms(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1000);
        return 0;
    }
    if (what == "vga")
        draw_vga();
    else
        draw_text();
    for (;;) {
        uint16_t entry = bios_read_key();
        last_key = entry;
        bool text = video_mode() != 0x13;
        if (entry == 0x4400) {
            log_key(entry);
            return 0;
        }
        if (entry == 0x3C00) {
            draw_vga();
        } else if (entry == 0x3D00) {
            draw_text();
        } else if (entry == 0x4000) {
            speaker_tone(880);
            delay_ms(150);
            speaker_off();
        } else if (entry == 0x3F00) {
            draw_40_columns();
        } else if (entry == 0x3E00) {
            take_shot("probe");
        } else {
            uint8_t ch = static_cast<uint8_t>(entry & 0xFF);
            if (ch >= 0x20 && typed.size() < 50) typed += static_cast<char>(ch);
            if (text) draw_text();
        }
        log_key(entry);
    }
}

int main(int argc, char** argv) { return pc_main(argc, argv, probe); }
