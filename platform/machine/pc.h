// The PC services the programs call: video BIOS, VGA ports, keyboard BIOS,
// speaker and waits, all acting on the shared machine block.
#pragma once

#include <cstdint>

// --- Video ---------------------------------------------------------------
// BIOS mode set. 0x13: frame buffer cleared, standard VGA 256-colour palette,
// all four planes writable. 0-3, 7: text memory blanked (space, 07h), the
// standard 16-colour palette, cursor 0,0 with the underline shape.
void set_video_mode(uint8_t mode);
uint8_t video_mode();
int text_columns();                  // 40 or 80 (40 in mode 13h)
uint8_t* text_memory();              // B800 (or B000 in mode 7); the same bytes
uint8_t* frame_buffer();             // A000

// Frame-buffer store as the CPU does it in mode 13h: the byte lands only if
// bit (offset mod 4) of the sequencer map mask is set.
void vga_store(uint16_t offset, uint8_t value);
uint8_t vga_load(uint16_t offset);

// DAC: port 3C8h/3C9h writes keep the low 6 bits; reads give 0-63.
void dac_write(int first, int count, const uint8_t* rgb);
void dac_read(int first, int count, uint8_t* rgb);
void dac_write_entry(int index, uint8_t r, uint8_t g, uint8_t b);

// Vertical retrace (port 3DAh bit 3), 70 a second.
bool in_retrace();
void wait_retrace_end();       // until set, then until clear
void wait_retrace_start();     // while set, then until set
void wait_outside_retrace();   // while set

void set_map_mask(uint8_t mask);   // port 3C4h index 2
void set_cursor_shape(uint8_t start, uint8_t end);
// BIOS scroll (int 10h function 6 up / 7 down) of the inclusive 0-based
// rectangle; lines 0 clears it. Fills with blanks in attribute.
void bios_scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attribute);

// BIOS cursor of page 0, 0-based.
void bios_set_cursor(int column, int row);
int bios_cursor_column();
int bios_cursor_row();
// Int 10h function 9 at the BIOS cursor: in text modes one cell; in mode 13h
// an 8x8 glyph at offset row*2560 + column*8 in colour `attribute`, background 0.
void bios_write_char(uint8_t ch, uint8_t attribute);

// --- Keyboard ------------------------------------------------------------
bool key_pressed();              // a key waits; nothing removed
uint8_t read_key();              // character; 0 then scan code for keys without one
bool bios_key_waiting();         // as key_pressed
uint16_t bios_read_key();        // int 16h function 0: whole entry (scan<<8 | char)
// The ring's one owner: every reader and writer goes through these. A ring
// whose words a program left malformed is set back to the power-on ring.
// Appends an entry; false when full (tail+2 == head).
bool ring_put(uint16_t entry);
// Takes one entry if any; false when empty. No waiting, no script feeding.
bool ring_get(uint16_t& entry);
// Takes the entry at the head only when it is `entry` (Ctrl-Break's 0000h).
bool ring_take_if(uint16_t entry);
bool ring_empty();
// Wakes every program blocked on the keyboard (a key came, or the end).
void ring_notify();
struct Machine;
// Power-on state of the ring's lock (a robust process-shared mutex).
void ring_lock_init(Machine& m);

// --- Speaker and time ------------------------------------------------------
void speaker_tone(unsigned hz);  // divisor 1193181 / hz, gate on; hz <= 18 ignored
void speaker_off();
void delay_ms(unsigned ms);
void bios_wait_us(uint32_t us);

// Machine time in microseconds (real or virtual clock).
int64_t machine_time_us();
// Waits until the given machine time (sleeps on the real clock, jumps on the virtual one).
void wait_until_us(int64_t when_us);
// Host pacing for loops a DOS PC ran as fast as it could: one frame per retrace.
void pace_frame();
// Time of day in hundredths of a second since midnight of machine time (for seeding).
uint32_t time_of_day_centis();

// --- Ending ----------------------------------------------------------------
// Ends the calling program with the exit code (unwinds to the program entry).
[[noreturn]] void pc_exit(int code);
// Ends every program on the machine (the host's timeout, a closed window).
[[noreturn]] void pc_end_all(int code, const char* message);
// True when the host asked every program to end; pc_check_quit throws then.
bool pc_quit_requested();
void pc_check_quit();
// True in a program started from the host once the host process has gone
// (killed outright): nobody sees the machine any more, so its waits end it.
bool pc_host_gone();
// Exit code of a program whose host has gone (as for a hang-up).
constexpr int host_gone_exit_code = 129;
