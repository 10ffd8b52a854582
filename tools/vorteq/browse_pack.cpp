// The thin listing of a pack, and a piece's cells and pixels.
#include "tools/vorteq/browse_pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/sauce.h"
#include "platform/machine/cp437.h"
#include "tools/ansi2png/ansi2png.h"
#include "tools/pkunzip/zipfile.h"

// Files larger than this are left out: no scene piece comes near it.
constexpr std::size_t piece_bytes_max = 32u << 20;
constexpr int cell_lines = 16;

static std::string lower_ascii(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

static std::string extension(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : lower_ascii(name.substr(dot + 1));
}

static bool art_extension(const std::string& ext)
{
    static const char* const known[] = {"ans", "asc", "nfo", "diz", "txt", "xb",  "bin", "adf", "idf",
                                        "pcb", "tnd", "ice", "cia", "lit", "drk", "mem", "rip", "vt"};
    return std::find_if(std::begin(known), std::end(known), [&](const char* k) { return ext == k; }) !=
           std::end(known);
}

static bool module_extension(const std::string& ext)
{
    static const char* const known[] = {"mod", "s3m", "xm", "it", "mtm", "669", "stm", "med"};
    return std::find_if(std::begin(known), std::end(known), [&](const char* k) { return ext == k; }) !=
           std::end(known);
}

// Record texts are code page 437.
static std::string utf8_of(const std::string& cp437)
{
    std::string out;
    for (unsigned char c : cp437) out += c < 0x20 ? std::string(" ") : cp437_utf8(c);
    return out;
}

static std::string date_of(const std::string& d)
{
    if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return d;
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// Names are UTF-8 where they are valid UTF-8, else code page 437.
static std::string name_text(const std::string& raw)
{
    std::size_t i = 0;
    bool valid = true;
    while (i < raw.size() && valid) {
        const unsigned char c = raw[i];
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        if (more < 0 || i + more >= raw.size() + (more ? 0 : 1)) valid = more == 0;
        for (int k = 1; valid && k <= more; ++k)
            valid = i + k < raw.size() && (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
        i += static_cast<std::size_t>(more < 0 ? 1 : more + 1);
    }
    return valid ? raw : utf8_of(raw);
}

static bool has_control(const std::string& name)
{
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void browse_add_file(Browse_pack& pack, const std::string& name, std::vector<uint8_t> bytes)
{
    const std::string ext = extension(name);
    if (module_extension(ext)) {
        pack.modules.push_back({name, std::move(bytes)});
        return;
    }
    std::vector<std::string> warnings;
    std::optional<Sauce_record> sauce = sauce_read(bytes.data(), bytes.size(), warnings);
    const Art_format format = detect_format(bytes.data(), bytes.size(), sauce ? &*sauce : nullptr, name);
    if (!sauce && !art_extension(ext) && format == Art_format::ansi) return;
    Browse_piece piece;
    piece.format = format;
    Browse_entry& e = piece.entry;
    e.name = name_text(name);
    e.info = lower_ascii(name) == "file_id.diz" || ext == "nfo";
    if (sauce) {
        e.title = utf8_of(sauce->title);
        e.author = utf8_of(sauce->author);
        e.group = utf8_of(sauce->group);
        e.date = date_of(sauce->date);
        for (const std::string& line : sauce->comments) e.comments.push_back(utf8_of(line));
        e.ice = sauce_ice(*sauce);
        e.eight_dots = sauce_spacing(*sauce) == Sauce_spacing::eight;
        e.legacy_aspect = sauce_aspect(*sauce) == Sauce_aspect::legacy;
    }
    piece.bytes = std::move(bytes);
    pack.pieces.push_back(std::move(piece));
}

void browse_sort(Browse_pack& pack)
{
    auto rank = [](const Browse_piece& p) {
        return lower_ascii(p.entry.name) == "file_id.diz" ? 0 : p.entry.info ? 1 : 2;
    };
    std::stable_sort(pack.pieces.begin(), pack.pieces.end(),
                     [&](const Browse_piece& a, const Browse_piece& b) {
                         if (rank(a) != rank(b)) return rank(a) < rank(b);
                         return lower_ascii(a.entry.name) < lower_ascii(b.entry.name);
                     });
    std::stable_sort(pack.modules.begin(), pack.modules.end(),
                     [](const Browse_module& a, const Browse_module& b) {
                         return lower_ascii(a.name) < lower_ascii(b.name);
                     });
}

// The whole file, up to `limit` bytes (false past it).
static bool read_fd(int fd, std::vector<uint8_t>& out, std::size_t limit)
{
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > limit) return false;
    }
}

static std::string base_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool open_folder(const std::string& path, Browse_pack& out, std::string& why)
{
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    const int dfd = dirfd(dir);
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (has_control(name)) {
            out.notes.push_back("a name with control characters is left out");
            continue;
        }
        // Links are never followed: a link out of the folder shows nothing.
        const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) close(fd);
            out.notes.push_back(name + ": not a regular file, left out");
            continue;
        }
        std::vector<uint8_t> bytes;
        const bool read_ok =
            static_cast<std::size_t>(st.st_size) <= piece_bytes_max && read_fd(fd, bytes, piece_bytes_max);
        close(fd);
        if (!read_ok) {
            out.notes.push_back(name + ": too large or unreadable, left out");
            continue;
        }
        browse_add_file(out, name, std::move(bytes));
    }
    closedir(dir);
    return true;
}

