// The text console over the machine's text screen. The cursor is never kept
// here: every operation reads it from the BIOS data area and writes it back,
// so a child program's output and this console agree on where it stands.

#include "platform/console/console.h"

#include <cstring>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/video_modes.h"

uint8_t text_attr = 0x07;
uint8_t start_attr = 0x07;
uint8_t start_mode = 3;
bool break_check = true;
bool direct_video = true;
// Sees each row that output scrolls off the top of the screen; none at start-up.
Scroll_off_hook scroll_off_hook = nullptr;

// Window corners, absolute and 1-based inclusive.
static int win_left = 1, win_top = 1, win_right = 80, win_bottom = 25;
// Screen size as the console sees it (80 also while mode 13h is up).
static int columns = 80;
// Rows of every text mode the console sets.
static int rows = text_rows;

// A cursor position, 0-based and absolute.
struct Cell_pos {
    int col;
    int row;
};

static inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The BIOS cursor, pulled into the window: a child may have left it anywhere.
// It is nearly always inside: a test that branches, not a clamp, so one
// character's cursor reaches the next through an add and not a chain of
// compares.
static inline Cell_pos cursor()
{
    Cell_pos p{bios_cursor_column(), bios_cursor_row()};
    if (p.col < win_left - 1 || p.col > win_right - 1 || p.row < win_top - 1 || p.row > win_bottom - 1)
        [[unlikely]]
        p = {clamp(p.col, win_left - 1, win_right - 1), clamp(p.row, win_top - 1, win_bottom - 1)};
    return p;
}

static inline uint8_t* cell(int col, int row) { return text_memory() + (row * columns + col) * 2; }

static inline void store_char(int col, int row, uint8_t ch)
{
    if (direct_video) {
        const uint8_t glyph[2] = {ch, text_attr};
        std::memcpy(cell(col, row), glyph, 2);
    } else {
        bios_set_cursor(col, row);
        bios_write_char(ch, text_attr);
    }
}

// Scrolls the inclusive 0-based rectangle by `lines` (0: clears it), filling
// with blanks in text_attr. Straight in screen memory when direct_video is on,
// else through the video BIOS, which also clears on the 320x200 screen.
static void scroll_rect(bool down, int top, int left, int bottom, int right, int lines)
{
    if (!direct_video) {
        bios_scroll(down, top, left, bottom, right, lines, text_attr);
        return;
    }
    int height = bottom - top + 1;
    int width = right - left + 1;
    if (lines <= 0 || lines > height) lines = height;
    int kept = height - lines;
    // A window of whole rows is one run of memory: one move and one fill.
    const bool whole_rows = width == columns;
    if (kept > 0) {
        if (whole_rows) {
            const int from = down ? top : top + lines, to = down ? top + lines : top;
            std::memmove(cell(0, to), cell(0, from), static_cast<std::size_t>(kept) * columns * 2);
        } else if (down) {
            for (int r = bottom; r >= top + lines; --r)
                std::memmove(cell(left, r), cell(left, r - lines), width * 2);
        } else {
            for (int r = top; r < top + kept; ++r)
                std::memmove(cell(left, r), cell(left, r + lines), width * 2);
        }
    }
    int first_blank = down ? top : top + kept;
    const int blank_rows = whole_rows ? 1 : lines;
    const int blank_width = whole_rows ? width * lines : width;
    // Four blank cells at a time.
    const uint8_t a = text_attr;
    const uint8_t blanks[8] = {' ', a, ' ', a, ' ', a, ' ', a};
    for (int r = first_blank; r < first_blank + blank_rows; ++r) {
        uint8_t* p = cell(left, r);
        int c = 0;
        for (; c + 4 <= blank_width; c += 4) std::memcpy(p + c * 2, blanks, 8);
        for (; c < blank_width; ++c) std::memcpy(p + c * 2, blanks, 2);
    }
}

// Ctrl-Break leaves entry 0000h in the ring; at output it is looked for
// without taking other keys and without the cost of a keyboard poll.
static inline void check_break_at_output()
{
    if (break_check && ring_may_hold_entry() && ring_take_if(key_ctrl_break)) pc_exit(break_exit_code);
}

static void whole_screen_window()
{
    win_left = 1;
    win_top = 1;
    win_right = columns;
    win_bottom = rows;
}

static void take_screen(uint8_t mode)
{
    columns = text_mode_columns(mode);
    rows = text_rows;
    whole_screen_window();
    if (is_text_mode(mode)) {
        int col = clamp(bios_cursor_column(), 0, columns - 1);
        int row = clamp(bios_cursor_row(), 0, rows - 1);
        start_attr = cell(col, row)[1] & 0x7F;
    } else {
        start_attr = 0x07;
    }
    text_attr = start_attr;
    break_check = true;
}

void console_init()
{
    start_mode = video_mode();
    if (!is_text_mode(start_mode)) set_video_mode(3);
    take_screen(video_mode());
    direct_video = true;
}

void console_attach()
{
    start_mode = video_mode();
    take_screen(start_mode);
    direct_video = is_text_mode(start_mode);
}

void set_window(int x1, int y1, int x2, int y2)
{
    if (x1 < 1 || x1 > x2 || x2 > columns || y1 < 1 || y1 > y2 || y2 > rows) return;
    win_left = x1;
    win_top = y1;
    win_right = x2;
    win_bottom = y2;
    bios_set_cursor(win_left - 1, win_top - 1);
}

void goto_xy(int x, int y)
{
    if (x < 1 || y < 1 || x > win_right - win_left + 1 || y > win_bottom - win_top + 1) return;
    bios_set_cursor(win_left - 1 + x - 1, win_top - 1 + y - 1);
}

