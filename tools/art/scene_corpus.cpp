// The art is made the way the editors wrote it out: the drawing is a grid of
// cells, and each row is written left to right as runs of one attribute,
// the attribute change as the shortest SGR the editor knew, blank stretches
// as cursor moves. Rows are shapes (a logo band, shaded fills, boxes, a
// signature) so runs and glyphs vary as they do in real pieces.
#include "tools/art/scene_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// splitmix64: the same stream on every host and library (no std
// distribution is fixed across implementations).
struct Random {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

constexpr int columns = 80;

struct Cell {
    uint8_t ch;
    uint8_t fg;  // 0-15
    uint8_t bg;  // 0-7
    bool blink;
};

const Cell blank_cell{' ', 7, 0, false};

// Glyph families an artist reaches for.
const uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB};
const uint8_t halves[] = {0xDC, 0xDF, 0xDD, 0xDE, 0xDB};
const uint8_t lines_single[] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4};
const uint8_t lines_double[] = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
const char* const words[] = {"the",   "vorteq",  "crew",    "presents", "art",        "by",      "zephyr",
                             "nova",  "kestrel", "call",    "our",      "boards",     "now",     "online",
                             "ansi",  "pack",    "greets",  "to",       "all",        "members", "node",
                             "baud",  "sysop",   "release", "issue",    "collection", "files",   "info",
                             "group", "new",     "drawn",   "in"};

// Writes one drawn row as an editor saved it, `pen` being the attribute the
// screen is left in. A row drawn to the last column wraps on its own; with
// `wrap_full_rows` off it gets its CR LF anyway.
void write_row(std::string& out, const Cell* row, Cell& pen, bool wrap_full_rows)
{
    int last = columns - 1;
    while (last >= 0 && row[last].ch == ' ' && row[last].bg == 0) --last;
    int col = 0;
    while (col <= last) {
        const Cell& c = row[col];
        // A blank stretch on black is a cursor move when it is long enough.
        if (c.ch == ' ' && c.bg == 0) {
            int run = 1;
            while (col + run <= last && row[col + run].ch == ' ' && row[col + run].bg == 0) ++run;
            if (run >= 3) {
                out += "\x1b[" + std::to_string(run) + "C";
                col += run;
                continue;
            }
        }
        bool blank_like = (c.ch == ' ' || c.ch == 0xDB);
        bool fg_differs = c.fg != pen.fg && !(c.ch == ' ');
        bool bg_differs = c.bg != pen.bg && !(c.ch == 0xDB);
        bool blink_differs = c.blink != pen.blink && !blank_like;
        bool bright_off = (pen.fg >= 8 && c.fg < 8 && fg_differs);
        if (bright_off || (blink_differs && !c.blink)) {
            // Bold and blink are only turned off by a reset.
            out += "\x1b[0";
            if (c.fg >= 8) out += ";1";
            if (c.blink) out += ";5";
            if (c.fg % 8 != 7) out += ";3" + std::to_string(c.fg % 8);
            if (c.bg != 0) out += ";4" + std::to_string(c.bg);
            out += "m";
            pen = c;
        } else if (fg_differs || bg_differs || blink_differs) {
            std::string params;
            auto add = [&params](const std::string& p) {
                if (!params.empty()) params += ";";
                params += p;
            };
            if (fg_differs && c.fg >= 8 && pen.fg < 8) add("1");
            if (blink_differs) add("5");
            if (fg_differs && c.fg % 8 != pen.fg % 8) add("3" + std::to_string(c.fg % 8));
            if (bg_differs) add("4" + std::to_string(c.bg));
            if (!params.empty()) out += "\x1b[" + params + "m";
            if (fg_differs) pen.fg = c.fg;
            if (bg_differs) pen.bg = c.bg;
            if (blink_differs) pen.blink = c.blink;
        }
        out += static_cast<char>(c.ch);
        ++col;
    }
    // A full row wraps by itself; editors wrote CR LF after one about half the time.
    if (last < columns - 1 || !wrap_full_rows) {
        out += "\r\n";
    }
}

