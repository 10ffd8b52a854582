// ansi2png: ANSI files as PNG pictures, drawn by the viewer's own terminal
// on a machine inside this process, in the renderer's 9x16 cells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"

// The most rows a tall picture keeps: 1,000,000 lines of pixels, as tall as
// PNG readers take by default.
constexpr int tall_rows_max = 62500;

// Once per process, before the first picture: the machine, the console and
// the terminal, set up as the viewer sets them up.
void ansi2png_start();

// A file as played, ready to be drawn and written on any thread.
struct Drawing {
    int columns = 80;                  // cells a row of the picture: 40 or 80
    int rows = 0;                      // text rows of the picture
    std::vector<uint8_t> cells;        // rows x 80 cells (character, attribute); 40 used when columns is 40
    std::vector<uint32_t> palette;     // the 16 text colours
    bool ice_colours = false;          // attribute bit 7 a bright background, not blink
    std::string note;                  // something to tell about it (a cut drawing)
    int letter_spacing = 9;            // 8 when the record asks for it (drawn through write_picture)
    bool stretch = false;              // the legacy aspect, drawn through write_picture
    Picture_font font;                 // the font the record names (empty: the VGA's)
    std::shared_ptr<Picture> picture;  // a format other than ANSI, read whole
};

struct Sauce;
// What a file's SAUCE record asks of its picture (--sauce): the screen it
// is played on (40 columns for a record of 40, else 80: the screen has no
// other width) and iCE colours. None asks for nothing.
struct Sauce_picture {
    int columns = 80;
    bool ice_colours = false;
    std::string note;  // a width wider than the screen, drawn at 80
};
Sauce_picture sauce_picture(const Sauce* record);

// Plays the open file on the process's machine as the viewer shows a file
// it is asked to view (the screen as its file list leaves it, a fresh
// terminal, every byte up to the end or the first 1Ah) and takes the
// drawing: the last screen, or with `tall` every row that scrolled off the
// top, then the screen down to its last row that shows anything. One
// thread at a time. False (with `why`) when the file cannot be read.
bool play_file(FILE* in, bool tall, Drawing& out, std::string& why, const Sauce_picture& sauce = {});
// Draws it in 9x16 cells as the screen shows them (blinking characters in
// their shown phase, or with iCE colours on their bright backgrounds; no
// cursor) and writes the PNG; any thread.
bool write_drawing(const Drawing& drawing, const std::string& png_path, std::string& why);

struct Picture_result {
    bool ok = false;
    std::string error;  // why no picture was written (ok false)
    std::string note;   // something to tell about a picture written
    int rows = 0;       // text rows in the picture
};
// play_file, then write_drawing.
Picture_result ansi_file_to_png(FILE* in, const std::string& png_path, bool tall,
                                const Sauce_picture& sauce = {});

// A picture of the scene's other formats (or an ANSI drawing honouring its
// record) in its cells, font and palette: `square` keeps square pixels where
// the record asks for the legacy aspect (the picture stretched as a 4:3
// screen showed it). Row by row; any thread.
bool write_picture(const Picture& picture, bool square, const std::string& png_path, std::string& why);

// How a paced drawing arrives: at `baud` bits a second (10 bits a byte), or
// else at the viewer's speed 1-4.
struct Arrival {
    int baud = 0;
    int speed = 0;
};
// The frame (70ths of a second from the start) by which byte i (from 0) of
// the file has arrived and is drawn.
int64_t arrival_frame(const Arrival& pace, int64_t i);
// Each screen of a paced drawing and how many frames it stands.
using Frame_out = std::function<bool(const Drawing& screen, int64_t frames, std::string& why)>;
// Plays `data` (up to its first 1Ah) as it arrives: the screen at frame 0,
// then at each frame where more bytes have come, to the frame after the
// last byte. One thread at a time, as play_file.
bool play_paced(const uint8_t* data, size_t size, const Sauce_picture& sauce, const Arrival& pace,
                const Frame_out& emit, std::string& why);

// The same for a picture of the other formats: what the bytes that have
// arrived draw, read again at each frame where more have come, drawn as
// `still` (the whole file's picture) is.
bool play_paced_picture(const Picture& still, Art_format format, const uint8_t* data, size_t size,
                        const Sauce_record* record, const Arrival& pace, const Frame_out& emit,
                        std::string& why);

// A picture ready to be drawn a line at a time from the top.
struct Picture_lines {
    int width = 0, height = 0;
    bool rgb = false;               // 3 bytes a dot (more than 256 colours), else palette indices
    std::vector<uint32_t> palette;  // ARGB, for the indices
    std::function<const uint8_t*(int y)> line;
};
// The lines of a picture (kept alive by `owned`, else `picture`, which must
// outlive the lines) or of a drawing (which must outlive them), with
// blinking characters in their shown phase (`blink_on`) or hidden.
bool picture_lines(std::shared_ptr<const Picture> owned, const Picture* picture, bool square, bool blink_on,
                   Picture_lines& out, std::string& why);
bool drawing_lines(const Drawing& drawing, bool blink_on, Picture_lines& out, std::string& why);
// Every line into `pixels` (indices); false for an RGB picture.
bool lines_image(const Picture_lines& lines, std::vector<uint8_t>& pixels);

// The command: ansi2png [--as-viewer] [--tall] [--sauce] [--square] [-j N] -o DIR FILE...,
// or ansi2png --info [--json] FILE...; the exit status.
int ansi2png_main(int argc, char** argv);

// --- For the gallery: the same drawing, measured and made small ----------------

// The file drawn as the command draws it by default, as its record asks
// (`tall`: the whole drawing). False (with `why`) when it cannot be read.
bool draw_art(FILE* in, const std::string& path, bool tall, Drawing& out, std::string& why);

struct Picture_size {
    int width = 0;   // pixels
    int height = 0;  // lines
};
// The size of the picture write_drawing writes.
Picture_size drawing_size(const Drawing& drawing);
// The top of the picture scaled to `width` pixels (each pixel the mean of
// the ones it covers), no taller than an 80x25 screen is for its width: an
// RGB PNG of `size`. Any thread.
bool write_thumbnail(const Drawing& drawing, int width, const std::string& png_path, Picture_size& size,
                     std::string& error);
