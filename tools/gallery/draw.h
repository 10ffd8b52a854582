// A catalogue's pieces drawn as ansi2png draws them: the same core, one
// machine in this process playing ANSI, the formats' readers for the rest.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "tools/ansi2png/ansi2png.h"
#include "tools/gallery/catalog.h"

// Before the first piece; the calls after the first do nothing.
void catalog_draw_start();
// The piece's first `size` bytes (all of them, past its end) as a file open
// for reading, for the caller to close; null with `why`.
FILE* catalog_piece_file(const Piece& piece, std::size_t size, std::string& why);
// The piece's whole drawing (every row, as art sites show it), with its
// width and height in cells and whether it blinks filled in from what was
// drawn. One thread at a time; false with `why` when it cannot be drawn.
bool catalog_draw(Piece& piece, Drawing& out, std::string& why);
