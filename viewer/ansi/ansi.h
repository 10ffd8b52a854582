// The ANSI terminal: turns the bytes of an ANSI screen, one at a time, into
// text-console operations. Its state lives for the whole program: an
// unfinished sequence at the end of one file goes on with the next.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Once, after console_init: sets line_wrap (the stream's ESC [ 7 h / l
// mode, kept but not honoured).
void ansi_init();
// Handles one byte of an ANSI stream: glyphs and controls onto the text
// console, sequences carried out on their final byte. A cursor-position
// report (ESC [ 6 n) is typed into the keyboard ring; key definitions
// (ESC [ ... p) and music strings (ESC [ M ... 03h) are taken and dropped.
void ansi_put_char(uint8_t c);
// The same for `count` bytes one after another (the viewer's blocks).
void ansi_put_chars(const uint8_t* bytes, std::size_t count);
// Forgets the stream so far, for one that has nothing to do with it: plain
// text, no sequence in progress, no saved cursor, reverse video off and
// line_wrap as ansi_init sets it. text_attr is left to the caller.
void ansi_reset();

// What the interpreter holds between two bytes beside the console's state,
// for the digests of the screens it leaves (tests/unit/ansi_corpus_test.cpp).
Seq_state ansi_seq_state();
bool ansi_reverse_video();
