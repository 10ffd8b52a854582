// The machine's visible screen as a VGA draws it, for every front end and
// for shots.
//
// Text modes: 25 rows of 9x16 cells from the 8x16 font. The ninth column is
// the background, except for the line-drawing characters C0h-DFh, which
// repeat their eighth column so boxes join up. A cell's colours go colour
// 0-15 -> attribute controller map -> DAC entry -> 8 bits, so a palette fade
// fades the text screen too. Attribute bit 7 blinks (the background takes
// bits 4-6 only).
//
// The cursor: the BIOS keeps its shape in 8-line units, as programs set it
// ((7, 8) the underline, (9, 0) hidden). Our cells are 16 lines, so scan line
// s covers lines 2s and 2s+1, clipped to the cell: (0, 7) -> the whole cell,
// (3, 4) -> lines 6-9. A two-line shape reaching the bottom, (6, 7) as the
// mode set leaves it or (7, 8), is the underline and stays two lines thin,
// 14-15, as the VGA's cursor emulation shows it. Start above end, or start
// bit 5, hides it, as on the VGA.
//
// Mode 7 is shown from the same text memory in grey shades: black, normal
// (colour 7) and intense (colour 15) through the map and the DAC, with the
// underline attribute (foreground 1 on black) on the cell's last line.
#include "platform/screen/render.h"

#include <cstring>

#include "platform/machine/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/video_modes.h"

constexpr int cell_width = 9;
constexpr int cell_height = 16;

uint32_t dac_colour(const Machine& m, int entry)
{
    const uint8_t* rgb = &m.dac[(entry & 0xFF) * 3];
    return 0xFF000000u | (uint32_t{dac_to_8bit(rgb[0])} << 16) | (uint32_t{dac_to_8bit(rgb[1])} << 8) |
           uint32_t{dac_to_8bit(rgb[2])};
}

uint32_t attribute_colour(const Machine& m, int colour) { return dac_colour(m, m.attr_map[colour & 15]); }

// The machine's visible bytes as spans, in a fixed order.
struct Span {
    const uint8_t* data;
    size_t size;
};

static int visible_spans(const Machine& m, Span out[6])
{
    uint8_t mode = m.bios[bda_video_mode];
    int n = 0;
    out[n++] = {&m.bios[bda_video_mode], 1};
    if (mode == 0x13) {
        out[n++] = {m.vram, 64000};
    } else {
        size_t columns = static_cast<size_t>(text_mode_columns(mode));
        out[n++] = {m.text, columns * text_rows * 2};
        out[n++] = {m.attr_map, sizeof m.attr_map};
        out[n++] = {&m.bios[bda_cursor_pos], 2};
        out[n++] = {&m.bios[bda_cursor_end], 2};  // end, then start
    }
    out[n++] = {m.dac, sizeof m.dac};
    return n;
}

bool visible_state_matches(const Machine& m, const std::vector<uint8_t>& seen)
{
    Span spans[6];
    int n = visible_spans(m, spans);
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        if (at + spans[i].size > seen.size() ||
            std::memcmp(seen.data() + at, spans[i].data, spans[i].size) != 0)
            return false;
        at += spans[i].size;
    }
    return at == seen.size();
}

void copy_visible_state(const Machine& m, std::vector<uint8_t>& out)
{
    Span spans[6];
    int n = visible_spans(m, spans);
    out.clear();
    for (int i = 0; i < n; ++i) out.insert(out.end(), spans[i].data, spans[i].data + spans[i].size);
}

// Lines [first, end) of the 320x200 picture.
static void render_graphics(const Machine& m, Frame& out, int first, int end)
{
    out.width = 320;
    out.height = 200;
    out.pixels.resize(320 * 200);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = dac_colour(m, i);
    for (int i = first * 320; i < end * 320; ++i) out.pixels[i] = palette[m.vram[i]];
}

// Mode 7's text colours (0, 7 or 15) for an attribute, plus whether it underlines.
static void mono_indices(uint8_t attr, uint8_t& fg, uint8_t& bg, bool& underline)
{
    int fore = attr & 7;
    int back = (attr >> 4) & 7;
    underline = false;
    if (back == 7 && fore == 0) {
        // Reverse video.
        fg = 0;
        bg = 7;
    } else if (fore == 0) {
        // Foreground black on black: invisible.
        fg = 0;
        bg = 0;
    } else {
        fg = (attr & 8) ? 15 : 7;
        bg = 0;
        underline = fore == 1 && back == 0;
    }
}