static bool open_zip(const std::string& path, Browse_pack& out, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> archive;
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_fd(fd, archive, 1u << 30);
    const int err = errno;
    if (fd >= 0) close(fd);
    if (!ok) {
        why = path + ": " + (fd < 0 ? std::strerror(err) : "not a readable archive");
        return false;
    }
    std::vector<Zip_member> members;
    if (read_directory(archive, members) != Zip_status::ok) {
        why = path + ": not a ZIP archive that can be read";
        return false;
    }
    std::vector<std::string> taken;
    for (const Zip_member& m : members) {
        if (!m.name_held || !is_regular_file(m)) continue;
        const std::string name = safe_file_name(m.name);
        if (name.empty() || has_control(name) ||
            std::find(taken.begin(), taken.end(), lower_ascii(name)) != taken.end()) {
            out.notes.push_back(m.name + ": left out");
            continue;
        }
        std::vector<uint8_t> bytes;
        if (m.size > piece_bytes_max || unpack_member(archive, m, bytes) != Zip_status::ok) {
            out.notes.push_back(name + ": cannot be unpacked, left out");
            continue;
        }
        taken.push_back(lower_ascii(name));
        browse_add_file(out, name, std::move(bytes));
    }
    return true;
}

bool browse_open_pack(const std::string& path, Browse_pack& out, std::string& why)
{
    out = Browse_pack{};
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string title = base_name(path);
    bool ok;
    if (S_ISDIR(st.st_mode)) {
        ok = open_folder(path, out, why);
    } else if (S_ISREG(st.st_mode) && extension(path) == "zip") {
        if (title.size() > 4) title.resize(title.size() - 4);
        ok = open_zip(path, out, why);
    } else {
        why = path + ": not a folder or a ZIP archive";
        return false;
    }
    out.title = title;
    browse_sort(out);
    return ok;
}

// --- Drawing -----------------------------------------------------------------------

std::size_t browse_data_size(const Browse_piece& piece)
{
    std::vector<std::string> warnings;
    const auto sauce = sauce_read(piece.bytes.data(), piece.bytes.size(), warnings);
    return sauce ? std::min(sauce->data_size, piece.bytes.size()) : piece.bytes.size();
}

void browse_machine_start()
{
    static bool started = false;
    if (started) return;
    ansi2png_start();
    started = true;
}

static bool play(const Browse_piece& piece, std::size_t prefix, bool tall, Picture& out, std::string& why)
{
    browse_machine_start();
    std::vector<std::string> warnings;
    const auto sauce = sauce_read(piece.bytes.data(), piece.bytes.size(), warnings);
    Sauce_picture screen;
    if (sauce && sauce->data_type == 1 && sauce_width(*sauce) == 40) screen.columns = 40;
    screen.ice_colours = true;  // keep the bright bit: the switch decides
    const std::size_t size = std::min(prefix, browse_data_size(piece));
    static const uint8_t none = 0;
    FILE* in = size ? fmemopen(const_cast<uint8_t*>(piece.bytes.data()), size, "rb")
                    : fmemopen(const_cast<uint8_t*>(&none), 1, "rb");
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    if (!size) std::fgetc(in);
    Drawing d;
    const bool played = play_file(in, tall, d, why, screen);
    std::fclose(in);
    if (!played) return false;
    out = Picture{};
    out.format = piece.format;
    out.width = d.columns;
    out.height = d.rows;
    out.cells.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int r = 0; r < d.rows; ++r)
        cells_from_attributes(&d.cells[static_cast<std::size_t>(r) * 160],
                              static_cast<std::size_t>(d.columns), true,
                              &out.cells[static_cast<std::size_t>(r) * out.width]);
    for (uint32_t c : d.palette) out.palette.push_back(c & 0xFFFFFF);
    out.ice = true;
    return true;
}

