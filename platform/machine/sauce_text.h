// A SAUCE record's text field as every reader of records shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Up to its first NUL, control bytes dropped (a hostile file must not reach
// a terminal or a title with an escape), trailing blanks trimmed, and the
// leading ones too unless `keep_indent` (a comment line's indent is its own).
inline std::string sauce_text(const uint8_t* bytes, std::size_t size, bool keep_indent = false)
{
    std::string out;
    for (std::size_t i = 0; i < size && bytes[i] != 0; ++i)
        if (bytes[i] >= 0x20 && bytes[i] != 0x7F) out += static_cast<char>(bytes[i]);
    const std::size_t last = out.find_last_not_of(' ');
    if (last == std::string::npos) return "";
    const std::size_t first = keep_indent ? 0 : out.find_first_not_of(' ');
    return out.substr(first, last - first + 1);
}
