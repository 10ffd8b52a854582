// Shots: NAME.png (what a person sees), NAME.txt (the 80x25 text screen as
// UTF-8), NAME.bin (4000 text bytes, 64000 frame-buffer bytes, 768 DAC
// bytes, the video mode), written to PC_SHOTS or the current directory.
#pragma once

#include <string>

struct Frame;

bool write_png(const std::string& path, const Frame& frame);
// Writes the three files of a shot; false (with a line on stderr) on failure.
bool take_shot(const std::string& name);
// The text screen as UTF-8 lines (code page 437 mapped to Unicode).
std::string text_screen_utf8();
