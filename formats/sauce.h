// SAUCE in full: the 128-byte record that ends most art files and the
// COMNT block of comment lines before it, and where the file's own data
// ends (before the 1Ah, the comments and the record; a record after a file
// that lacks its 1Ah is still found, and still not part of the data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Letter spacing and aspect ratio as the flags give them.
enum class Sauce_spacing { none, eight, nine };
enum class Sauce_aspect { none, legacy, square };

// A record as read. Texts are code page 437 bytes, cut at a NUL, blanks
// trimmed at the end.
struct Sauce_record {
    std::string title, author, group;
    std::string date;  // CCYYMMDD as written
    uint32_t file_size = 0;
    uint8_t data_type = 0;
    uint8_t file_type = 0;
    uint16_t tinfo[4] = {};
    uint8_t comment_lines = 0;  // as the record says
    uint8_t flags = 0;
    std::string font_name;              // TInfoS
    std::vector<std::string> comments;  // the COMNT block's lines as found
    std::size_t data_size = 0;          // bytes of the file before its 1Ah / comments / record
};

// The record that ends `size` bytes, or none. A comment count that points
// at no COMNT block is told in `warnings` (the record stands).
std::optional<Sauce_record> sauce_read(const uint8_t* bytes, std::size_t size,
                                       std::vector<std::string>& warnings);

bool sauce_ice(const Sauce_record& s);
Sauce_spacing sauce_spacing(const Sauce_record& s);
Sauce_aspect sauce_aspect(const Sauce_record& s);
// The width in columns the record gives (character data TInfo1, binary text
// FileType * 2, XBin TInfo1); 0 when none.
int sauce_width(const Sauce_record& s);
// The height in lines it gives (TInfo2); 0 when none.
int sauce_height(const Sauce_record& s);
// "Character/ANSi", "BinaryText", "XBin", ...: the data and file types by name.
std::string sauce_type_name(const Sauce_record& s);