// The same as pixels of the attribute map's colours.
static void mono_colours(const Machine& m, uint8_t attr, uint32_t& fg, uint32_t& bg, bool& underline)
{
    uint8_t fore = 0, back = 0;
    mono_indices(attr, fore, back, underline);
    fg = attribute_colour(m, fore);
    bg = attribute_colour(m, back);
}

// The cursor's first and last line within a 16-line cell; false when hidden.
static bool cursor_lines(const Machine& m, int& first, int& last)
{
    uint8_t start = m.bios[bda_cursor_start];
    uint8_t end = m.bios[bda_cursor_end];
    if (!cursor_visible(start, end)) return false;
    start &= 0x1F;
    end &= 0x1F;
    if (end - start == 1 && (end == 7 || end == 8)) {
        first = cell_height - 2;
        last = cell_height - 1;
        return true;
    }
    first = start * 2;
    last = end * 2 + 1;
    if (last > cell_height - 1) last = cell_height - 1;
    return first <= last;
}

// Rows of cells [first_row, end_row).
static void render_text(const Machine& m, Frame& out, bool blink_on, bool cursor_on, int first_row,
                        int end_row)
{
    uint8_t mode = m.bios[bda_video_mode];
    int columns = text_mode_columns(mode);
    bool mono = mode == 7;
    out.width = columns * cell_width;
    out.height = text_rows * cell_height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);

    int cursor_col = m.bios[bda_cursor_pos];
    int cursor_row = m.bios[bda_cursor_pos + 1];
    int cursor_first = 0, cursor_last = -1;
    bool cursor_shown = cursor_on && cursor_lines(m, cursor_first, cursor_last);

    for (int row = first_row; row < end_row; ++row) {
        for (int col = 0; col < columns; ++col) {
            const uint8_t* cell = &m.text[(row * columns + col) * 2];
            uint8_t ch = cell[0];
            uint8_t attr = cell[1];
            uint32_t fg, bg;
            bool underline = false;
            if (mono) {
                mono_colours(m, attr, fg, bg, underline);
            } else {
                fg = attribute_colour(m, attr & 15);
                bg = attribute_colour(m, (attr >> 4) & 7);
            }
            bool glyph_shown = !(attr & 0x80) || blink_on;
            bool line_char = ch >= 0xC0 && ch <= 0xDF;
            bool cursor_here = cursor_shown && col == cursor_col && row == cursor_row;
            const unsigned char* glyph = &font_8x16[ch * cell_height];
            for (int y = 0; y < cell_height; ++y) {
                unsigned bits = glyph_shown ? glyph[y] : 0;
                if (glyph_shown && underline && y == cell_height - 1) bits = 0xFF;
                // Bit 0 of the row again as the ninth column for the line-drawing range.
                unsigned row_bits = (bits << 1) | (line_char ? (bits & 1) : 0);
                if (cursor_here && y >= cursor_first && y <= cursor_last) row_bits = 0x1FF;
                uint32_t* dst =
                    &out.pixels[static_cast<size_t>(row * cell_height + y) * out.width + col * cell_width];
                for (int x = 0; x < cell_width; ++x) dst[x] = (row_bits & (0x100u >> x)) ? fg : bg;
            }
        }
    }
}

void render_screen(const Machine& m, Frame& out, bool blink_on, bool cursor_on)
{
    if (m.bios[bda_video_mode] == 0x13)
        render_graphics(m, out, 0, 200);
    else
        render_text(m, out, blink_on, cursor_on, 0, text_rows);
}

void render_screen_lines(const Machine& m, Frame& out, bool blink_on, bool cursor_on, int first, int end)
{
    bool graphics = m.bios[bda_video_mode] == 0x13;
    int width = graphics ? 320 : text_mode_columns(m.bios[bda_video_mode]) * cell_width;
    int height = graphics ? 200 : text_rows * cell_height;
    if (out.width != width || out.height != height ||
        out.pixels.size() != static_cast<size_t>(width) * height) {
        render_screen(m, out, blink_on, cursor_on);
        return;
    }
    first = first < 0 ? 0 : first;
    end = end > height ? height : end;
    if (first >= end) return;
    if (graphics)
        render_graphics(m, out, first, end);
    else
        render_text(m, out, blink_on, cursor_on, first / cell_height, (end + cell_height - 1) / cell_height);
}

// --- Palette indices -----------------------------------------------------------

