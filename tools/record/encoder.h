// The recorder's encoder: frames of palette indices and 44100 Hz mono
// samples into a video file through FFmpeg's libraries, with the codecs the
// file's extension names (record_wire.h). The file is written under a part
// file of a fresh name beside it, NAME.XXXXXXXX.part (made anew, never an
// existing file nor through a link), which takes the file's name only when
// it has been finished whole, and only over nothing or a regular file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Encoder;

// Opens the file and its encoders; null with the reason in `why` when it
// cannot (no such encoder in this FFmpeg, a file that cannot be written, a
// link or folder at its name).
// live: at the end the shorter of the picture and the sound is made as long
// as the other (in real time the sound may start late or not at all, and a
// busy host may take the last frames late): the sound with silence, the
// picture by its last frame standing.
Encoder* encoder_open(const std::string& path, bool live, std::string& why);
// One frame shown from pts (70ths of a second) on; pts must grow, a frame
// that does not is left out. False (with `why`) when the encoder failed.
bool encoder_put_frame(Encoder* e, int64_t pts, int width, int height, const uint32_t* palette, int colours,
                       const uint8_t* pixels, std::string& why);
bool encoder_put_samples(Encoder* e, const int16_t* samples, int count, std::string& why);
// Flushes the encoders, writes the file's index and renames it into place;
// false (with `why`, the part file removed) when any of it failed, or when a
// link or a folder has come to stand at the file's name. Frees `e`.
bool encoder_finish(Encoder* e, std::string& why);
// Gives the file up (removes the part file). Frees `e`.
void encoder_abandon(Encoder* e);
// The part file being written, until the encoder is finished.
const std::string& encoder_part(const Encoder* e);

// The frame in the file's picture: 720x400 ARGB, the frame scaled by whole
// numbers across and down and centred on black (for tests and the bench).
void encoder_compose(int width, int height, const uint32_t* palette, int colours, const uint8_t* pixels,
                     std::vector<uint32_t>& out);
