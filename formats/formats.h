// Readers of the scene's art files beyond ANSI (XBin, BinaryText, ArtWorx
// ADF, iCE Draw IDF, PCBoard, TundraDraw) into one picture record: cells,
// the font and palette they are drawn in, and how a screen shows them.
// Every reader takes any bytes: a damaged file gives what it holds and
// says what was wrong; sizes are bounded, so nothing grows without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sauce.h"
#include "platform/screen/cells.h"

enum class Art_format { ansi, ascii, xbin, binary_text, adf, idf, pcboard, tundra };

// Bounds on what a reader builds: wider or taller art is cut with a warning.
constexpr int picture_columns_max = 4096;
constexpr int picture_rows_max = 62500;  // 1,000,000 lines of 16: as tall as PNG readers take
constexpr std::size_t picture_cells_max = std::size_t{1} << 22;

struct Picture_font {
    int height = 16;
    int glyphs = 256;              // 256 or 512
    std::vector<uint8_t> bitmaps;  // glyphs x height bytes; empty: the VGA's 8x16
    std::string name;              // "IBM VGA", or the file's own
    // The character each glyph stands for, when a SAUCE font name gave the
    // font (null: code page 437, or the file's own font).
    const char32_t* code_points = nullptr;
};

struct Picture {
    Art_format format = Art_format::ansi;
    int width = 0;                  // columns
    int height = 0;                 // rows
    std::vector<Text_cell> cells;   // width x height, row by row
    bool true_colour = false;       // cell colours are 0xRRGGBB, not indices
    std::vector<uint32_t> palette;  // 0xRRGGBB, 16 entries or more
    Picture_font font;
    bool ice = false;        // attribute bit 7 a bright background, not blink
    int letter_spacing = 0;  // 8 or 9 dots; 0 no preference
    Sauce_aspect aspect = Sauce_aspect::none;
    // Per cell, true where attribute bit 7 blinks (no iCE colours); empty
    // when nothing blinks. The cells' backgrounds hold bits 4-6 only.
    std::vector<bool> blinking;
    std::vector<std::string> warnings;  // what was wrong with the input
};

// The VGA's 16 text colours, 0xRRGGBB.
extern const uint32_t vga_palette[16];

// The format of a file: its signature first, then its SAUCE record's data
// and file type, then its name's extension; ANSI when nothing says.
Art_format detect_format(const uint8_t* data, std::size_t size, const Sauce_record* sauce,
                         std::string_view name);
const char* format_name(Art_format f);

// The readers, each on the file's own data (the SAUCE record and its 1Ah
// already cut off).
Picture read_xbin(const uint8_t* data, std::size_t size);
// `columns` from SAUCE (FileType * 2), or 0 for the usual 160.
Picture read_binary_text(const uint8_t* data, std::size_t size, int columns);
Picture read_adf(const uint8_t* data, std::size_t size);
Picture read_idf(const uint8_t* data, std::size_t size);
Picture read_pcboard(const uint8_t* data, std::size_t size);
Picture read_tundra(const uint8_t* data, std::size_t size);

// A whole file: its record read, its format found, the reader run and the
// record's flags (iCE, letter spacing, aspect, font name) applied. ANSI and
// ASCII are not read here (the pack's interpreter plays them): none.
struct Loaded_art {
    Art_format format = Art_format::ansi;
    std::optional<Sauce_record> sauce;
    std::optional<Picture> picture;
    std::vector<std::string> warnings;  // the record's and the reader's
};
Loaded_art load_art(const uint8_t* bytes, std::size_t size, std::string_view name);

// The font a SAUCE font name asks for, into `font` (a name not covered: the
// VGA's 8x16 and a warning). An Amiga font sets 8-dot spacing, an IBM one
// keeps `letter_spacing` (9 when it is 0).
void apply_sauce_font(const std::string& asked, Picture_font& font, int& letter_spacing,
                      std::vector<std::string>& warnings);

// Cells from 16-colour (character, attribute) pairs: foreground the low
// nibble, background the high (bits 4-6 only unless `ice`).
void cells_from_attributes(const uint8_t* pairs, std::size_t count, bool ice, Text_cell* out);
// 6-bit VGA DAC values (0-63) as 8-bit, as the DAC shows them.
uint32_t rgb_from_dac(const uint8_t* rgb);
