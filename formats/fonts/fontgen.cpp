// Build-time tool: the glyph tables of the fonts SAUCE names, taken from the
// installed Debian fonts and written out as a C++ source.
//   fontgen OUT.cpp CONSOLEFONTS_DIR AMIGA_TTF VGA_8X8_TABLE
// IBM code pages: each byte's Unicode code point (iconv), then the glyph the
// console fonts' Unicode tables give it. Amiga: the TrueType font sampled on
// its own pixel grid with FreeType, checked to come out crisp.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Psf {
    int height = 0;
    std::vector<std::vector<std::uint8_t>> glyphs;  // one byte a row
    std::map<char32_t, int> glyph_of;               // code point -> glyph
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "fontgen: %s\n", why.c_str());
    std::exit(1);
}

std::vector<std::uint8_t> read_gz(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) fail("cannot open " + path);
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    gzclose(f);
    if (n < 0) fail("cannot read " + path);
    return data;
}

// First mapping wins: a glyph listed for a code point is never replaced.
void map_point(Psf& font, char32_t point, int glyph) { font.glyph_of.emplace(point, glyph); }

// PSF1 and PSF2, 8 pixels wide, with their Unicode tables (sequences skipped:
// a cell shows one code point).
Psf read_psf(const std::string& path)
{
    const std::vector<std::uint8_t> d = read_gz(path);
    auto u32 = [&](std::size_t at) {
        if (at + 4 > d.size()) fail(path + ": truncated header");
        return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
               std::uint32_t(d[at + 3]) << 24;
    };
    Psf font;
    std::size_t count, at, table;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const int mode = d[2];
        font.height = d[3];
        count = (mode & 1) ? 512 : 256;
        at = 4;
        table = at + count * font.height;
        if (!(mode & 6)) fail(path + ": no Unicode table");
        if (table > d.size()) fail(path + ": truncated glyphs");
        for (std::size_t g = 0, i = table; g < count; ++g) {
            bool in_sequence = false;
            for (;;) {
                if (i + 2 > d.size()) fail(path + ": truncated Unicode table");
                const unsigned v = d[i] | d[i + 1] << 8;
                i += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE)
                    in_sequence = true;
                else if (!in_sequence)
                    map_point(font, v, int(g));
            }
        }
    } else if (d.size() >= 32 && u32(0) == 0x864AB572) {
        const std::uint32_t header = u32(8), flags = u32(12), bytes = u32(20);
        count = u32(16);
        font.height = int(u32(24));
        if (u32(28) != 8 || bytes != std::uint32_t(font.height)) fail(path + ": not 8 pixels wide");
        if (!(flags & 1)) fail(path + ": no Unicode table");
        at = header;
        if (count > 65536 || bytes > 64) fail(path + ": not a console font");
        table = at + count * bytes;
        if (table > d.size()) fail(path + ": truncated glyphs");
        std::size_t i = table;
        for (std::size_t g = 0; g < count; ++g) {
            bool in_sequence = false;
            while (i < d.size() && d[i] != 0xFF) {
                if (d[i] == 0xFE) {
                    in_sequence = true;
                    ++i;
                    continue;
                }
                // One UTF-8 character.
                const std::uint8_t b = d[i];
                const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                char32_t v = len == 1 ? b : b & (0x7F >> len);
                for (int k = 1; k < len && i + k < d.size(); ++k) v = v << 6 | (d[i + k] & 0x3F);
                i += len;
                if (!in_sequence) map_point(font, v, int(g));
            }
            ++i;
        }
    } else {
        fail(path + ": not a PSF font");
    }
    for (std::size_t g = 0; g < count; ++g) {
        const std::uint8_t* p = d.data() + at + g * font.height;
        font.glyphs.emplace_back(p, p + font.height);
    }
    return font;
}

// The console fonts of one height, searched in this order for a code point:
// at 16 rows console-data's code page 437 VGA font (the one the pack's VGA
// draws with; at 8 rows the pack's own comes first, see main), then
// console-setup's broad Unicode set, then its sets of each script. All are the VGA's design, so a code page drawn from several stays
// of a piece.
const char* const font_sets[] = {"Uni2",   "Lat15",     "Lat2",  "Lat7",   "Lat38",  "FullCyrSlav",
                                 "CyrKoi", "FullGreek", "Greek", "Hebrew", "Arabic", "Uni1"};

