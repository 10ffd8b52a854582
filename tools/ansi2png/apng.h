// Animated PNGs of indexed pictures on one palette, made from the PNG
// writer's own compressed lines: Debian's libpng writes no animation, so the
// animation's chunks (acTL, fcTL, fdAT) are put around its IDAT data here.
// Plain PNG readers show the first picture (or the still one given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frame times are in 70ths of a second, the VGA's retraces.
constexpr int apng_ticks_per_second = 70;

struct Apng;

// Starts `path` (written as PATH.part, renamed at the end): `width` x
// `height` palette indices, `palette` ARGB (1-256 colours), played `plays`
// times (0: for ever). `still`, when not null, is the picture plain readers
// show, outside the animation. Null with `why` when the file cannot be made.
Apng* apng_open(const std::string& path, int width, int height, const std::vector<uint32_t>& palette,
                int plays, const uint8_t* still, std::string& why);
// The next picture (width x height indices), shown for `ticks`; a picture
// equal to the one before only lengthens it. Only the lines that changed
// are stored.
bool apng_add(Apng* a, const uint8_t* pixels, int64_t ticks, std::string& why);
// Frames in the file so far (pictures that differ, and the splits of a
// picture shown longer than a frame's delay can say).
int apng_frame_count(const Apng* a);
// Writes the last frame and the end, and renames the file into place;
// false (with `why`, nothing left behind) when any of it failed. Frees `a`.
bool apng_finish(Apng* a, std::string& why);
// Gives the file up. Frees `a`.
void apng_abandon(Apng* a);