int where_x() { return cursor().col - (win_left - 1) + 1; }
int where_y() { return cursor().row - (win_top - 1) + 1; }
int window_left() { return win_left; }
int window_top() { return win_top; }
int window_right() { return win_right; }
int window_bottom() { return win_bottom; }
int screen_columns() { return columns; }
int screen_rows() { return rows; }

void console_beep()
{
    speaker_tone(800);
    delay_ms(200);
    speaker_off();
}

// Past the window's last row: the window scrolls up one row and the cursor
// stands on its last row in column `col`.
static void scroll_to_last_row(int col)
{
    if (scroll_off_hook && win_top == 1 && win_left == 1 && win_right == columns)
        scroll_off_hook(cell(0, 0), columns);
    scroll_rect(false, win_top - 1, win_left - 1, win_bottom - 1, win_right - 1, 1);
    bios_set_cursor(col, win_bottom - 1);
}

// Every character that is not a glyph stored straight into screen memory
// with no key waiting: controls, the break check, writes through the BIOS.
// Kept out of put_char, which would otherwise save registers for it all.
[[gnu::noinline]] static void put_any_char(uint8_t c)
{
    check_break_at_output();
    Cell_pos p = cursor();
    switch (c) {
    case 8:
        if (p.col > win_left - 1) --p.col;
        break;
    case 13: p.col = win_left - 1; break;
    case 10: ++p.row; break;
    default:
        store_char(p.col, p.row, c);
        if (++p.col > win_right - 1) {
            p.col = win_left - 1;
            ++p.row;
        }
        break;
    }
    if (p.row > win_bottom - 1) {
        scroll_to_last_row(p.col);
        return;
    }
    bios_set_cursor(p.col, p.row);
}

void put_char(uint8_t c)
{
    if (c == 7) {
        check_break_at_output();
        console_beep();
        return;
    }
    put_text_char(c);
}

void put_text_char(uint8_t c)
{
    // Most output is glyphs into screen memory with the ring empty: they are
    // stored here with nothing called but the scroll, so no registers are
    // saved for them. The rest goes the whole way.
    if (c <= 13 || !direct_video || (break_check && ring_may_hold_entry())) {
        put_any_char(c);
        return;
    }
    Cell_pos p = cursor();
    const uint8_t glyph[2] = {c, text_attr};
    std::memcpy(cell(p.col, p.row), glyph, 2);
    if (++p.col > win_right - 1) {
        p.col = win_left - 1;
        if (++p.row > win_bottom - 1) {
            scroll_to_last_row(p.col);
            return;
        }
    }
    bios_set_cursor(p.col, p.row);
}

void write_text(const std::string& s)
{
    for (char ch : s) put_char(static_cast<uint8_t>(ch));
}

void write_line(const std::string& s)
{
    write_text(s);
    put_char(13);
    put_char(10);
}

// Takes back the last echoed character, also across a wrap to the row above.
static void erase_last_echo()
{
    Cell_pos p = cursor();
    if (p.col > win_left - 1) {
        --p.col;
    } else if (p.row > win_top - 1) {
        --p.row;
        p.col = win_right - 1;
    } else {
        return;
    }
    store_char(p.col, p.row, ' ');
    bios_set_cursor(p.col, p.row);
}

std::string read_line()
{
    std::string line;
    for (;;) {
        uint16_t entry = bios_read_key();
        if (break_check && (entry == key_ctrl_break || entry == key_ctrl_c)) pc_exit(break_exit_code);
        uint8_t ch = entry & 0xFF;
        if (ch == 13) {
            put_char(13);
            put_char(10);
            return line;
        }
        if (ch == 8) {
            if (!line.empty()) {
                line.pop_back();
                erase_last_echo();
            }
        } else if (ch == 27) {
            while (!line.empty()) {
                line.pop_back();
                erase_last_echo();
            }
        } else if (ch >= 32 && ch != 127 && line.size() < max_line_chars) {
            // Character 0 is an extended key (its scan code is dropped with it).
            line += static_cast<char>(ch);
            put_char(ch);
        }
    }
}

void clear_screen()
{
    scroll_rect(false, win_top - 1, win_left - 1, win_bottom - 1, win_right - 1, 0);
    bios_set_cursor(win_left - 1, win_top - 1);
}

void clear_eol()
{
    Cell_pos p = cursor();
    scroll_rect(false, p.row, p.col, p.row, win_right - 1, 0);
    bios_set_cursor(p.col, p.row);
}

void insert_line()
{
    Cell_pos p = cursor();
    scroll_rect(true, p.row, win_left - 1, win_bottom - 1, win_right - 1, 1);
    bios_set_cursor(p.col, p.row);
}

void delete_line()
{
    Cell_pos p = cursor();
    scroll_rect(false, p.row, win_left - 1, win_bottom - 1, win_right - 1, 1);
    bios_set_cursor(p.col, p.row);
}

void text_mode(int mode)
{
    uint8_t m = static_cast<uint8_t>(mode & 0xFF);
    if (!is_text_mode(m)) m = 3;
    set_video_mode(m);
    columns = text_mode_columns(m);
    rows = text_rows;
    whole_screen_window();
    text_attr = start_attr;
    direct_video = true;
    clear_screen();
}

void text_color(int c)
{
    uint8_t fg = static_cast<uint8_t>(c & 0x0F);
    uint8_t blink = (c < 0 || c >= 16) ? 0x80 : 0x00;
    text_attr = static_cast<uint8_t>((text_attr & 0x70) | fg | blink);
}

void text_background(int b) { text_attr = static_cast<uint8_t>((text_attr & 0x8F) | ((b & 0x07) << 4)); }
