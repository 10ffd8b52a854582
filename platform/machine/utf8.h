// UTF-8, encoded and decoded in one place for the key script, the front
// ends, the shots and the build-time art tools.
#pragma once

#include <cstddef>
#include <string>

// Appends the UTF-8 of `u` (up to U+10FFFF).
inline void utf8_append(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

inline std::string utf8_of(char32_t u)
{
    std::string s;
    utf8_append(s, u);
    return s;
}

// Length of the sequence that lead byte `b` starts; 0 when it cannot start one.
inline int utf8_sequence_length(unsigned char b)
{
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes the character at bytes[pos] and moves pos past it; -1 (pos past
// the bad byte) when the bytes there are not UTF-8.
inline long utf8_decode(const unsigned char* bytes, std::size_t size, std::size_t& pos)
{
    const unsigned char lead = bytes[pos++];
    const int length = utf8_sequence_length(lead);
    if (length == 0) return -1;
    if (length == 1) return lead;
    long u = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (pos >= size || (bytes[pos] & 0xC0) != 0x80) return -1;
        u = u << 6 | (bytes[pos++] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < least[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return -1;
    return u;
}

inline long utf8_decode(const std::string& text, std::size_t& pos)
{
    return utf8_decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), pos);
}
