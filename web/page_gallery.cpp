// The page's browser of a pack's art: the catalogue every browser reads a
// pack through (tools/gallery/catalog.h) and its pieces drawn by ansi2png's
// core: the exports of gallery.wasm, the page's second module, fetched only
// when a pack is opened. The pack and the pictures pass through the
// instance's own file system: the page writes the ZIP (or a folder's
// files) there and reads the PNGs back.
// One thread: drawing starts none, and its breaths are the page's waits
// (the page calls these exports as asynchronous ones).
#include <emscripten.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/gallery/catalog.h"
#include "tools/gallery/draw.h"
#include "tools/pkunzip/zipfile.h"

static Catalog catalog;
static bool drawing_started = false;
static std::string answer;

static void add_json_string(std::string& out, const std::string& s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

static void add_field(std::string& out, const char* key, const std::string& value)
{
    out += '"';
    out += key;
    out += "\":";
    add_json_string(out, value);
    out += ',';
}

static void add_number(std::string& out, const char* key, long long value)
{
    out += '"';
    out += key;
    out += "\":" + std::to_string(value) + ',';
}

static void add_piece(std::string& out, const Piece& p, const std::string& note)
{
    out += '{';
    add_field(out, "name", p.name);
    add_field(out, "kind", p.kind == Piece_kind::info ? "info" : "art");
    add_field(out, "format", format_name(p.format));
    add_number(out, "size", static_cast<long long>(p.size));
    add_number(out, "width", p.width);
    add_number(out, "height", p.height);
    out += std::string("\"blinks\":") + (p.blinks ? "true" : "false") + ',';
    if (!note.empty()) add_field(out, "note", note);
    if (p.sauce) {
        add_field(out, "title", cp437_text(p.sauce->title));
        add_field(out, "author", cp437_text(p.sauce->author));
        add_field(out, "group", cp437_text(p.sauce->group));
        add_field(out, "date", sauce_date_text(p.sauce->date));
        out += "\"comments\":[";
        for (size_t i = 0; i < p.sauce->comments.size(); ++i) {
            if (i) out += ',';
            add_json_string(out, cp437_text(p.sauce->comments[i]));
        }
        out += "],";
    }
    out.back() = '}';
}

static void add_names(std::string& out, const char* key, const std::vector<std::string>& names)
{
    out += '"';
    out += key;
    out += "\":[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        add_json_string(out, names[i]);
    }
    out += "],";
}

extern "C" {

// The pack at `path` (a ZIP or a folder of the instance's file system)
// catalogued: its JSON, { title, pieces: [...], modules, others, notes,
// info_name and info_text when it has an info file },
// or { error } when it cannot be read at all.
EMSCRIPTEN_KEEPALIVE const char* page_gallery_open(const char* path)
{
    catalog = Catalog{};
    std::string why;
    answer.clear();
    if (!catalog_open(path, catalog, why)) {
        answer = "{";
        add_field(answer, "error", why);
        answer.back() = '}';
        return answer.c_str();
    }
    answer = "{";
    add_field(answer, "title", catalog.title);
    answer += "\"pieces\":[";
    for (size_t i = 0; i < catalog.pieces.size(); ++i) {
        if (i) answer += ',';
        add_piece(answer, catalog.pieces[i], "");
    }
    answer += "],";
    std::vector<std::string> modules;
    for (const Module& m : catalog.modules) modules.push_back(m.name);
    add_names(answer, "modules", modules);
    add_names(answer, "others", catalog.others);
    add_names(answer, "notes", catalog.notes);
    // The pack's own words above its cards: FILE_ID.DIZ, or the first .NFO
    // (the catalogue puts them first, the DIZ before the .NFOs).
    if (!catalog.pieces.empty() && catalog.pieces[0].kind == Piece_kind::info) {
        add_field(answer, "info_name", catalog.pieces[0].name);
        add_field(answer, "info_text", info_text(catalog.pieces[0]));
    }
    answer.back() = '}';
    return answer.c_str();
}

// Piece `index` drawn as ansi2png draws it: the whole picture into
// `picture_png` and the gallery's thumbnail (`thumb_width` wide) into
// `thumb_png`, either skipped when empty. The piece's JSON with its size
// in cells and blinking as drawn, or { error }.
EMSCRIPTEN_KEEPALIVE const char* page_gallery_draw(int index, const char* picture_png, const char* thumb_png,
                                                   int thumb_width)
{
    answer = "{";
    if (index < 0 || static_cast<size_t>(index) >= catalog.pieces.size()) {
        add_field(answer, "error", "no such piece");
        answer.back() = '}';
        return answer.c_str();
    }
    if (!drawing_started) {
        catalog_draw_start();
        drawing_started = true;
    }
    Piece& p = catalog.pieces[static_cast<size_t>(index)];
    Drawing d;
    std::string why;
    bool ok = catalog_draw(p, d, why);
    if (ok && *picture_png) ok = write_drawing(d, picture_png, why);
    Picture_size size;
    if (ok && *thumb_png) ok = write_thumbnail(d, thumb_width, thumb_png, size, why);
    if (!ok) {
        add_field(answer, "error", why);
        answer.back() = '}';
        return answer.c_str();
    }
    answer.clear();
    add_piece(answer, p, d.note);
    return answer.c_str();
}

// The pack's files written into the folder `dir` under their own names,
// for the pack's programs to find: the pieces and modules as catalogued,
// and the others (programs, pictures) from the ZIP at `zip_path` (empty:
// none), as long as all of it stays within `bytes_max`. How many.
EMSCRIPTEN_KEEPALIVE int page_gallery_files(const char* zip_path, const char* dir, double bytes_max)
{
    mkdir(dir, 0755);
    int written = 0;
    double total = 0;
    const auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        if (total + static_cast<double>(bytes.size()) > bytes_max) return;
        FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
        if (!f) return;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) == 0 && ok) {
            ++written;
            total += static_cast<double>(bytes.size());
        }
    };
    for (const Piece& p : catalog.pieces) put(p.name, p.bytes);
    for (const Module& m : catalog.modules) put(m.name, m.bytes);
    if (!*zip_path || catalog.others.empty()) return written;
    std::vector<std::uint8_t> zip;
    if (FILE* f = std::fopen(zip_path, "rb")) {
        std::uint8_t block[65536];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            zip.insert(zip.end(), block, block + n);
        std::fclose(f);
    }
    std::vector<Zip_member> members;
    if (read_directory(zip, members) != Zip_status::ok) return written;
    // An other's member: the one the catalogue names as it named it when it
    // listed the archive (a name read from the archive where it is not held).
    const Zip_source source{-1, zip.data(), zip.size()};
    for (const Zip_member& m : members) {
        if (m.name_last == '/' || !is_regular_file(m)) continue;
        std::string stored, name;
        if (!member_name(source, m, stored) || !catalog_name_of_member(stored, name) ||
            std::find(catalog.others.begin(), catalog.others.end(), name) == catalog.others.end())
            continue;
        if (total + m.size > bytes_max) continue;
        std::vector<std::uint8_t> bytes;
        if (unpack_member(zip, m, bytes) == Zip_status::ok) put(name, bytes);
    }
    return written;
}

// The bytes of every piece and module let go (a new pack comes next).
EMSCRIPTEN_KEEPALIVE void page_gallery_close() { catalog = Catalog{}; }
}
