// The pieces a browser shows and how one is drawn. The listing here is a
// thin one (a folder's regular files or a ZIP's members, read in memory,
// info files first, modules apart) behind browse_open_pack alone, so a
// fuller catalogue can stand in for it; the drawing goes through ansi2png's
// core (ANSI played by the pack's own interpreter) and the cell renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tools/vorteq/browse_model.h"

struct Browse_piece {
    Browse_entry entry;
    Art_format format = Art_format::ansi;
    std::vector<uint8_t> bytes;
};

struct Browse_module {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Browse_pack {
    std::string title;  // the folder's or archive's name
    std::vector<Browse_piece> pieces;
    std::vector<Browse_module> modules;
    std::vector<std::string> notes;  // what was left out and why
};

// A folder's regular files (links and sub-folders left out) or a ZIP's
// members by their own names; false with `why` when it cannot be read.
bool browse_open_pack(const std::string& path, Browse_pack& out, std::string& why);
// A file in memory added as the listing would take it (a piece, a module
// or nothing); then browse_sort puts them in order.
void browse_add_file(Browse_pack& pack, const std::string& name, std::vector<uint8_t> bytes);
void browse_sort(Browse_pack& pack);

// The machine in this process that plays ANSI (ansi2png's), made once.
void browse_machine_start();
// A piece as cells: ANSI and text played through the interpreter (the first
// `prefix` bytes of its data, all with npos: a piece played as drawn), the
// other formats through their readers. Backgrounds keep their bright bit, so
// the iCE switch decides at drawing. False with `why` when it cannot be.
bool browse_cells(const Browse_piece& piece, std::size_t prefix, Picture& out, std::string& why);
// Only the last screen of that play (25 rows), for playing as drawn.
bool browse_screen_cells(const Browse_piece& piece, std::size_t prefix, Picture& out, std::string& why);
// The bytes of the piece before its record.
std::size_t browse_data_size(const Browse_piece& piece);

struct Browse_look {
    bool ice = false;
    bool nine = true;
    bool legacy = false;
};
// The picture's size in pixels as drawn with `look`.
int browse_picture_width(const Picture& p, const Browse_look& look);
int browse_picture_height(const Picture& p, const Browse_look& look);
// Lines [first, first + count) of it as 0xRRGGBB pixels, `width` a line
// (browse_picture_width); lines past its end black.
void browse_draw_lines(const Picture& p, const Browse_look& look, int first, int count, uint32_t* out);
// The top of the picture (no taller than an 80x25 screen is for its width)
// scaled to `width` pixels, each the mean of those it covers.
void browse_thumbnail(const Picture& p, const Browse_look& look, int width, int& height,
                      std::vector<uint32_t>& out);
