// The ANSI terminal: turns the bytes of an ANSI screen, one at a time, into
// text-console operations. Its state lives for the whole program: an
// unfinished sequence at the end of one file goes on with the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the interpreter stands between two bytes. The numbers are part of
// the stored screen digests: never renumber them.
enum class Seq_state : uint8_t {
    Text = 0,           // plain text
    Escape = 1,         // after ESC
    SequenceStart = 2,  // after ESC [
    ParamStart = 3,     // after "=", "?" or ";"
    ParamNext = 4,      // after ";" following digits, or a closing quote
    Quoted = 5,         // inside a quoted string
    Digits = 6,         // inside a number
    Music = 7,          // inside an ESC [ M music string, up to byte 3
};

// --- Hooks ---------------------------------------------------------------
// Routine slots a program may replace at any time; the interpreter calls
// whatever a slot holds when it gets there. A text handed to a hook is at
// most 255 characters and lasts for the call. An empty (null) slot is skipped.
using Text_hook = void (*)(std::string_view text);
using Char_hook = void (*)(uint8_t c);

// The cursor-position report, ESC [ row ; column R (default reply_to_keyboard).
extern Text_hook reply_hook;
// The quoted strings collected by an ESC [ ... p key definition (default ignore_text).
extern Text_hook key_define_hook;
// Every byte 0-32 that is to be output (default control_char).
extern Char_hook control_hook;
// Each character written to ansi_device, after the interpreter has had it (default ignore_char).
extern Char_hook echo_hook;
// A finished ESC [ M ... 03h music string, without the 03h (default ignore_text).
extern Text_hook music_hook;

// The defaults. reply_to_keyboard types the text into the keyboard ring
// (stuff_text); control_char rings the bell (7), backspaces (8), tabs (9)
// and hands every other byte to the console's put_char; the ignore_ pair
// does nothing.
void reply_to_keyboard(std::string_view text);
void control_char(uint8_t c);
void ignore_text(std::string_view text);
void ignore_char(uint8_t c);

// --- The interpreter -----------------------------------------------------

// Once, after console_init: opens ansi_device for output, installs the five
// default hooks and sets line_wrap (the stream's ESC [ 7 h / l mode, kept
// but not honoured).
void ansi_init();
// Handles one byte of an ANSI stream: glyphs and controls onto the text
// console, sequences carried out on their final byte.
void ansi_put_char(uint8_t c);
// The same for `count` bytes one after another (the viewer's blocks).
void ansi_put_chars(const uint8_t* bytes, std::size_t count);
// Forgets the stream so far, for one that has nothing to do with it: plain
// text, no sequence in progress, nothing collected, no saved cursor,
// reverse video off and line_wrap as ansi_init sets it. text_attr and the
// hooks are left to the caller.
void ansi_reset();

// What the interpreter holds between two bytes beside the console's state,
// for the digests of the screens it leaves (tests/unit/ansi_corpus_test.cpp).
Seq_state ansi_seq_state();
bool ansi_reverse_video();

// --- Its small routines ----------------------------------------------------

// Appends one entry (scan code high, character low) to the BIOS keyboard
// ring; false, changing nothing, when the ring is full.
bool stuff_key(uint16_t code);
// stuff_key for each character (scan code 0), in order; the rest of the
// text is dropped at the first that does not fit.
void stuff_text(std::string_view text);
// Decimal text of n: "-" when negative, no leading zeros, no plus sign.
std::string number_text(int32_t n);
// Blanks the inclusive rectangle of absolute 1-based screen coordinates in
// text_attr; nothing when it is empty or not on the screen. Window and cursor stay.
void clear_region(int x1, int y1, int x2, int y2);

// --- The terminal as a text device ---------------------------------------------
// A buffered text device with routine slots, as a DOS runtime keeps for a
// text file. What is written to ansi_device goes, character by character,
// to ansi_put_char and then to echo_hook.

struct Text_device;
// A device routine: 0 on success.
using Device_routine = int (*)(Text_device& device);

enum class Device_mode : uint8_t { closed = 0, input = 1, output = 2 };

constexpr std::size_t device_buffer_size = 128;

struct Text_device {
    Device_mode mode;
    uint16_t fill;            // output: bytes buffered; input: bytes held
    uint16_t read_pos;        // input: next byte to hand out
    int handle;               // -1: no file behind the device
    char name[80];            // empty: no file name
    Device_routine open;      // installs transfer and flush for the mode
    Device_routine transfer;  // output: hand the buffer on; input: refill it
    Device_routine flush;     // at the end of every write
    Device_routine close;
    uint8_t buffer[device_buffer_size];
};

extern Text_device ansi_device;

// Opens the device in the mode through its open routine, closing it first
// if it is open. Nonzero when it has no open routine or the mode is closed.
int device_open(Text_device& device, Device_mode mode);
// Writes text to a device open for output: buffered, handed on when the
// buffer fills and at the end of the write. Nonzero when not open for output.
int device_write(Text_device& device, std::string_view text);
// Reads one byte from a device open for input; false at its end.
bool device_read(Text_device& device, uint8_t& c);
// Hands on what is buffered (output) and closes the device.
int device_close(Text_device& device);
