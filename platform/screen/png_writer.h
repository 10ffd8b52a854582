// PNG pictures written with libpng, for the shots, the screenshots, ansi2png
// and the build-time art tools: one set-up of libpng, its working memory kept
// from one picture to the next.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// Line y of an indexed picture: `width` palette indices, asked for once per
// line from the top; the bytes must stay until the next call.
using Png_rows = std::function<const uint8_t*(int y)>;

// How a picture's lines are packed: a zlib level (1-9, or -1 for zlib's
// default) and whether each line goes as its difference from the one above.
struct Png_packing {
    int zlib_level = -1;
    bool filter_up = false;
};

enum class Png_written { ok, no_memory, failed };

// An indexed picture of `colours` (1-256) palette entries, each 0xRRGGBB in
// the low 24 bits, into `f`: 16 colours or fewer as 4-bit indices, more as
// 8-bit. The caller checks the sizes.
Png_written png_write_indexed(FILE* f, int width, int height, const uint32_t* palette, int colours,
                              const Png_rows& rows, Png_packing packing);
// An RGB picture (3 bytes a pixel, rows one after another) into `f`; the
// filters are libpng's own choice.
Png_written png_write_rgb(FILE* f, int width, int height, const uint8_t* rgb, int zlib_level);
