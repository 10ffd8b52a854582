// Drawing a piece from its bytes in memory, through ansi2png's core.
#include "tools/gallery/draw.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/ansi2png/outputs.h"

// Draws a piece from its bytes in memory by wrapping them as a stream for ansi2png's core, after a
// one-time start, and copies the drawn size and blinking back into the piece.
void catalog_draw_start()
{
    static bool started = false;
    if (started) return;
    ansi2png_start();
    started = true;
}

FILE* catalog_piece_file(const Piece& piece, std::size_t size, std::string& why)
{
    size = std::min(size, piece.bytes.size());
    // fmemopen wants room even for an empty file: one byte, read past.
    static const unsigned char none = 0;
    // The stream reads the piece's own storage, so the piece's bytes must stay in place and
    // unchanged until the caller closes it.
    FILE* in = size ? fmemopen(const_cast<unsigned char*>(piece.bytes.data()), size, "rb")
                    : fmemopen(const_cast<unsigned char*>(&none), 1, "rb");
    if (!in) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return nullptr;
    }
    if (!size) std::fgetc(in);
    return in;
}

bool catalog_draw(Piece& piece, Drawing& out, std::string& why)
{
    FILE* in = catalog_piece_file(piece, piece.bytes.size(), why);
    if (!in) return false;
    const bool drawn = draw_art(in, piece.name, true, out, why);
    std::fclose(in);
    if (!drawn) return false;
    piece.width = out.picture ? out.picture->width : out.columns;
    piece.height = out.picture ? out.picture->height : out.rows;
    // Drawing can only add blinking: a flag already set by the catalogue stays, even when the
    // drawing shows none.
    piece.blinks = piece.blinks || drawing_blinks(out);
    return true;
}
