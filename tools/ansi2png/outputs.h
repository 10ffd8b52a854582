// What ansi2png writes besides a still PNG: the blink as an animated PNG,
// the drawing as it arrives (an animated PNG, or a video through the
// recorder), and the drawing as UTF-8 text with 24-bit colours.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ansi2png/ansi2png.h"

// Whether anything in the drawing blinks: its two phases draw differently.
bool drawing_blinks(const Drawing& d);
// The drawing as an animated PNG of its blink phases (16 frames of 70 Hz
// each, for ever) when something blinks, else the still PNG; `animated`
// says which.
bool write_blinking(const Drawing& d, const std::string& png_path, bool& animated, std::string& why);

// Runs a paced drawing, handing each screen to `emit`.
using Paced_play = std::function<bool(const Frame_out& emit, std::string& why)>;
struct Paced_result {
    int frames = 0;        // frames in the file
    int64_t duration = 0;  // 70ths of a second
};
// The drawing as it arrives, as an animated PNG played once: every screen
// drawn as `still` is (its font, letter spacing and aspect), merged where
// nothing changed; plain readers show `still`, the picture without pacing.
// A picture of more than 256 colours is written still (`result.frames` 0).
bool write_paced_png(const Drawing& still, const Paced_play& play, const std::string& png_path,
                     Paced_result& result, std::string& why);
// The same as a video (.mkv, .webm, .mp4) through the recorder program,
// frame-exact: square pixels, each screen from its frame on, sound the
// length of the picture: silence, or `music` (a module file) played by the
// pack's player from the start.
bool write_paced_video(const Drawing& still, const Paced_play& play, const std::string& video_path,
                       const std::string& music, Paced_result& result, std::string& why);

// The drawing as UTF-8 (code page 437, or the code page of the font the
// record names) in 24-bit colours: one line a row of the drawing's width,
// each ended by a reset and a line feed.
std::string drawing_text(const Drawing& d);
// Writes it to `path`, or to standard output for "-", at `baud` bits a
// second (10 a byte) when that is a terminal and baud is above 0.
bool write_text(const Drawing& d, const std::string& path, int baud, std::string& why);