struct Pool {
    int height = 0;
    std::vector<Psf> fonts;
};

Pool load_pool(const std::string& dir, int height)
{
    Pool pool;
    pool.height = height;
    std::vector<std::string> files;
    if (height == 16) files.push_back("default8x16.psf.gz");
    for (const char* set : font_sets)
        files.push_back(std::string(set) + "-VGA" + std::to_string(height) + ".psf.gz");
    for (const std::string& file : files) {
        const std::string path = dir + "/" + file;
        Psf font = read_psf(path);
        if (font.height != height) fail(path + ": unexpected height");
        pool.fonts.push_back(std::move(font));
    }
    return pool;
}

// Code points some fonts list under another that looks the same.
const char32_t alike[][2] = {{0x25BA, 0x25B6}, {0x25C4, 0x25C0}};

const std::vector<std::uint8_t>* find_glyph(const Pool& pool, char32_t point)
{
    for (const Psf& font : pool.fonts) {
        auto it = font.glyph_of.find(point);
        if (it != font.glyph_of.end()) return &font.glyphs[it->second];
    }
    for (const auto& [a, b] : alike)
        if (a == point) return find_glyph(pool, b);
    return nullptr;
}

// Bytes 01h-1Fh and 7Fh: the pictures every IBM code page's ROM font shows
// there (iconv gives the control characters instead).
const char32_t low_pictures[32] = {0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                   0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                   0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                   0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
const char32_t house = 0x2302;

// A byte of the code page as a code point; 0 when the code page leaves it
// undefined.
char32_t code_point(iconv_t cd, unsigned char byte)
{
    char in[1] = {char(byte)};
    char32_t out[2] = {0, 0};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 1, outleft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == std::size_t(-1) || inleft) return 0;
    return out[0];
}

bool blank_point(char32_t p) { return p == 0 || p == 0x20 || p == 0xA0 || (p >= 0x7F && p < 0xA0); }

// The pack's own 8x8 VGA font: a raw table in code page 437 order, no
// Unicode table of its own, so the code page's gives it one.
Psf read_cp437_table(const std::string& path, int height)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail("cannot open " + path);
    std::vector<std::uint8_t> d(256 * height + 1);
    const std::size_t n = std::fread(d.data(), 1, d.size(), f);
    std::fclose(f);
    if (n != d.size() - 1) fail(path + ": not 256 glyphs of " + std::to_string(height) + " rows");
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == iconv_t(-1)) fail("iconv has no CP437");
    Psf font;
    font.height = height;
    for (int b = 0; b < 256; ++b) {
        font.glyphs.emplace_back(d.begin() + b * height, d.begin() + (b + 1) * height);
        const char32_t p = b < 0x20 ? low_pictures[b] : b == 0x7F ? house : code_point(cd, (unsigned char)b);
        if (p) map_point(font, p, b);
    }
    iconv_close(cd);
    return font;
}

struct Font {
    int height = 0;
    bool amiga = false;
    std::vector<std::uint8_t> glyphs;  // 256 * height
    std::vector<char32_t> points;      // 256
    std::vector<char32_t> missing;     // code points no source font had
};

Font code_page_font(const Pool& pool, const char* iconv_name)
{
    iconv_t cd = iconv_open("UTF-32LE", iconv_name);
    if (cd == iconv_t(-1)) fail(std::string("iconv has no ") + iconv_name);
    const std::vector<std::uint8_t>* replacement = find_glyph(pool, 0xFFFD);
    if (!replacement) replacement = find_glyph(pool, '?');
    if (!replacement) fail("no replacement glyph");
    Font font;
    font.height = pool.height;
    for (int b = 0; b < 256; ++b) {
        char32_t p = b < 0x20 ? low_pictures[b] : b == 0x7F ? house : code_point(cd, (unsigned char)b);
        font.points.push_back(p);
        const std::vector<std::uint8_t>* g = blank_point(p) ? nullptr : find_glyph(pool, p);
        if (!g && !blank_point(p)) {
            font.missing.push_back(p);
            g = replacement;
        }
        for (int r = 0; r < pool.height; ++r) font.glyphs.push_back(g ? (*g)[r] : 0);
    }
    iconv_close(cd);
    return font;
}

