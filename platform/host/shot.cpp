// Shots: the screen as a picture, as text and as raw bytes, for tests and
// batch use. Each file is written beside its final name and renamed into
// place, so a shot that fails halfway never leaves a torn file behind.
#include "platform/host/shot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/render.h"
#include "platform/machine/video_modes.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"

constexpr int shot_text_bytes = 4000;
constexpr int shot_vram_bytes = 64000;

// libpng reports errors through longjmp; write_png keeps every C++ object
// outside the setjmp frame so nothing with a destructor is skipped.
static bool write_png_file(FILE* f, const Frame& frame, const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * frame.width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The file a shot is written to before its rename: a regular file only,
// never a link (which could point anywhere), emptied only once that is sure.
static FILE* open_part_file(const std::string& tmp) {
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        int err = S_ISREG(st.st_mode) ? errno : EACCES;
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

static bool commit_file(const std::string& tmp, const std::string& path, bool ok) {
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

bool write_png(const std::string& path, const Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
        return false;
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        uint32_t p = frame.pixels[i];
        rgb[i * 3] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    std::string tmp = path + ".part";
    FILE* f = open_part_file(tmp);
    if (!f) return false;
    bool ok = write_png_file(f, frame, rgb);
    ok = (std::fclose(f) == 0) && ok;
    return commit_file(tmp, path, ok);
}

static bool write_bytes(const std::string& path, const std::string& bytes) {
    std::string tmp = path + ".part";
    FILE* f = open_part_file(tmp);
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return commit_file(tmp, path, ok);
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

bool take_shot(const std::string& name) {
    const Machine* m = machine();
    if (!m) return false;
    if (!shot_name_ok(name)) {
        std::fprintf(stderr, "shot \"%s\" refused: a shot name is a plain file name (no '/' or '..')\n",
                     name.c_str());
        return false;
    }
    std::string base = std::string(m->shots_dir) + "/" + name;

    Frame frame;
    render_screen(*m, frame, true, true);

    std::string bin;
    bin.append(reinterpret_cast<const char*>(m->text), shot_text_bytes);
    bin.append(reinterpret_cast<const char*>(m->vram), shot_vram_bytes);
    bin.append(reinterpret_cast<const char*>(m->dac), sizeof m->dac);
    bin.push_back(static_cast<char>(m->bios[bda_video_mode]));

    bool ok = write_png(base + ".png", frame);
    ok = write_bytes(base + ".txt", text_screen_utf8()) && ok;
    ok = write_bytes(base + ".bin", bin) && ok;
    if (!ok) std::fprintf(stderr, "shot \"%s\": cannot write %s.*: %s\n", name.c_str(), base.c_str(),
                          std::strerror(errno));
    return ok;
}
