// The video BIOS and the VGA registers: modes, the DAC, the map mask, the
// retrace, the cursor and the BIOS's scroll and character writes.
//
// The VGA registers this machine has, as a program of the time drove them
// through its ports. Programs here reach them through the functions named on
// the right; the state is the machine's (block.h), where the renderer reads it.
//
//   DAC (256 entries of r, g, b, 6 bits each)                dac_write, dac_read
//     3C7h  write: read index, the entry the next 3C9h reads start at
//     3C8h  write: write index, the entry the next 3C9h writes start at
//     3C9h  data: three 6-bit values r, g, b in turn; after each third the
//           index moves on to the next entry, wrapping from 255 to 0. Writes keep
//           the low 6 bits; reads give 0-63.
//
//   Sequencer                                                set_map_mask, vga_store
//     3C4h  index, 3C5h data
//       index 2  map mask: bits 0-3 enable planes 0-3. In mode 13h a byte
//                written at offset o lands only if bit (o mod 4) is set.
//                A mode set enables all four.
//
//   Input status 1                                           in_retrace, wait_retrace_*
//     3DAh  read: bit 3 set during the vertical retrace, 70 a second, each
//           lasting retrace_blank_us (retrace.h). No other bit is modelled.
//
//   Attribute controller                                     set_video_mode
//     3C0h  palette registers 00h-0Fh: text colour 0-15 to a DAC entry.
//           Text modes load 0-5, 20, 7, 56-63 (the EGA's rgbRGB colours in
//           DAC entries 0-63); mode 13h loads 0-15, and its pixels index the
//           DAC directly.
#include "platform/machine/video.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/block.h"
#include "platform/machine/clock.h"
#include "platform/machine/font.h"
#include "platform/machine/retrace.h"
#include "platform/machine/video_modes.h"
#include "platform/machine/waits.h"

static Machine& m() { return *machine(); }

// --- Standard palettes -------------------------------------------------------