// 8x19 cells (640x480 with 25 rows) from the 8x16 glyphs: one row above and
// two below, each a copy of the edge row beside it, so lines and blocks that
// reach the cell's edge still meet their neighbours.
Font taller(const Font& f16)
{
    Font font = f16;
    font.height = 19;
    font.glyphs.clear();
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t* g = &f16.glyphs[c * 16];
        font.glyphs.push_back(g[0]);
        font.glyphs.insert(font.glyphs.end(), g, g + 16);
        font.glyphs.push_back(g[15]);
        font.glyphs.push_back(g[15]);
    }
    return font;
}

// One glyph rendered to a cell of `rows` rows, the baseline `ascent` rows
// down; false if it does not fit the cell.
bool render(FT_Face face, char32_t point, int rows, int ascent, std::uint8_t* cell)
{
    const FT_UInt index = FT_Get_Char_Index(face, point);
    if (!index) return false;
    if (FT_Load_Glyph(face, index,
                      FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME | FT_LOAD_NO_HINTING))
        return false;
    const FT_GlyphSlot g = face->glyph;
    if ((g->advance.x >> 6) != 8) return false;
    for (int r = 0; r < rows; ++r) cell[r] = 0;
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
        for (unsigned x = 0; x < g->bitmap.width; ++x) {
            if (!(g->bitmap.buffer[y * g->bitmap.pitch + x / 8] & (0x80 >> (x % 8)))) continue;
            const int col = g->bitmap_left + int(x), row = ascent - g->bitmap_top + int(y);
            if (col < 0 || col > 7 || row < 0 || row >= rows) return false;
            cell[row] |= std::uint8_t(0x80 >> col);
        }
    return true;
}

// The Amiga font's design grid is 8x8 pixels each twice as tall as wide
// (64 by 128 font units): sampled once at one pixel a design pixel (16 by 8
// pixels per em) and once at square pixels (16 by 16), the second must be the
// first with every row doubled, or the outline is not on its grid.
Font amiga_font(const std::string& path)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path.c_str(), 0, &face)) fail("cannot open " + path);
    if (face->units_per_EM != 1024 || face->ascender != 896) fail(path + ": not the expected design grid");
    Font font;
    font.height = 16;
    font.amiga = true;
    font.glyphs.assign(256 * 16, 0);
    font.points.assign(256, 0);
    for (int b = 0x20; b < 256; ++b) {
        if (b >= 0x7F && b < 0xA0) continue;  // the Amiga's charset leaves these out
        font.points[b] = char32_t(b);         // ISO 8859-1
        if (b == 0x20 || b == 0xA0) continue;
        std::uint8_t small[8], tall[16];
        FT_Set_Pixel_Sizes(face, 16, 8);
        const bool ok8 = render(face, char32_t(b), 8, 7, small);
        FT_Set_Pixel_Sizes(face, 16, 16);
        const bool ok16 = render(face, char32_t(b), 16, 14, tall);
        // A printable character drawn empty is a glyph the file lost.
        const bool drawn = std::any_of(small, small + 8, [](std::uint8_t row) { return row != 0; });
        if (!ok8 || !ok16 || !drawn) {
            font.missing.push_back(char32_t(b));
            continue;
        }
        for (int r = 0; r < 16; ++r)
            if (tall[r] != small[r / 2])
                fail(path + ": glyph " + std::to_string(b) + " is not on its pixel grid");
        for (int r = 0; r < 16; ++r) font.glyphs[b * 16 + r] = tall[r];
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // A few holes are listed and left blank; more is not the font expected.
    if (font.missing.size() > 19)
        fail(path + ": cannot render " + std::to_string(font.missing.size()) + " glyphs");
    return font;
}

struct Code_page {
    const char* number;  // as SAUCE writes it
    const char* iconv_name;
};
const Code_page code_pages[] = {{"437", "CP437"}, {"737", "CP737"}, {"775", "CP775"}, {"819", "ISO-8859-1"},
                                {"850", "CP850"}, {"852", "CP852"}, {"855", "CP855"}, {"857", "CP857"},
                                {"858", "CP858"}, {"860", "CP860"}, {"861", "CP861"}, {"862", "CP862"},
                                {"863", "CP863"}, {"864", "CP864"}, {"865", "CP865"}, {"866", "CP866"},
                                {"869", "CP869"}};

