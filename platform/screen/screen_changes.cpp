// The lines a look must draw again. Text is looked at in rows of cells: a
// row is drawn again when its cells changed, when the blink phase turned and
// it holds a blinking cell, or when the cursor left it, came to it or
// flipped on it. Mode 13h is compared line by line. A change of the mode,
// the attribute map or the DAC touches every line.
#include "platform/screen/screen_changes.h"

#include <cstring>

#include "platform/machine/machine.h"
#include "platform/machine/video_modes.h"

constexpr int cell_lines = 16;
constexpr int graphics_lines = 200;
constexpr int graphics_width = 320;

static int picture_lines(uint8_t mode) { return mode == 0x13 ? graphics_lines : text_rows * cell_lines; }

static size_t memory_size(uint8_t mode)
{
    return mode == 0x13 ? static_cast<size_t>(graphics_width) * graphics_lines
                        : static_cast<size_t>(text_mode_columns(mode)) * text_rows * 2;
}

// Adds lines [first, end) to `out`, joining them to the last span where they meet.
static void add_lines(std::vector<Line_span>& out, int first, int end)
{
    if (!out.empty() && out.back().end >= first) {
        if (end > out.back().end) out.back().end = end;
        return;
    }
    out.push_back({first, end});
}

// The row the cursor shows on, or -1 when it shows nowhere.
static int cursor_shown_row(bool on, uint8_t column, uint8_t row, uint8_t start, uint8_t end, int columns)
{
    if (!on || !cursor_visible(start, end) || column >= columns || row >= text_rows) return -1;
    return row;
}

// Takes the whole visible state as drawn.
static void remember_all(const Machine& m, Drawn_screen& drawn)
{
    uint8_t mode = m.bios[bda_video_mode];
    const uint8_t* memory = mode == 0x13 ? m.vram : m.text;
    drawn.valid = true;
    drawn.mode = mode;
    drawn.memory.assign(memory, memory + memory_size(mode));
    std::memcpy(drawn.attr_map, m.attr_map, sizeof drawn.attr_map);
    std::memcpy(drawn.dac, m.dac, sizeof drawn.dac);
}

// Compares `size` bytes of the machine with the copy and takes them when
// they differ.
static bool take_if_changed(uint8_t* copy, const uint8_t* live, size_t size)
{
    if (std::memcmp(copy, live, size) == 0) return false;
    std::memcpy(copy, live, size);
    return true;
}

void screen_changes(const Machine& m, bool blink_on, bool cursor_on, Drawn_screen& drawn,
                    std::vector<Line_span>& out, bool& state_changed)
{
    out.clear();
    state_changed = false;
    uint8_t mode = m.bios[bda_video_mode];
    bool graphics = mode == 0x13;
    size_t size = memory_size(mode);
    const uint8_t* memory = graphics ? m.vram : m.text;
    uint8_t column = m.bios[bda_cursor_pos], row = m.bios[bda_cursor_pos + 1];
    uint8_t start = m.bios[bda_cursor_start], end = m.bios[bda_cursor_end];
    bool was_cursor_on = drawn.cursor_on, was_blink_on = drawn.blink_on;
    uint8_t was_column = drawn.cursor_column, was_row = drawn.cursor_row;
    uint8_t was_start = drawn.cursor_start, was_end = drawn.cursor_end;
    drawn.blink_on = blink_on;
    drawn.cursor_on = cursor_on;
    drawn.cursor_column = column;
    drawn.cursor_row = row;
    drawn.cursor_start = start;
    drawn.cursor_end = end;

    if (!drawn.valid || drawn.mode != mode || drawn.memory.size() != size ||
        std::memcmp(drawn.dac, m.dac, sizeof drawn.dac) != 0 ||
        (!graphics && std::memcmp(drawn.attr_map, m.attr_map, sizeof drawn.attr_map) != 0)) {
        remember_all(m, drawn);
        state_changed = true;
        out.push_back({0, picture_lines(mode)});
        return;
    }
    bool memory_same = std::memcmp(drawn.memory.data(), memory, size) == 0;
    if (graphics) {
        if (memory_same) return;
        state_changed = true;
        for (int y = 0; y < graphics_lines; ++y) {
            size_t at = static_cast<size_t>(y) * graphics_width;
            if (take_if_changed(&drawn.memory[at], memory + at, graphics_width)) add_lines(out, y, y + 1);
        }
        return;
    }

    int columns = text_mode_columns(mode);
    size_t row_bytes = static_cast<size_t>(columns) * 2;
    bool cursor_changed = column != was_column || row != was_row || start != was_start || end != was_end;
    state_changed = !memory_same || cursor_changed;

    bool dirty[text_rows] = {};
    if (!memory_same)
        for (int r = 0; r < text_rows; ++r)
            dirty[r] = take_if_changed(&drawn.memory[r * row_bytes], memory + r * row_bytes, row_bytes);
    if (blink_on != was_blink_on) {
        for (int r = 0; r < text_rows; ++r)
            for (int c = 0; c < columns && !dirty[r]; ++c)
                dirty[r] = (drawn.memory[r * row_bytes + c * 2 + 1] & 0x80) != 0;
    }
    if (cursor_changed || cursor_on != was_cursor_on) {
        int before = cursor_shown_row(was_cursor_on, was_column, was_row, was_start, was_end, columns);
        int now = cursor_shown_row(cursor_on, column, row, start, end, columns);
        // The same cursor in the same place, shown in both looks, changes nothing.
        if (before != now || cursor_changed) {
            if (before >= 0) dirty[before] = true;
            if (now >= 0) dirty[now] = true;
        }
    }
    for (int r = 0; r < text_rows; ++r)
        if (dirty[r]) add_lines(out, r * cell_lines, (r + 1) * cell_lines);
}
