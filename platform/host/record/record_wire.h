// What the host and the recorder program say to each other through their
// socket, and the file kinds a recording can be. Every message starts with
// its kind byte; numbers are little-endian, as the host's own.
//   'V' pts:i64 width:u32 height:u32 colours:u32 palette:u32[colours] (ARGB)
//       pixels:u8[width*height] (palette indices)    one frame, pts in 70ths of a second
//   'A' count:u32 samples:i16[count]                 sound, 44100 Hz mono, in order
//   'E'                                              the end: finish the file
// The recorder answers once when its file and encoders are open:
//   'K' length:u32 name:u8[length]                   the part file it writes
// (the host removes it should the recorder die before the end); a recorder
// that cannot start says why on standard error and ends instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr uint8_t wire_frame = 'V';
constexpr uint8_t wire_samples = 'A';
constexpr uint8_t wire_end = 'E';
constexpr uint8_t wire_ready = 'K';

// Every recording is 720x400 at 70 frames a second: text modes as they are,
// 40-column text doubled across, mode 13h doubled both ways between black
// bars; each pixel a whole number of times, so the lossless file is exact.
constexpr int record_width = 720;
constexpr int record_height = 400;
constexpr int record_fps = 70;
// The largest frame a message may carry.
constexpr uint32_t wire_max_side = 1024;
// The longest name of a part file the ready word may carry.
constexpr uint32_t wire_max_name = 4096;

struct Record_format {
    const char* extension;
    const char* video_codec;  // FFmpeg's encoder names
    const char* audio_codec;
};

// clang-format off
constexpr Record_format record_formats[] = {
    {".mkv",  "ffv1",       "flac"},
    {".webm", "libvpx-vp9", "libopus"},
    {".mp4",  "libx264",    "aac"},
};
// clang-format on

// The format a file name's extension (any case) names; null for none.
inline const Record_format* record_format_of(const char* path)
{
    size_t n = std::strlen(path);
    for (const Record_format& f : record_formats) {
        size_t e = std::strlen(f.extension);
        if (n <= e) continue;
        bool same = true;
        for (size_t i = 0; i < e; ++i) {
            char c = path[n - e + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = same && c == f.extension[i];
        }
        if (same) return &f;
    }
    return nullptr;
}

inline void wire_put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

inline std::vector<uint8_t> wire_frame_message(int64_t pts, int width, int height,
                                               const std::vector<uint32_t>& palette,
                                               const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    out.reserve(21 + palette.size() * 4 + pixels.size());
    out.push_back(wire_frame);
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    uint32_t colours = static_cast<uint32_t>(palette.size());
    wire_put(out, &pts, 8);
    wire_put(out, &w, 4);
    wire_put(out, &h, 4);
    wire_put(out, &colours, 4);
    wire_put(out, palette.data(), palette.size() * 4);
    wire_put(out, pixels.data(), pixels.size());
    return out;
}

inline std::vector<uint8_t> wire_samples_message(const int16_t* samples, int count)
{
    std::vector<uint8_t> out;
    out.reserve(5 + static_cast<size_t>(count) * 2);
    out.push_back(wire_samples);
    uint32_t n = static_cast<uint32_t>(count);
    wire_put(out, &n, 4);
    wire_put(out, samples, static_cast<size_t>(count) * 2);
    return out;
}

inline std::vector<uint8_t> wire_end_message() { return {wire_end}; }

inline std::vector<uint8_t> wire_ready_message(const std::string& part)
{
    std::vector<uint8_t> out{wire_ready};
    uint32_t n = static_cast<uint32_t>(part.size());
    wire_put(out, &n, 4);
    wire_put(out, part.data(), part.size());
    return out;
}