// The eight dots of a glyph row as bytes, leftmost dot first: FFh where set.
struct Dot_masks {
    uint64_t mask[256];
};

static Dot_masks make_dot_masks()
{
    Dot_masks d{};
    for (int bits = 0; bits < 256; ++bits) {
        uint8_t bytes[8];
        for (int x = 0; x < 8; ++x) bytes[x] = (bits & (0x80 >> x)) ? 0xFF : 0x00;
        std::memcpy(&d.mask[bits], bytes, 8);
    }
    return d;
}

// Made once; the bytes are the same on either byte order.
static const Dot_masks dot_masks = make_dot_masks();

static void draw_cells_indexed(const uint8_t* cells, int columns, bool mono, bool blink_on, uint8_t* out,
                               size_t stride, bool bright_backgrounds = false)
{
    const uint8_t background_bits = bright_backgrounds ? 15 : 7;
    const uint8_t blink_bit = bright_backgrounds ? 0 : 0x80;
    constexpr uint64_t ones = 0x0101010101010101ull;
    for (int col = 0; col < columns; ++col) {
        uint8_t ch = cells[col * 2];
        uint8_t attr = cells[col * 2 + 1];
        uint8_t fg, bg;
        bool underline = false;
        if (mono) {
            mono_indices(attr, fg, bg, underline);
        } else {
            fg = attr & 15;
            bg = (attr >> 4) & background_bits;
        }
        bool glyph_shown = !(attr & blink_bit) || blink_on;
        bool line_char = ch >= 0xC0 && ch <= 0xDF;
        const unsigned char* glyph = &font_8x16[ch * cell_height];
        const uint64_t fg8 = fg * ones, bg8 = bg * ones;
        uint8_t* dst = out + col * cell_width;
        for (int y = 0; y < cell_height; ++y, dst += stride) {
            unsigned bits = glyph_shown ? glyph[y] : 0;
            if (glyph_shown && underline && y == cell_height - 1) bits = 0xFF;
            uint64_t mask = dot_masks.mask[bits];
            uint64_t eight = (fg8 & mask) | (bg8 & ~mask);
            std::memcpy(dst, &eight, 8);
            dst[8] = (line_char && (bits & 1)) ? fg : bg;
        }
    }
}

void render_text_row_indices(const uint8_t* cells, int columns, bool blink_on, uint8_t* out, size_t stride,
                             bool bright_backgrounds)
{
    draw_cells_indexed(cells, columns, false, blink_on, out, stride, bright_backgrounds);
}

void render_screen_indexed(const Machine& m, Indexed_frame& out, bool blink_on, bool cursor_on)
{
    uint8_t mode = m.bios[bda_video_mode];
    if (mode == 0x13) {
        out.width = 320;
        out.height = 200;
        out.pixels.assign(m.vram, m.vram + 320 * 200);
        out.palette.resize(256);
        for (int i = 0; i < 256; ++i) out.palette[i] = dac_colour(m, i);
        return;
    }
    int columns = text_mode_columns(mode);
    bool mono = mode == 7;
    out.width = columns * cell_width;
    out.height = text_rows * cell_height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    out.palette.resize(16);
    for (int i = 0; i < 16; ++i) out.palette[i] = attribute_colour(m, i);
    const size_t stride = static_cast<size_t>(out.width);
    for (int row = 0; row < text_rows; ++row)
        draw_cells_indexed(&m.text[row * columns * 2], columns, mono, blink_on,
                           &out.pixels[row * cell_height * stride], stride);

    int cursor_col = m.bios[bda_cursor_pos];
    int cursor_row = m.bios[bda_cursor_pos + 1];
    int first = 0, last = -1;
    if (!cursor_on || !cursor_lines(m, first, last) || cursor_col >= columns || cursor_row >= text_rows)
        return;
    // The cursor's lines take the cell's foreground across all nine dots.
    uint8_t attr = m.text[(cursor_row * columns + cursor_col) * 2 + 1];
    uint8_t fg = attr & 15, bg;
    bool underline;
    if (mono) mono_indices(attr, fg, bg, underline);
    for (int y = first; y <= last; ++y)
        std::memset(&out.pixels[(cursor_row * cell_height + y) * stride + cursor_col * cell_width], fg,
                    cell_width);
}

bool screen_shows_something(const Machine& m)
{
    Frame f;
    render_screen(m, f, true, false);
    for (uint32_t p : f.pixels)
        if ((p & 0xFFFFFF) != 0) return true;
    return false;
}