// One drawn row of a piece: `kind` picks the shape.
void draw_row(Cell* row, Random& rnd, int kind, int y, int base_colour)
{
    for (int x = 0; x < columns; ++x) row[x] = blank_cell;
    switch (kind) {
    case 0: {  // logo band: thick letters of blocks and halves in a gradient
        int x = 2 + rnd.below(6);
        while (x < columns - 4) {
            int w = 3 + rnd.below(6);
            for (int i = 0; i < w && x < columns; ++i, ++x) {
                Cell& c = row[x];
                c.ch = halves[rnd.below(5)];
                c.fg = static_cast<uint8_t>((base_colour + (i > w / 2 ? 8 : 0)) % 16);
                c.bg = static_cast<uint8_t>(rnd.chance(30) ? (base_colour + 1) % 8 : 0);
            }
            x += 1 + rnd.below(3);
        }
        break;
    }
    case 1: {  // shaded fill with a soft edge
        int from = rnd.below(20), to = columns - rnd.below(20);
        for (int x = from; x < to; ++x) {
            int d = std::min(x - from, to - 1 - x);
            Cell& c = row[x];
            c.ch = shades[std::min(3, d / 2)];
            c.fg = static_cast<uint8_t>(d > 6 ? base_colour + 8 : base_colour);
            c.bg = static_cast<uint8_t>(((y / 3) % 2) ? base_colour % 8 : 0);
        }
        break;
    }
    case 2: {  // a box edge or side in line drawing
        bool dbl = rnd.chance(50);
        int left = 1 + rnd.below(10), right = columns - 2 - rnd.below(10);
        const uint8_t* g = dbl ? lines_double : lines_single;
        bool edge = rnd.chance(40);
        for (int x = left; x <= right; ++x) {
            Cell& c = row[x];
            c.fg = static_cast<uint8_t>(x % 9 == 0 ? 15 : base_colour);
            if (edge)
                c.ch = (x == left) ? g[2] : (x == right) ? g[3] : g[0];
            else if (x == left || x == right)
                c.ch = g[1];
        }
        if (!edge) {
            // Text inside the box.
            int x = left + 2 + rnd.below(4);
            while (x < right - 10) {
                const char* w = words[rnd.below(32)];
                uint8_t fg = static_cast<uint8_t>(rnd.chance(20) ? 15 : 7 + rnd.below(2) * 4);
                for (const char* p = w; *p && x < right - 1; ++p, ++x)
                    row[x] = {static_cast<uint8_t>(*p), fg, 0, false};
                x += 1 + rnd.below(2);
            }
        }
        break;
    }
    case 3: {  // scattered detail: single cells of many colours
        int n = 10 + rnd.below(40);
        for (int i = 0; i < n; ++i) {
            Cell& c = row[rnd.below(columns)];
            c.ch = static_cast<uint8_t>(rnd.chance(50) ? halves[rnd.below(5)] : shades[rnd.below(4)]);
            c.fg = static_cast<uint8_t>(rnd.below(16));
            c.bg = static_cast<uint8_t>(rnd.chance(40) ? rnd.below(8) : 0);
            c.blink = rnd.chance(2);
        }
        break;
    }
    default: {  // a signature or credit line
        int x = columns - 20 - rnd.below(30);
        const char* sig = "z!vq";
        for (const char* p = sig; *p; ++p) row[x++] = {static_cast<uint8_t>(*p), 8, 0, false};
        x += 2;
        const char* w = words[rnd.below(32)];
        for (const char* p = w; *p && x < columns; ++p) row[x++] = {static_cast<uint8_t>(*p), 3, 0, false};
        break;
    }
    }
}

void put_field(std::string& out, const std::string& text, std::size_t width)
{
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    out += f;
}

void put_le(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// 1Ah, then the 128-byte record art archives keep after it.
void add_sauce(std::string& out, Random& rnd, int rows)
{
    uint32_t size = static_cast<uint32_t>(out.size());
    out += '\x1a';
    out += "SAUCE00";
    put_field(out, std::string("vorteq ") + words[rnd.below(32)], 35);
    put_field(out, words[6 + rnd.below(3)], 20);
    put_field(out, "vorteq", 20);
    char date[32];
    std::snprintf(date, sizeof date, "199%d%02d%02d", 4 + rnd.below(4), 1 + rnd.below(12), 1 + rnd.below(28));
    out.append(date, 8);
    put_le(out, size, 4);
    out += '\x01';  // character data
    out += '\x01';  // ANSI
    put_le(out, columns, 2);
    put_le(out, static_cast<uint32_t>(rows), 2);
    put_le(out, 0, 4);
    out += '\0';    // no comment lines
    out += '\x01';  // non-blink (iCE) flag as editors set it
    out.append(22, '\0');
}

}  // namespace

