// Shots: the screen as a picture, as text and as raw bytes, for tests and
// batch use. Each file is written beside its final name and renamed into
// place, so a shot that fails halfway never leaves a torn file behind.
#include "platform/host/shot.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/host/render.h"
#include "platform/machine/video_modes.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/regular_file.h"

constexpr int shot_text_bytes = 4000;
constexpr int shot_vram_bytes = 64000;

// How pictures are packed, picked by timing every choice of zlib level 1-3,
// run-length or ordinary matching and filter none, sub or up on text
// screens, art and mode 13h frames: level 1 with ordinary matching is as
// quick as any and smaller than run-length. Up to 16 colours go as 4-bit
// indices, unfiltered (a text screen's cell rows repeat across, not down);
// 17-256 colours as 8-bit indices filtered up (a picture's rows are alike).
constexpr int png_zlib_level = 1;

// libpng's and zlib's working memory (about 300 KB a picture) is kept from
// one picture to the next: fresh pages for every shot cost a quarter of it.
// A block is a header holding its size, then the bytes handed out.
struct Png_block_header {
    size_t size;
    size_t pad;   // keeps the bytes 16-aligned
};
constexpr int png_kept_blocks = 16;
// Freed blocks waiting for reuse (null: an empty slot).
static Png_block_header* png_kept[png_kept_blocks] = {};
// Pictures may be written on several threads at once (batch tools).
static std::mutex png_kept_lock;

static png_voidp png_block_alloc(png_structp, png_alloc_size_t size) {
    std::lock_guard<std::mutex> hold(png_kept_lock);
    for (Png_block_header*& b : png_kept) {
        if (b && b->size >= size && b->size <= size * 2 + 256) {
            Png_block_header* found = b;
            b = nullptr;
            return found + 1;
        }
    }
    auto* b = static_cast<Png_block_header*>(std::malloc(sizeof(Png_block_header) + size));
    if (!b) return nullptr;
    b->size = size;
    return b + 1;
}

static void png_block_free(png_structp, png_voidp p) {
    if (!p) return;
    Png_block_header* b = static_cast<Png_block_header*>(p) - 1;
    std::lock_guard<std::mutex> hold(png_kept_lock);
    for (Png_block_header*& slot : png_kept) {
        if (!slot) {
            slot = b;
            return;
        }
    }
    std::free(b);
}

static png_structp create_png_writer() {
    return png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, png_block_alloc,
                                     png_block_free);
}

// A line of indices below 16 as two a byte, the left one high (libpng's own
// packing costs more): eight at a time in a 64-bit word where the byte order
// allows, one pair at a time otherwise.
static void pack_nibbles(const uint8_t* line, int width, uint8_t* packed) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 8 <= width; x += 8) {
            uint64_t v;
            std::memcpy(&v, line + x, 8);
            // Each 16-bit lane: left index to bits 4-7, right index to bits 0-3.
            v = ((v << 4) & 0x00F000F000F000F0ull) | ((v >> 8) & 0x000F000F000F000Full);
            v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
            v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
            const uint32_t four = static_cast<uint32_t>(v);
            std::memcpy(packed + x / 2, &four, 4);
        }
    }
    for (; x + 1 < width; x += 2) packed[x / 2] = static_cast<uint8_t>((line[x] << 4) | (line[x + 1] & 15));
    if (width & 1) packed[width / 2] = static_cast<uint8_t>(line[width - 1] << 4);
}

// libpng reports errors through longjmp; this function keeps every C++ object
// outside the setjmp frame so nothing with a destructor is skipped.
// `packed` is room for a line of 4-bit indices, two a byte.
static bool write_indexed_png_file(FILE* f, int width, int height, const uint32_t* palette, int colours,
                                   const Png_rows& rows, uint8_t* packed) {
    png_structp png = create_png_writer();
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_color plte[256];
    for (int i = 0; i < colours; ++i) {
        plte[i].red = static_cast<png_byte>(palette[i] >> 16);
        plte[i].green = static_cast<png_byte>(palette[i] >> 8);
        plte[i].blue = static_cast<png_byte>(palette[i]);
    }
    const bool small = colours <= 16;
    png_init_io(png, f);
    png_set_compression_level(png, png_zlib_level);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, small ? PNG_FILTER_NONE : PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, small ? 4 : 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = rows(y);
        if (small) {
            pack_nibbles(line, width, packed);
            line = packed;
        }
        png_write_row(png, const_cast<png_bytep>(line));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The file a shot is written to before its rename: a regular file only,
// never a link (which could point anywhere), emptied only once that is sure.
static Owned_file open_part_file(const std::string& tmp) {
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
static bool write_through_part(const std::string& path, Writer write) {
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
                       const Png_rows& rows) {
    // PNG takes at most 2^31-1 rows and columns; 256 colours at most.
    if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return false;
    std::vector<uint8_t> packed(static_cast<size_t>(width) / 2 + 1);
    return write_through_part(path, [&](FILE* f) {
        return write_indexed_png_file(f, width, height, palette.data(), static_cast<int>(palette.size()), rows,
                                      packed.data());
    });
}

bool write_indexed_png(const std::string& path, const Indexed_frame& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
        return false;
    const size_t width = static_cast<size_t>(frame.width);
    return write_indexed_png(path, frame.width, frame.height, frame.palette,
                             [&](int y) { return &frame.pixels[y * width]; });
}

// The frame's colours as a palette and indices when it has at most 256 of
// them; false (palette left partial) when it has more.
static bool index_colours(const Frame& frame, Indexed_frame& out) {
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

// libpng reports errors through longjmp; see write_indexed_png_file.
static bool write_rgb_png_file(FILE* f, const Frame& frame, const std::vector<uint8_t>& rgb) {
    png_structp png = create_png_writer();
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, png_zlib_level);
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * frame.width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const std::string& path, const Frame& frame) {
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
    return write_through_part(path, [&](FILE* f) { return write_rgb_png_file(f, frame, rgb); });
}

static bool write_bytes(const std::string& path, const std::string& bytes) {
    return write_through_part(path,
                              [&](FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

std::string text_screen_utf8() {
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
static bool shot_name_ok(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// The picture and the .bin bytes of the last shot, kept so the next one
// reuses their memory.
static Indexed_frame shot_frame;
static std::string shot_bin;

bool take_shot(const std::string& name) {
    const Machine* m = machine();
    if (!m) return false;
    if (!shot_name_ok(name)) {
        std::fprintf(stderr, "shot \"%s\" refused: a shot name is a plain file name (no '/' or '..')\n",
                     name.c_str());
        return false;
    }
    std::string base = std::string(m->shots_dir) + "/" + name;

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
    if (!ok) std::fprintf(stderr, "shot \"%s\": cannot write %s.*: %s\n", name.c_str(), base.c_str(),
                          std::strerror(errno));
    return ok;
}
