// SAUCE, the record that ends many ANSI art files (the last 128 bytes:
// "SAUCE00", title, author, group, date, the data's size and kind, its
// width and flags), and the credits it gives the machine while a program
// has such a file open: the host shows them in the window's and the
// terminal's titles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine/block.h"

constexpr std::size_t sauce_record_size = 128;

// The data types a record names; only text art puts credits up.
enum : uint8_t {
    sauce_none = 0,
    sauce_character = 1,
    sauce_bitmap = 2,
    sauce_vector = 3,
    sauce_audio = 4,
    sauce_binary_text = 5,
    sauce_xbin = 6,
    sauce_archive = 7,
    sauce_executable = 8,
};

// A record as read. The texts are code page 437, cut at a NUL, their
// control bytes (00h-1Fh, 7Fh: ESC and BEL among them) dropped, blanks
// trimmed at both ends.
struct Sauce {
    std::string title;   // 35 bytes in the record
    std::string author;  // 20
    std::string group;   // 20
    std::string date;    // 8, CCYYMMDD as written
    uint32_t file_size = 0;
    uint8_t data_type = 0;
    uint8_t file_type = 0;
    uint16_t tinfo[4] = {};  // for character data tinfo[0] is the width in columns, tinfo[1] the lines
    uint8_t comments = 0;    // lines of the COMNT block before the record
    uint8_t flags = 0;       // bit 0: iCE colours (no blink); bits 1-2 letter spacing; 3-4 aspect
};

// The record that ends `size` bytes; none when their last 128 do not start
// with "SAUCE00" (or there are fewer).
std::optional<Sauce> sauce_parse(const uint8_t* bytes, std::size_t size);
// The record at the end of the regular file open on `fd`, read where it
// lies (the file's offset stays where it was); none without one.
std::optional<Sauce> sauce_of_file(int fd);

// Character data a text screen plays as a stream: ASCII, ANSi, ANSiMation.
bool sauce_is_text_stream(const Sauce& s);
// Its width in columns as the record gives it; 0 when it gives none or the
// data is of another kind.
int sauce_columns(const Sauce& s);
// iCE colours: attribute bit 7 a bright background rather than blink (text
// streams and binary text).
bool sauce_ice_colours(const Sauce& s);
// Text art (no type, character data, binary text, XBin): what a viewer
// shows, and so what puts its credits up. An archive, a module or a program
// that carries a record is read, not viewed.
bool sauce_is_text_art(const Sauce& s);

// The machine's credits (Machine::credits), set from a record by the
// program that opened its file, `owner` naming that open (never 0).
void credits_set(Machine& m, const Sauce& s, uint64_t owner);
// Clears them when `owner` set them (its file closed); another open's
// credits stay.
void credits_release(Machine& m, uint64_t owner);
// Clears them whoever set them (a file without a record opened).
void credits_clear(Machine& m);
// A whole copy of the credits and the serial it was taken at; false while
// a write is under way (look again later).
bool credits_read(const Machine& m, Credits& out, uint32_t& serial);
// "Title by Author / Group" in UTF-8, leaving out what is empty ("Title /
// Group", "by Author", "Group"); empty when all three are.
std::string credits_line(const Credits& c);
// The line, when the credits changed since `serial` (which then moves on
// to them); false when they did not or are being written.
bool credits_changed(const Machine& m, uint32_t& serial, std::string& line);
