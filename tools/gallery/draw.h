// A catalogue's pieces drawn as ansi2png draws them: the same core, one
// machine in this process playing ANSI, the formats' readers for the rest.
#pragma once

#include <string>

#include "tools/ansi2png/ansi2png.h"
#include "tools/gallery/catalog.h"

// Once per process, before the first piece.
void catalog_draw_start();
// The piece's whole drawing (every row, as art sites show it), with its
// width and height in cells and whether it blinks filled in from what was
// drawn. One thread at a time; false with `why` when it cannot be drawn.
bool catalog_draw(Piece& piece, Drawing& out, std::string& why);
