// The formats of the art sources kept in the tree, shared by the generator
// that writes them and the converter that turns them into raw blocks:
// indexed PNG pictures, text palettes and text screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Indexed_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;        // one palette index a pixel, row-major
    std::vector<uint8_t> palette_8bit;  // 768 bytes; entries the PNG lacks are black
};

// Reads an 8-bit-or-less palette PNG. False with a reason for anything else.
bool read_indexed_png(const std::string& path, Indexed_picture& pic, std::string& why);
// Writes an 8-bit palette PNG from a 6-bit (DAC) palette of 768 bytes.
bool write_indexed_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                       const std::vector<uint8_t>& palette_6bit, std::string& why);

// 8 bits to a DAC value 0-63, the inverse of dac_to_8bit (platform/machine/dac.h):
// the pair is exact for every 6-bit value.
uint8_t dac8_to_6(uint8_t v);
std::vector<uint8_t> palette_to_6bit(const std::vector<uint8_t>& palette_8bit);

bool read_text_file(const std::string& path, std::string& text, std::string& why);
// Writes beside the final name and renames into place, so a failed write
// never leaves a torn file (or loses the one that was there).
bool write_file_whole(const std::string& path, const std::string& data, std::string& why);

// Palette text: 256 lines "INDEX: R G B" (0-63), in index order; lines
// starting with '#' and blank lines are skipped.
bool parse_palette_text(const std::string& text, std::vector<uint8_t>& palette, std::string& why);
std::string format_palette_text(const std::vector<uint8_t>& palette, const std::string& comment);

// Screen text: an 80x25 character layer and a colour layer, each row between
// '|' bars; characters as UTF-8 (printable ASCII and the block shades
// ░ ▒ ▓ █ ▄ ▌ ▐ ▀), colours as letters of a legend "L HH" (hex attribute).
bool parse_screen_text(const std::string& text, std::vector<uint8_t>& cells, std::string& why);
std::string format_screen_text(const std::vector<uint8_t>& cells, const std::string& comment);
