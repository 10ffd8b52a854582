// What the two ways of starting a program share, natively a child process
// (exec_native.cpp), in the page an instance of its own (the page's code,
// platform/host/page/page_dos.cpp), each of which CMake picks: the child's
// output drawn as the DOS console device showed it, its output file opened
// by the DOS layer's rules, and the host's standard error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/console.h"

// A line feed is a new line, tabs go to the next multiple of eight, and
// UTF-8 becomes the code page 437 character it names. A sequence may be
// split between reads, so its bytes wait in `pending` until it is whole.
struct Dos_output_decoder {
    int need = 0;  // continuation bytes still to come
    std::string pending;
};

// Draws one byte of a child's output at the cursor.
void dos_draw_output(Dos_output_decoder& d, uint8_t b);
// The output has ended: a sequence left unfinished is drawn as its bytes came.
void dos_draw_output_end(Dos_output_decoder& d);

// The file a child's output is redirected to ("NUL", else a file of the
// current directory, replaced or extended), as a descriptor; -1 with errno
// set when it may not be written.
int dos_open_output(const std::string& output_file, bool append);

// Writes a whole line on the host's standard error (the run-time error's report).
void dos_write_host_stderr(const std::string& line);

// While a child's output is drawn: its bytes are its own, so a Ctrl-Break
// among them is not this program's to act on.
struct Dos_break_check_off {
    bool saved = break_check;
    Dos_break_check_off() { break_check = false; }
    ~Dos_break_check_off() { break_check = saved; }
};
