// Code page 437 and Unicode.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that code page 437 byte `c` shows (0 shows as space,
// the control range as the glyphs the VGA draws for them).
char32_t cp437_to_unicode(uint8_t c);
// UTF-8 of cp437_to_unicode(c).
std::string cp437_utf8(uint8_t c);
// The code page 437 byte for a Unicode character; -1 when there is none.
int unicode_to_cp437(char32_t u);