// The IBM names: adapter and rows, and the cell height they draw with.
struct Adapter {
    const char* name;
    int height;
};
const Adapter adapters[] = {
    {"IBM VGA", 16}, {"IBM VGA50", 8}, {"IBM VGA25G", 19}, {"IBM EGA", 14}, {"IBM EGA43", 8}};

const char* const amiga_names[] = {"Amiga Topaz 1", "Amiga Topaz 1+", "Amiga Topaz 2", "Amiga Topaz 2+"};

void write_array(std::FILE* out, const char* type, const std::string& name, const auto& values)
{
    std::fprintf(out, "const %s %s[] = {", type, name.c_str());
    for (std::size_t i = 0; i < values.size(); ++i)
        std::fprintf(out, "%s%u,", i % 16 ? "" : "\n    ", unsigned(values[i]));
    if (values.empty()) std::fprintf(out, "0");
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) fail("usage: fontgen OUT.cpp CONSOLEFONTS_DIR AMIGA_TTF VGA_8X8_TABLE");
    std::map<int, Pool> pools;
    for (int h : {16, 14, 8}) pools[h] = load_pool(argv[2], h);
    // At 8 rows the pack's own font comes first, as console-data's does at 16.
    pools[8].fonts.insert(pools[8].fonts.begin(), read_cp437_table(argv[4], 8));

    std::vector<Font> fonts;
    std::vector<std::pair<std::string, int>> names;   // name -> index in fonts
    std::map<std::pair<int, std::string>, int> made;  // (height, code page) -> index
    for (const Code_page& cp : code_pages) {
        for (int h : {16, 14, 8}) {
            made[{h, cp.number}] = int(fonts.size());
            fonts.push_back(code_page_font(pools[h], cp.iconv_name));
        }
        made[{19, cp.number}] = int(fonts.size());
        fonts.push_back(taller(fonts[made[{16, cp.number}]]));
    }
    for (const Adapter& a : adapters) {
        names.emplace_back(a.name, made[{a.height, "437"}]);
        for (const Code_page& cp : code_pages)
            names.emplace_back(std::string(a.name) + " " + cp.number, made[{a.height, cp.number}]);
    }
    const int amiga = int(fonts.size());
    fonts.push_back(amiga_font(argv[3]));
    for (const char* n : amiga_names) names.emplace_back(n, amiga);

    // What a source font lacked goes to the build log as well.
    for (const Code_page& cp : code_pages)
        for (int h : {16, 14, 8}) {
            const Font& f = fonts[made[{h, cp.number}]];
            if (f.missing.empty()) continue;
            std::printf("fontgen: code page %s, 8x%d: no glyph for", cp.number, h);
            for (char32_t p : f.missing) std::printf(" U+%04X", unsigned(p));
            std::printf(" (replacement glyph used)\n");
        }
    for (char32_t p : fonts[amiga].missing)
        std::printf("fontgen: Amiga font: no glyph for U+%04X (left blank)\n", unsigned(p));

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) fail(std::string("cannot write ") + argv[1]);
    std::fprintf(out, "// Generated by fontgen from the installed console fonts and Amiga font.\n");
    std::fprintf(out, "#include \"formats/fonts_data.h\"\n\nnamespace {\n");
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        write_array(out, "unsigned char", "glyphs_" + std::to_string(i), fonts[i].glyphs);
        write_array(out, "char32_t", "points_" + std::to_string(i), fonts[i].points);
        write_array(out, "char32_t", "missing_" + std::to_string(i), fonts[i].missing);
    }
    std::fprintf(out, "}  // namespace\n\nconst Bitmap_font generated_fonts[] = {\n");
    for (std::size_t i = 0; i < fonts.size(); ++i)
        std::fprintf(out, "    {8, %d, %s, glyphs_%zu, points_%zu, missing_%zu, %zu},\n", fonts[i].height,
                     fonts[i].amiga ? "true" : "false", i, i, i, fonts[i].missing.size());
    std::fprintf(out, "};\n\nconst Generated_name generated_names[] = {\n");
    for (const auto& [name, index] : names)
        std::fprintf(out, "    {\"%s\", &generated_fonts[%d]},\n", name.c_str(), index);
    std::fprintf(out, "};\nconst std::size_t generated_name_count = %zu;\n", names.size());
    if (std::fclose(out) != 0) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
