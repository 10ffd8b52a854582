// Mode 13h as a real picture in a terminal that can show one: the indexed
// picture scaled to the cells it covers, as a sixel image or through the
// kitty graphics protocol. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Machine;

// Where a picture stands on the terminal: 0-based top-left cell, the cells it
// covers, and its size in pixels (0 when the cell size is not known).
struct Picture_place {
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
    int width = 0;
    int height = 0;
};

// The largest 4:3 picture that fits a terminal of `term_cols` x `term_rows`
// cells of `cell_w` x `cell_h` pixels, centred; its height a multiple of six
// pixels (one sixel band). With an unknown cell size (0), the place is worked
// out in cells, taking a cell as twice as high as it is wide.
Picture_place picture_place(int term_cols, int term_rows, int cell_w, int cell_h);

// Nearest-neighbour scaling of an indexed picture, so every pixel keeps a
// colour of the palette and edges stay crisp.
void picture_scale(const uint8_t* pixels, int width, int height, int out_width, int out_height,
                   std::vector<uint8_t>& out);

// A sixel image (DCS ... ST) of the indexed picture with its palette
// (`palette[i]` = 0xRRGGBB). At most `registers` colour registers are used:
// with more colours in the picture than that, the most used ones are kept and
// every other colour is drawn in the nearest kept one.
void sixel_encode(const uint8_t* pixels, int width, int height, const uint32_t* palette, int registers,
                  std::string& out);

// The same picture through the kitty graphics protocol: 24-bit pixels, zlib
// compressed, in chunks of base64, shown at the cursor without moving it and
// without a reply. `cols` and `rows` > 0 ask the terminal to scale it to that
// many cells; otherwise it is shown at its own pixel size. `image_id` is
// shown in place of the earlier picture of that id.
void kitty_encode(const uint8_t* pixels, int width, int height, const uint32_t* palette, int cols, int rows,
                  int image_id, std::string& out);
// Takes every kitty picture off the screen.
std::string kitty_delete_all();

// How a terminal is sent pictures.
enum class Picture_protocol { none, sixel, kitty };

// The machine's mode 13h screen (frame buffer and DAC) as a picture at
// `place`, the cursor moved to its top-left cell first. Sixel is scaled to
// the place's pixels (cells of 8x16 taken when they are not known); kitty
// too when they are known, else the terminal scales the 320x200 picture to
// the place's cells. `registers`: the sixel
// colour registers the terminal has (0: not told, 256 taken).
void picture_of_screen(const Machine& m, Picture_protocol protocol, const Picture_place& place, int registers,
                       std::string& out);