std::string scene_art(uint32_t seed, std::size_t bytes)
{
    Random rnd{0xA17u ^ (static_cast<uint64_t>(seed) << 20)};
    std::string out = rnd.chance(60) ? "\x1b[0m\x1b[2J" : "\x1b[0m";
    Cell pen = blank_cell;
    Cell row[columns];
    int y = 0;
    int kind = 0, kind_left = 0, base = 1 + rnd.below(6);
    bool wrap_full = rnd.chance(50);
    std::size_t body = bytes > 200 ? bytes - 140 : 60;
    while (out.size() < body) {
        if (kind_left == 0) {
            kind = rnd.below(5);
            kind_left = kind == 4 ? 1 : 2 + rnd.below(8);
            base = 1 + rnd.below(6);
            if (rnd.chance(10)) wrap_full = !wrap_full;
        }
        --kind_left;
        if (rnd.chance(6)) {
            // An empty row between parts.
            out += "\r\n";
        } else {
            draw_row(row, rnd, kind, y, base);
            write_row(out, row, pen, wrap_full);
        }
        // Now and then an editor's cursor save/restore or an erase to line end.
        if (rnd.chance(1)) out += "\x1b[s\x1b[u";
        if (rnd.chance(1)) out += "\x1b[K";
        ++y;
    }
    out += "\x1b[0m";
    add_sauce(out, rnd, y);
    return out;
}

std::string scene_text(uint32_t seed, std::size_t bytes)
{
    Random rnd{0x7E47u ^ (static_cast<uint64_t>(seed) << 20)};
    std::string out;
    while (out.size() + 2 < bytes) {
        int r = rnd.below(100);
        if (r < 12) {
            // blank line
        } else if (r < 16) {
            // a rule
            int w = 20 + rnd.below(59);
            out.append(static_cast<std::size_t>(w), static_cast<char>(rnd.chance(50) ? 0xC4 : 0xCD));
        } else if (r < 19) {
            // a highlighted heading
            out += "\x1b[1;37m";
            out.append(static_cast<std::size_t>(rnd.below(10)), ' ');
            out += words[rnd.below(32)];
            out += " ";
            out += words[rnd.below(32)];
            out += "\x1b[0m";
        } else {
            std::string line(static_cast<std::size_t>(rnd.below(5)), ' ');
            std::size_t width = 30 + static_cast<std::size_t>(rnd.below(50));
            while (line.size() < width) {
                std::string w = words[rnd.below(32)];
                if (rnd.chance(10)) w[0] = static_cast<char>(w[0] - 32);
                if (line.size() + w.size() + 1 > 79) break;
                if (!line.empty() && line.back() != ' ') line += ' ';
                line += w;
                if (rnd.chance(8)) line += rnd.chance(50) ? "." : ",";
            }
            out += line;
        }
        out += "\r\n";
    }
    out += '\x1a';
    return out;
}

std::vector<Scene_file> scene_corpus(uint32_t seed, int count)
{
    Random rnd{0xC0B5u ^ (static_cast<uint64_t>(seed) << 24)};
    std::vector<Scene_file> files;
    for (int i = 0; i < count; ++i) {
        // Log-uniform from 512 bytes to 150 KB.
        double t = static_cast<double>(rnd.below(1 << 20)) / (1 << 20);
        std::size_t size = static_cast<std::size_t>(512.0 * std::pow(300.0, t));
        bool art = rnd.below(5) != 0;
        uint32_t file_seed = static_cast<uint32_t>(rnd.next());
        char name[32];
        std::snprintf(name, sizeof name, "SC%06d.%s", i, art ? "ANS" : "ASC");
        files.push_back({name, art ? scene_art(file_seed, size) : scene_text(file_seed, size)});
    }
    return files;
}
