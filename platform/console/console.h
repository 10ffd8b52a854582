// The text console: windowed output with wrap and scroll, colours and line
// input on the machine's text screen. Cursor positions are window-relative
// and 1-based; the cursor itself lives where the BIOS keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/keys.h"

// Attribute of every write and erase; programs may set it directly.
extern uint8_t text_attr;
// Attribute under the cursor at start-up with bit 7 cleared.
extern uint8_t start_attr;
// Video mode found at start-up.
extern uint8_t start_mode;
// Ctrl-Break ends the program at the next output or key read (on at start-up).
// Ctrl-Break is the ring entry 0000h: put_char and read_line end the program
// when it waits at the head of the ring; read_line also ends it on Ctrl+C
// (2E03h). Programs that read keys themselves see both keys as keys.
extern bool break_check;
// Exit code of a program ended by Ctrl-Break (as shells report an interrupt).
constexpr int break_exit_code = 130;
// Longest line read_line takes.
constexpr std::size_t max_line_chars = 126;
// Writes go straight to screen memory; off: through the video BIOS (which
// also draws on the 320x200 screen). On at start-up and after text_mode.
// The window stays 80x25 while the BIOS draws in mode 13h, whose BIOS rows
// hold only 40 characters: text past column 40 lands where the BIOS puts it.
extern bool direct_video;

// Called with each row about to leave the top of the screen (its `columns`
// cells, character and attribute) when output scrolls a window that spans
// the screen's width from the top row; null, as at start-up, calls nothing.
using Scroll_off_hook = void (*)(const uint8_t* cells, int columns);
extern Scroll_off_hook scroll_off_hook;

// Start-up: records start_mode and start_attr, sets mode 3 unless the mode is
// 0-3 or 7, whole-screen window. Called once before the program's code.
void console_init();
// Start-up that leaves the video mode as it finds it (the command
// interpreter, which DOS ran on whatever screen its caller had up): records
// start_mode and start_attr, whole-screen window, direct_video off while a
// graphics mode is up so text goes through the BIOS.
void console_attach();

// Ignored unless 1 <= x1 <= x2 <= columns and 1 <= y1 <= y2 <= rows; cursor to 1,1.
void set_window(int x1, int y1, int x2, int y2);
// Window-relative; a position outside the window is ignored. A cursor that
// a child left outside the window reads as the nearest window cell.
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

// 7 beeps, 8 left (not past the first column), 13 first column, 10 down;
// others are stored in text_attr and the cursor moves on, wrapping at the
// right edge. Leaving the last row scrolls the window up one row at once.
void put_char(uint8_t c);
// put_char for any byte but 7, which it stores as a glyph: it never waits,
// so in the page's build (Asyncify) neither it nor the interpreter that
// calls it needs saving and restoring around its calls.
void put_text_char(uint8_t c);
void write_text(const std::string& s);
void write_line(const std::string& s = "");
// Line input: echoes printable keys, Backspace removes one, Esc all, Enter
// ends it (cursor to the next row); at most 126 characters. Other control
// keys, DEL (127) and extended keys (character 0) are ignored.
std::string read_line();

void clear_screen();
void clear_eol();
void insert_line();
void delete_line();
// 0, 1: 40x25; 2, 3: 80x25; 7: monochrome 80x25; any other value gives 3.
// Clears the screen in start_attr; whole-screen window, cursor 1,1,
// direct_video on.
void text_mode(int mode);
// Below 16: that foreground, blink off; else foreground c mod 16, blink on.
void text_color(int c);
// Background b mod 8.
void text_background(int b);

// Beep of put_char(7): 800 Hz for 200 ms.
void console_beep();
