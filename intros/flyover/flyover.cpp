// The landscape flyover. The terrain is drawn front to back: every column
// keeps the highest screen row its ground reached, so each farther map row
// only fills the strip above that top and hidden ground costs nothing but
// its projection. Only the strips the ground uncovered since the previous
// frame are repainted from the sky; the screen is never cleared.
#include "intros/flyover/flyover.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/machine/pc.h"

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int column_width = 4;
constexpr int sky_rows = sky_bytes / screen_width;
constexpr uint8_t no_top = 200;  // nothing drawn in the column yet

// Where the three file operations of the start report a failure.
constexpr uint16_t code_segment = 0x0000;
constexpr uint16_t open_offset = 0x00A3;
constexpr uint16_t read_offset = 0x00C5;
constexpr uint16_t close_offset = 0x00D8;

// Heights of the terrain; a height is also the colour it is drawn in.
static uint8_t land_map[land_map_bytes];
// The picture of screen rows 0-99: black with grey stars.
static uint8_t sky[sky_bytes];
// Highest screen row each column's ground reaches in this frame (200: none).
static uint8_t column_top[land_columns];
// column_top of the previous frame.
static uint8_t previous_top[land_columns];
// Map row under the viewer.
static uint8_t frame_row = 0;
// Eye height, taken from the ground under the viewer.
static uint8_t camera_height = 0;
// Map rows advanced per frame.
static uint8_t step = default_step;

static int digit_value(char ch, int base)
{
    int d = -1;
    if (ch >= '0' && ch <= '9')
        d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        d = ch - 'A' + 10;
    return d < base ? d : -1;
}

uint8_t parse_step(const char* text)
{
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (*p == '$') {
        base = 16;
        ++p;
    }
    if (*p == '\0') return 0;
    // Unsigned arithmetic wraps, which keeps the low 8 bits right for any length.
    uint32_t value = 0;
    for (; *p != '\0'; ++p) {
        int d = digit_value(*p, base);
        if (d < 0) return 0;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t step_from_command_line(int argc, char** argv)
{
    if (argc < 2 || argv == nullptr) return default_step;
    return parse_step(argv[1]);
}

void make_sky()
{
    for (uint8_t& b : sky) b = random_below(100) == 0 ? static_cast<uint8_t>(129 + random_below(10)) : 0;
}

void set_flyover_palette()
{
    dac_write_entry(255, 0, 20, 40);
    // Entry 128 gets 64, which the DAC keeps as 0: black.
    for (int i = 1; i <= 128; ++i) {
        uint8_t grey = static_cast<uint8_t>(i / 2);
        dac_write_entry(i, grey, grey, grey);
    }
    for (int i = 129; i <= 138; ++i) {
        uint8_t grey = static_cast<uint8_t>((i - 128) * 6);
        dac_write_entry(i, grey, grey, grey);
    }
    dac_write_entry(20, 0, 0, 63);
}

void load_land_map()
{
    FILE* file = dos_open("land3.map", "r+b");
    if (file == nullptr) {
        int number = dos_error_from_errno(errno);
        runtime_error(number != 0 ? number : 5, code_segment, open_offset);
    }
    size_t got = std::fread(land_map, 1, sizeof land_map, file);
    if (got != sizeof land_map) {
        std::fclose(file);
        runtime_error(100, code_segment, read_offset);
    }
    if (std::fclose(file) != 0) {
        int number = dos_error_from_errno(errno);
        runtime_error(number != 0 ? number : 5, code_segment, close_offset);
    }
}

void set_view(uint8_t row, uint8_t height)
{
    frame_row = row;
    camera_height = height;
}

uint8_t camera_height_at(uint8_t row)
{
    if (row >= land_rows) return 0;
    const uint8_t* ground = &land_map[row * land_columns];
    return static_cast<uint8_t>((ground[22] + ground[28]) / 2);
}

void reset_column_tops() { std::fill(std::begin(column_top), std::end(column_top), no_top); }

void render_landscape()
{
    uint8_t* screen = frame_buffer();
    for (int r = 0; r < distance_rows; ++r) {
        int map_row = frame_row + r;
        // The flight never looks past the far edge; a row beyond it is no ground.
        if (map_row >= land_rows) break;
        const uint8_t* heights = &land_map[map_row * land_columns];
        int eye = (camera_height + r) & 0xFF;
        for (int c = 0; c < land_columns; ++c) {
            int h = heights[c];
            int v = 100 - 2 * h + eye;
            int y = (20 * v + 2 * r) / (r + 1);  // C++ division truncates toward zero
            if (y < 0 || y > column_top[c]) continue;
            int old = column_top[c];
            column_top[c] = static_cast<uint8_t>(y);
            // From under the projected row to one past the old top; the screen ends at 199.
            int last = std::min(old + 1, screen_height - 1);
            uint8_t* p = screen + (y + 1) * screen_width + c * column_width;
            for (int row = y + 1; row <= last; ++row, p += screen_width) std::memset(p, h, column_width);
        }
    }
}

void restore_background(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0);
    x2 = std::min(x2, screen_width - 1);
    y1 = std::max(y1, 0);
    y2 = std::min(y2, screen_height - 1);
    if (x1 > x2) return;
    uint8_t* screen = frame_buffer();
    for (int row = y1; row <= y2; ++row) {
        uint8_t* p = screen + row * screen_width + x1;
        int count = x2 - x1 + 1;
        if (row < sky_rows)
            std::memcpy(p, &sky[row * screen_width + x1], count);
        else
            std::memset(p, 0, count);
    }
}

void fly_frame()
{
    camera_height = camera_height_at(frame_row);
    render_landscape();
    for (int c = 0; c < land_columns; ++c)
        restore_background(column_width * c, previous_top[c], column_width * c + column_width - 1,
                           column_top[c] - 1);
    std::copy(std::begin(column_top), std::end(column_top), std::begin(previous_top));
    reset_column_tops();
}

static void beep(unsigned hz)
{
    speaker_tone(hz);
    delay_ms(20);
    speaker_off();
}

int flyover_program(int argc, char** argv)
{
    randomize();
    make_sky();
    step = step_from_command_line(argc, argv);
    set_video_mode(0x13);
    set_flyover_palette();
    std::memcpy(frame_buffer(), sky, sizeof sky);
    reset_column_tops();
    // The first frame repaints nothing whatever this holds; 200 says so.
    std::fill(std::begin(previous_top), std::end(previous_top), no_top);
    load_land_map();
    beep(500);

    frame_row = 0;
    for (;;) {
        fly_frame();
        pace_frame();
        frame_row = static_cast<uint8_t>(frame_row + step);
        if (frame_row > last_flight_row || key_pressed()) break;
    }

    beep(700);
    // The key stays in the ring for whoever reads the keyboard next.
    while (!key_pressed()) {}
    set_video_mode(3);
    return 0;
}

uint8_t* flyover_land_map() { return land_map; }
uint8_t* flyover_sky() { return sky; }
uint8_t* flyover_column_top() { return column_top; }
uint8_t* flyover_previous_top() { return previous_top; }
