// Drawing a piece from its bytes in memory, through ansi2png's core.
#include "tools/gallery/draw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/ansi2png/outputs.h"

void catalog_draw_start() { ansi2png_start(); }

bool catalog_draw(Piece& piece, Drawing& out, std::string& why)
{
    // fmemopen wants room even for an empty file.
    static const unsigned char none = 0;
    FILE* in = piece.bytes.empty() ? fmemopen(const_cast<unsigned char*>(&none), 1, "rb")
                                   : fmemopen(piece.bytes.data(), piece.bytes.size(), "rb");
    if (!in) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (piece.bytes.empty()) std::fgetc(in);
    const bool drawn = draw_art(in, piece.name, true, out, why);
    std::fclose(in);
    if (!drawn) return false;
    piece.width = out.picture ? out.picture->width : out.columns;
    piece.height = out.picture ? out.picture->height : out.rows;
    piece.blinks = piece.blinks || drawing_blinks(out);
    return true;
}
