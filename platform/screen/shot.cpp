// Shots: the screen as a picture, as text and as raw bytes, for tests and
// batch use. Each file is written beside its final name and renamed into
// place, so a shot that fails halfway never leaves a torn file behind.
#include "platform/screen/shot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/png_writer.h"
#include "platform/screen/render.h"

constexpr int shot_text_bytes = 4000;
constexpr int shot_vram_bytes = 64000;

// How pictures are packed, picked by timing every choice of zlib level 1-3,
// run-length or ordinary matching and filter none, sub or up on text
// screens, art and mode 13h frames: level 1 with ordinary matching is as
// quick as any and smaller than run-length. Up to 16 colours go as 4-bit
// indices, unfiltered (a text screen's cell rows repeat across, not down);
// 17-256 colours as 8-bit indices filtered up (a picture's rows are alike).
constexpr int png_zlib_level = 1;

static Png_packing packing_for(int colours) { return Png_packing{png_zlib_level, colours > 16}; }

// The file a shot is written to before its rename: a regular file only,
// never a link (which could point anywhere), emptied only once that is sure.
static Owned_file open_part_file(const std::string& tmp)
{
    struct stat st;
    Owned_fd fd = open_regular_file(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, st);
    // Emptied only when it has bytes: on ext4 a truncation to nothing makes
    // the close wait for the new bytes to reach the disk.
    if (!fd.ok() || (st.st_size != 0 && ftruncate(fd.get(), 0) != 0)) return Owned_file();
    Owned_file f(fdopen(fd.get(), "wb"));
    if (f) fd.release();
    return f;
}

// Writes `path` through `write` into PATH.part, renamed into place only
// when every byte went out and the close reported no error.
template <class Writer>
static bool write_through_part(const std::string& path, Writer write)
{
    std::string tmp = path + ".part";
    Owned_file f = open_part_file(tmp);
    if (!f) return false;
    bool ok = write(f.get());
    ok = f.close() && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

bool write_indexed_png(const std::string& path, int width, int height, const std::vector<uint32_t>& palette,
                       const Png_rows& rows)
{
    // PNG takes at most 2^31-1 rows and columns; 256 colours at most.
    if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return false;
    const int colours = static_cast<int>(palette.size());
    return write_through_part(path, [&](FILE* f) {
        return png_write_indexed(f, width, height, palette.data(), colours, rows, packing_for(colours)) ==
               Png_written::ok;
    });
}

bool write_indexed_png(const std::string& path, const Indexed_frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
        return false;
    const size_t width = static_cast<size_t>(frame.width);
    return write_indexed_png(path, frame.width, frame.height, frame.palette,
                             [&](int y) { return &frame.pixels[y * width]; });
}

// The frame's colours as a palette and indices when it has at most 256 of
// them; false (palette left partial) when it has more.
static bool index_colours(const Frame& frame, Indexed_frame& out)
{
    // Open addressing over 512 slots: a colour's slot holds its index + 1.
    constexpr size_t slots = 512;
    uint32_t keys[slots];
    uint16_t values[slots] = {};
    out.width = frame.width;
    out.height = frame.height;
    out.palette.clear();
    out.pixels.resize(frame.pixels.size());
    uint32_t last = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t p = frame.pixels[i];
        if (!have_last || p != last) {
            size_t h = ((p & 0xFFFFFFu) * 2654435761u) >> 23;
            while (values[h] != 0 && keys[h] != p) h = (h + 1) % slots;
            if (values[h] == 0) {
                if (out.palette.size() == 256) return false;
                keys[h] = p;
                out.palette.push_back(p);
                values[h] = static_cast<uint16_t>(out.palette.size());
            }
            last = p;
            last_index = static_cast<uint8_t>(values[h] - 1);
            have_last = true;
        }
        out.pixels[i] = last_index;
    }
    return true;
}

bool write_png(const std::string& path, const Frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
        return false;
    // Every screen of the machine has at most 256 colours; a frame drawn
    // some other way may have more and goes as RGB.
    Indexed_frame indexed;
    if (index_colours(frame, indexed)) return write_indexed_png(path, indexed);
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        uint32_t p = frame.pixels[i];
        rgb[i * 3] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    return write_through_part(path, [&](FILE* f) {
        return png_write_rgb(f, frame.width, frame.height, rgb.data(), png_zlib_level) == Png_written::ok;
    });
}

static bool write_bytes(const std::string& path, const std::string& bytes)
{
    return write_through_part(
        path, [&](FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

std::string text_screen_utf8()
{
    const Machine* m = machine();
    if (!m) return {};
    uint8_t mode = m->bios[bda_video_mode];
    int columns = text_mode_columns(mode);
    std::string out;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < columns; ++col) line += cp437_utf8(m->text[(row * columns + col) * 2]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

// A shot name is a plain file name inside the shots folder.
static bool shot_name_ok(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// The picture and the .bin bytes of the last shot, kept so the next one
// reuses their memory.
static Indexed_frame shot_frame;
static std::string shot_bin;

bool take_shot(const std::string& name)
{
    const Machine* m = machine();
    if (!m) return false;
    if (!shot_name_ok(name)) {
        std::fprintf(stderr, "shot \"%s\" refused: a shot name is a plain file name (no '/' or '..')\n",
                     name.c_str());
        return false;
    }
    std::string base = std::string(m->host.shots_dir) + "/" + name;

    Indexed_frame& frame = shot_frame;
    render_screen_indexed(*m, frame, true, true);

    std::string& bin = shot_bin;
    bin.clear();
    bin.append(reinterpret_cast<const char*>(m->text), shot_text_bytes);
    bin.append(reinterpret_cast<const char*>(m->vram), shot_vram_bytes);
    bin.append(reinterpret_cast<const char*>(m->dac), sizeof m->dac);
    bin.push_back(static_cast<char>(m->bios[bda_video_mode]));

    bool ok = write_indexed_png(base + ".png", frame);
    ok = write_bytes(base + ".txt", text_screen_utf8()) && ok;
    ok = write_bytes(base + ".bin", bin) && ok;
    if (!ok)
        std::fprintf(stderr, "shot \"%s\": cannot write %s.*: %s\n", name.c_str(), base.c_str(),
                     std::strerror(errno));
    return ok;
}