bool browse_cells(const Browse_piece& piece, std::size_t prefix, Picture& out, std::string& why)
{
    if (piece.format != Art_format::ansi && piece.format != Art_format::ascii) {
        Loaded_art art = load_art(piece.bytes.data(), piece.bytes.size(), piece.entry.name);
        if (art.picture) {
            out = std::move(*art.picture);
            return true;
        }
    }
    return play(piece, prefix, true, out, why);
}

bool browse_screen_cells(const Browse_piece& piece, std::size_t prefix, Picture& out, std::string& why)
{
    return play(piece, prefix, false, out, why);
}

static int cell_width(const Browse_look& look) { return look.nine ? 9 : 8; }
static int font_height(const Picture& p) { return p.font.bitmaps.empty() ? cell_lines : p.font.height; }

int browse_picture_width(const Picture& p, const Browse_look& look)
{
    return std::max(1, p.width) * cell_width(look);
}

static long long source_height(const Picture& p)
{
    return static_cast<long long>(std::max(1, p.height)) * font_height(p);
}

int browse_picture_height(const Picture& p, const Browse_look& look)
{
    // The legacy aspect: 400 lines of an 80-column screen stand as tall as
    // 4:3 of its width would, as a monitor of the time showed them.
    const long long h = source_height(p);
    return static_cast<int>(look.legacy ? (h * cell_width(look) * 60 + 200) / 400 : h);
}

void browse_draw_lines(const Picture& p, const Browse_look& look, int first, int count, uint32_t* out)
{
    const int width = browse_picture_width(p, look);
    const int height = browse_picture_height(p, look);
    const int fh = font_height(p);
    const Cell_font font{p.font.bitmaps.empty() ? nullptr : p.font.bitmaps.data(), fh,
                         p.font.bitmaps.empty() ? 256 : p.font.glyphs};
    const int columns = std::max(1, p.width);
    std::vector<Text_cell> row(static_cast<std::size_t>(columns));
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < count; ++y) {
        uint32_t* line = out + static_cast<std::size_t>(y) * width;
        const int at = first + y;
        if (at < 0 || at >= height || p.width <= 0 || p.height <= 0) {
            std::fill(line, line + width, 0u);
            continue;
        }
        const long long sy = static_cast<long long>(at) * source_height(p) / height;
        const int r = static_cast<int>(sy / fh);
        std::copy_n(&p.cells[static_cast<std::size_t>(r) * p.width], columns, row.begin());
        if (!look.ice && !p.true_colour)
            for (Text_cell& c : row) c.bg &= 7;
        draw_cells_line_rgb(row.data(), columns, font, cell_width(look), static_cast<int>(sy % fh),
                            p.true_colour ? nullptr : p.palette.data(), p.true_colour ? 0 : p.palette.size(),
                            rgb.data());
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uint32_t>(rgb[x * 3]) << 16 | rgb[x * 3 + 1] << 8 | rgb[x * 3 + 2];
    }
}

void browse_thumbnail(const Picture& p, const Browse_look& look, int width, int& height,
                      std::vector<uint32_t>& out)
{
    const int full_w = browse_picture_width(p, look);
    // No taller than 25 rows of 80 columns are for their width.
    const int top = std::min(browse_picture_height(p, look), full_w * 400 / 720);
    width = std::max(1, width);
    height = std::max(1, static_cast<int>(static_cast<long long>(top) * width / full_w));
    std::vector<uint32_t> src(static_cast<std::size_t>(full_w) * top);
    browse_draw_lines(p, look, 0, top, src.data());
    out.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * top / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * top / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * full_w / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * full_w / width));
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t c = src[static_cast<std::size_t>(sy) * full_w + sx];
                    r += c >> 16 & 0xFF;
                    g += c >> 8 & 0xFF;
                    b += c & 0xFF;
                    ++n;
                }
            out[static_cast<std::size_t>(y) * width + x] = static_cast<uint32_t>(r / n) << 16 |
                                                           static_cast<uint32_t>(g / n) << 8 |
                                                           static_cast<uint32_t>(b / n);
        }
    }
}
