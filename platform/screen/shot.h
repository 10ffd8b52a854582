// Shots: NAME.png (what a person sees), NAME.txt (the 80x25 text screen as
// UTF-8), NAME.bin (4000 text bytes, 64000 frame-buffer bytes, 768 DAC
// bytes, the video mode), written to PC_SHOTS or the current directory.
// Every file is written beside its name (NAME.part, never through a link)
// and renamed into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/png_writer.h"  // Png_rows

struct Frame;
struct Indexed_frame;

// A PNG of the frame: indexed when it has at most 256 colours, else RGB.
bool write_png(const std::string& path, const Frame& frame);
bool write_indexed_png(const std::string& path, const Indexed_frame& frame);
// An indexed PNG of `palette` (ARGB, 1-256 colours) drawn line by line, so a
// tall picture need never be held whole.
bool write_indexed_png(const std::string& path, int width, int height, const std::vector<uint32_t>& palette,
                       const Png_rows& rows);
// Writes the three files of a shot; false (with a line on stderr) on failure.
bool take_shot(const std::string& name);
// The text screen as UTF-8 lines (code page 437 mapped to Unicode).
std::string text_screen_utf8();
