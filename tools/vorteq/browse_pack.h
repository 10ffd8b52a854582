// The pack a browser shows is the gallery's catalogue (tools/gallery), each
// piece's record made the model's entry; a piece is drawn through ansi2png's
// core (ANSI played by the pack's own interpreter) and the cell renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tools/gallery/catalog.h"
#include "tools/vorteq/browse_model.h"

// catalog_open, with `why` naming the path.
bool browse_open_pack(const std::string& path, Catalog& out, std::string& why);
// A piece's record as the model takes it: its credits as UTF-8, the date
// as CCYY-MM-DD, the switches it asks for.
Browse_entry browse_entry(const Piece& piece);
// One entry a piece, in the catalogue's order.
std::vector<Browse_entry> browse_entries(const Catalog& catalog);

// A piece as cells: ANSI and text played through the interpreter (the first
// `prefix` bytes of its data, all with npos: a piece played as drawn), the
// other formats through their readers. Backgrounds keep their bright bit, so
// the iCE switch decides at drawing. False with `why` when it cannot be.
bool browse_cells(const Piece& piece, std::size_t prefix, Picture& out, std::string& why);
// Only the last screen of that play (25 rows), for playing as drawn.
bool browse_screen_cells(const Piece& piece, std::size_t prefix, Picture& out, std::string& why);
// The bytes of the piece before its record.
std::size_t browse_data_size(const Piece& piece);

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