// The VGA BIOS's 256-colour default: 16 EGA colours, a 16-step grey ramp,
// nine rings of 24 hues (three intensities x three saturations), black.
static void standard_vga_palette(uint8_t* p)
{
    // clang-format off
    static const uint8_t ega[16][3] = {
        {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // clang-format on
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each ring walks five levels from low to high: {low, a, b, c, high}.
    // clang-format off
    static const uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // clang-format on
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = ega[i][c];
    for (int i = 0; i < 16; ++i) p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = grey[i];
    for (int ring = 0; ring < 9; ++ring) {
        const uint8_t* l = levels[ring];
        uint8_t lo = l[0], hi = l[4];
        // blue -> magenta -> red -> yellow -> green -> cyan -> back to blue
        uint8_t hues[24][3];
        for (int k = 0; k < 4; ++k) {
            const uint8_t up = l[k], down = l[4 - k];
            hues[k][0] = up, hues[k][1] = lo, hues[k][2] = hi;                   // red rises
            hues[4 + k][0] = hi, hues[4 + k][1] = lo, hues[4 + k][2] = down;     // blue falls
            hues[8 + k][0] = hi, hues[8 + k][1] = up, hues[8 + k][2] = lo;       // green rises
            hues[12 + k][0] = down, hues[12 + k][1] = hi, hues[12 + k][2] = lo;  // red falls
            hues[16 + k][0] = lo, hues[16 + k][1] = hi, hues[16 + k][2] = up;    // blue rises
            hues[20 + k][0] = lo, hues[20 + k][1] = down, hues[20 + k][2] = hi;  // green falls
        }
        for (int h = 0; h < 24; ++h)
            for (int c = 0; c < 3; ++c) p[(32 + ring * 24 + h) * 3 + c] = hues[h][c];
    }
    for (int i = 248; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = 0;
}

// Text modes: the 64 colours of the EGA's rgbRGB bits in DAC entries 0-63.
static void standard_text_palette(uint8_t* p)
{
    std::memset(p, 0, 768);
    for (int i = 0; i < 64; ++i) {
        p[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
        p[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
        p[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
    }
}

// --- Video -------------------------------------------------------------------

void set_video_mode(uint8_t mode)
{
    Machine& mc = m();
    mode &= 0x7F;
    static const uint8_t text_map[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    if (mode == 0x13) {
        std::memset(mc.vram, 0, sizeof mc.vram);
        standard_vga_palette(mc.dac);
        for (int i = 0; i < 16; ++i) mc.attr_map[i] = static_cast<uint8_t>(i);
        mc.bios[bda_video_mode] = 0x13;
    } else if (is_text_mode(mode)) {
        for (size_t i = 0; i < sizeof mc.text; i += 2) {
            mc.text[i] = ' ';
            mc.text[i + 1] = 0x07;
        }
        standard_text_palette(mc.dac);
        std::memcpy(mc.attr_map, text_map, sizeof text_map);
        mc.bios[bda_video_mode] = mode;
    } else {
        return;  // modes this PC does not have leave everything as it was
    }
    bda_put_word(bda_columns, static_cast<uint16_t>(bios_mode_columns(mode)));
    mc.map_mask = 0x0F;
    mc.bios[bda_rows_minus_one] = text_rows - 1;
    mc.bios[bda_active_page] = 0;
    for (int page = 0; page < 8; ++page) bda_put_word(bda_cursor_pos + 2 * page, 0);
    mc.bios[bda_cursor_start] = mode_set_cursor_start;
    mc.bios[bda_cursor_end] = mode_set_cursor_end;
    mc.host.frame_serial.fetch_add(1);
}

uint8_t video_mode() { return m().bios[bda_video_mode]; }
int text_columns() { return bda_get_word(bda_columns) == 40 ? 40 : 80; }
uint8_t* frame_buffer() { return m().vram; }

void vga_store(uint16_t offset, uint8_t value)
{
    if (m().map_mask & (1u << (offset & 3))) m().vram[offset] = value;
}
uint8_t vga_load(uint16_t offset) { return m().vram[offset]; }

// The DAC's index wraps from entry 255 to entry 0: a run of `count` entries
// from `first` is at most two stretches of the table. Each stretch is a
// plain loop the compiler turns into vector code (a whole palette moves 64
// times in every fade).
void dac_write(int first, int count, const uint8_t* rgb)
{
    uint8_t* dac = m().dac;
    int index = (first & 0xFF) * 3;
    int left = count * 3;
    while (left > 0) {
        const int run = std::min(left, 768 - index);
        uint8_t* to = dac + index;
        for (int i = 0; i < run; ++i) to[i] = rgb[i] & 63;
        rgb += run;
        left -= run;
        index = 0;
    }
    m().host.frame_serial.fetch_add(1);
}

void dac_read(int first, int count, uint8_t* rgb)
{
    const uint8_t* dac = m().dac;
    int index = (first & 0xFF) * 3;
    int left = count * 3;
    while (left > 0) {
        const int run = std::min(left, 768 - index);
        const uint8_t* from = dac + index;
        for (int i = 0; i < run; ++i) rgb[i] = from[i] & 63;
        rgb += run;
        left -= run;
        index = 0;
    }
}

void dac_write_entry(int index, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t rgb[3] = {r, g, b};
    dac_write(index, 1, rgb);
}

bool in_retrace()
{
    int64_t t = machine_time_us();
    return t - retrace_start_us(retrace_index(t)) < retrace_blank_us;
}

void wait_retrace_end()
{
    int64_t t = machine_time_us();
    int64_t k = retrace_index(t);
    int64_t end = retrace_start_us(k) + retrace_blank_us;
    if (t >= end) end = retrace_start_us(k + 1) + retrace_blank_us;
    wait_until_us(end);
}

void wait_retrace_start()
{
    int64_t t = machine_time_us();
    wait_until_us(retrace_start_us(retrace_index(t) + 1));
}

void wait_outside_retrace()
{
    int64_t t = machine_time_us();
    int64_t end = retrace_start_us(retrace_index(t)) + retrace_blank_us;
    if (t < end) wait_until_us(end);
}

void pace_frame() { wait_retrace_start(); }

void set_map_mask(uint8_t mask) { m().map_mask = mask & 0x0F; }

void set_cursor_shape(uint8_t start, uint8_t end)
{
    m().bios[bda_cursor_start] = start;
    m().bios[bda_cursor_end] = end;
}

// One text-cell-sized block of the screen, in text memory or as 8x8 pixels.
static void fill_cell(int row, int col, uint8_t attribute)
{
    if (video_mode() == 0x13) {
        for (int y = 0; y < 8; ++y) std::memset(&m().vram[(row * 8 + y) * 320 + col * 8], attribute, 8);
    } else {
        uint8_t* cell = &m().text[(row * text_columns() + col) * 2];
        cell[0] = ' ';
        cell[1] = attribute;
    }
}
static void copy_cell(int to_row, int from_row, int col)
{
    if (video_mode() == 0x13) {
        for (int y = 0; y < 8; ++y)
            std::memcpy(&m().vram[(to_row * 8 + y) * 320 + col * 8],
                        &m().vram[(from_row * 8 + y) * 320 + col * 8], 8);
    } else {
        int cols = text_columns();
        std::memcpy(&m().text[(to_row * cols + col) * 2], &m().text[(from_row * cols + col) * 2], 2);
    }
}

void bios_scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attribute)
{
    const int cols = text_columns(), rows = text_rows;
    if (right >= cols) right = cols - 1;
    if (bottom >= rows) bottom = rows - 1;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    for (int i = 0; i < height; ++i) {
        int row = down ? bottom - i : top + i;
        int from = down ? row - lines : row + lines;
        bool inside = down ? from >= top : from <= bottom;
        for (int col = left; col <= right; ++col) {
            if (inside)
                copy_cell(row, from, col);
            else
                fill_cell(row, col, attribute);
        }
    }
}

void bios_write_char(uint8_t ch, uint8_t attribute)
{
    const int col = bios_cursor_column(), row = bios_cursor_row();
    if (video_mode() == 0x13) {
        const unsigned char* glyph = &font_8x8[ch * 8];
        for (int y = 0; y < 8; ++y) {
            uint16_t off = static_cast<uint16_t>(row * 2560 + col * 8 + y * 320);
            for (int x = 0; x < 8; ++x)
                m().vram[static_cast<uint16_t>(off + x)] = (glyph[y] & (0x80 >> x)) ? attribute : 0;
        }
        return;
    }
    const int cols = text_columns();
    if (col >= cols || row >= text_rows) return;
    uint8_t* cell = &m().text[(row * cols + col) * 2];
    cell[0] = ch;
    cell[1] = attribute;
}
