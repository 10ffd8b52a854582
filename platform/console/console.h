// The text console: windowed output with wrap and scroll, colours and line
// input on the machine's text screen. Cursor positions are window-relative
// and 1-based; the cursor itself lives where the BIOS keeps it.
#pragma once

#include <cstdint>
#include <string>

// Attribute of every write and erase; programs may set it directly.
extern uint8_t text_attr;
// Attribute under the cursor at start-up with bit 7 cleared.
extern uint8_t start_attr;
// Video mode found at start-up.
extern uint8_t start_mode;
// Ctrl-Break ends the program at the next output or key read (on at start-up).
extern bool break_check;
// Writes go straight to screen memory; off: through the video BIOS (which
// also draws on the 320x200 screen). On at start-up and after text_mode.
extern bool direct_video;

// Start-up: records start_mode and start_attr, sets mode 3 unless the mode is
// 0-3 or 7, whole-screen window. Called once before the program's code.
void console_init();

void set_window(int x1, int y1, int x2, int y2);
void goto_xy(int x, int y);
int where_x();
int where_y();
// Window corners, absolute 1-based inclusive.
int window_left();
int window_top();
int window_right();
int window_bottom();
int screen_columns();
int screen_rows();

void put_char(uint8_t c);
void write_text(const std::string& s);
void write_line(const std::string& s = "");
// Line input: echoes printable keys, Backspace removes one, Esc all, Enter
// ends it (cursor to the next row); at most 126 characters.
std::string read_line();

void clear_screen();
void clear_eol();
void insert_line();
void delete_line();
void text_mode(int mode);
void text_color(int c);
void text_background(int b);

// Beep of put_char(7).
void console_beep();
