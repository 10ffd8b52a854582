// The fonts SAUCE names: each byte of a code page drawn with the glyph of the
// character it stands for, checked against the pack's own VGA font, against
// look-alike letters of other scripts and across code pages; the Amiga font
// on its pixel grid; the names matched as the record writes them.
#include "formats/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Glyph = std::vector<unsigned char>;

Glyph glyph(const Bitmap_font& font, unsigned char c)
{
    const unsigned char* g = font_glyph(font, c);
    return Glyph(g, g + font.height);
}

bool blank(const Glyph& g)
{
    return std::all_of(g.begin(), g.end(), [](unsigned char row) { return row == 0; });
}

const Bitmap_font& font(const char* name)
{
    const Bitmap_font* f = font_for_sauce_name(name);
    if (!f) throw std::runtime_error(std::string("no font for ") + name);
    return *f;
}

// A font of the pack's own VGA (platform/machine/fonts): 256 glyphs.
std::vector<unsigned char> pack_vga_font(const char* file, int height)
{
    std::vector<unsigned char> data(256 * height);
    std::FILE* f = std::fopen((std::string(PACK_SOURCE_DIR "/platform/machine/fonts/") + file).c_str(), "rb");
    if (!f) throw std::runtime_error(std::string("no ") + file);
    const std::size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (n != data.size()) throw std::runtime_error(std::string("short ") + file);
    return data;
}

// Code page 437 is the pack's own VGA fonts, glyph for glyph, where the pack
// has the height: a byte mapped to the wrong character shows here.
TEST(FontsTest, CodePage437IsThePacksVgaFont)
{
    struct Case {
        const char* name;
        const char* file;
        int height;
    };
    const Case cases[] = {{"IBM VGA", "font8x16.bin", 16},
                          {"IBM VGA 437", "font8x16.bin", 16},
                          {"IBM VGA50", "font8x8.bin", 8},
                          {"IBM EGA43 437", "font8x8.bin", 8}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> vga = pack_vga_font(c.file, c.height);
        const Bitmap_font& f = font(c.name);
        ASSERT_EQ(f.height, c.height);
        EXPECT_EQ(f.missing_count, 0u) << c.name;
        for (int g = 0; g < 256; ++g)
            EXPECT_TRUE(
                std::equal(vga.begin() + g * c.height, vga.begin() + (g + 1) * c.height, font_glyph(f, g)))
                << c.name << " glyph " << g;
    }
}

// Byte 0xC4 is the single horizontal line at every height: full rows, the
// rest empty, and the same row pattern in every code page that keeps it.
TEST(FontsTest, HorizontalLineIsFullRowsAtEveryHeight)
{
    for (const char* name : {"IBM VGA", "IBM EGA", "IBM VGA50", "IBM VGA25G", "IBM VGA 850", "IBM EGA 866"}) {
        const Bitmap_font& f = font(name);
        EXPECT_EQ(f.code_points[0xC4], U'\u2500') << name;
        const Glyph g = glyph(f, 0xC4);
        const int full = int(std::count(g.begin(), g.end(), 0xFF));
        const int empty = int(std::count(g.begin(), g.end(), 0x00));
        EXPECT_GE(full, 1) << name;
        EXPECT_EQ(full + empty, f.height) << name;
    }
}

// A byte stands for what its code page says, and is drawn as the letter of
// another code page it looks the same as (the VGA design draws Cyrillic A,
// Greek Alpha and Latin A alike).
TEST(FontsTest, BytesAreTheirCodePagesCharacters)
{
    struct Case {
        const char* name;
        unsigned char byte;
        char32_t point;
        unsigned char same_as_437;  // 0: no look-alike to compare with
    };
    const Case cases[] = {
        {"IBM VGA 850", 0x9B, U'\u00F8', 0},     {"IBM VGA 866", 0x80, U'\u0410', 'A'},
        {"IBM VGA 866", 0x8E, U'\u041E', 'O'},   {"IBM EGA 866", 0x80, U'\u0410', 'A'},
        {"IBM VGA50 866", 0x80, U'\u0410', 'A'}, {"IBM VGA 737", 0x80, U'\u0391', 'A'},
        {"IBM VGA 869", 0xA4, U'\u0391', 'A'},   {"IBM VGA 852", 0x85, U'\u016F', 0},
        {"IBM VGA 855", 0x80, U'\u0452', 0},     {"IBM VGA 862", 0x80, U'\u05D0', 0},
        {"IBM VGA 857", 0x98, U'\u0130', 0},     {"IBM VGA 819", 0xE9, U'\u00E9', 0x82},
        {"IBM VGA 858", 0xD5, U'\u20AC', 0},     {"IBM VGA 437", 0x01, U'\u263A', 0},
        {"IBM VGA 850", 0x7F, U'\u2302', 0x7F},  {"IBM EGA", 0x10, U'\u25BA', 0},
        {"IBM VGA50", 0x11, U'\u25C4', 0},
    };
    const Bitmap_font& vga = font("IBM VGA");
    const Bitmap_font& ega = font("IBM EGA");
    const Bitmap_font& vga50 = font("IBM VGA50");
    for (const Case& c : cases) {
        const Bitmap_font& f = font(c.name);
        EXPECT_EQ(f.code_points[c.byte], c.point) << c.name << " byte " << int(c.byte);
        const Glyph g = glyph(f, c.byte);
        EXPECT_FALSE(blank(g)) << c.name << " byte " << int(c.byte);
        EXPECT_EQ(std::find(f.missing, f.missing + f.missing_count, c.point), f.missing + f.missing_count)
            << c.name << " byte " << int(c.byte) << " drawn as the replacement";
        if (c.same_as_437) {
            const Bitmap_font& base = f.height == 16 ? vga : f.height == 14 ? ega : vga50;
            EXPECT_EQ(g, glyph(base, c.same_as_437)) << c.name << " byte " << int(c.byte);
        }
    }
}

TEST(FontsTest, CodePagesDifferWhereTheirCharactersDo)
{
    const Bitmap_font& cp437 = font("IBM VGA");
    const Bitmap_font& cp850 = font("IBM VGA 850");
    const Bitmap_font& cp865 = font("IBM VGA 865");
    EXPECT_EQ(cp437.code_points[0x9B], U'\u00A2');
    EXPECT_NE(glyph(cp850, 0x9B), glyph(cp437, 0x9B));  // ø, not ¢
    EXPECT_EQ(glyph(cp850, 0x9B), glyph(cp865, 0x9B));  // ø in both
    EXPECT_EQ(glyph(cp850, 'A'), glyph(cp437, 'A'));
}

// The same character is the same glyph in every code page of one height: a
// byte drawn from the wrong place shows up as a disagreement.
TEST(FontsTest, OneCharacterOneGlyphAcrossCodePages)
{
    std::map<std::pair<int, char32_t>, Glyph> seen;
    int compared = 0;
    for (std::string_view name : sauce_font_names()) {
        const Bitmap_font& f = *font_for_sauce_name(name);
        if (f.amiga) continue;
        const std::vector<char32_t> missing(f.missing, f.missing + f.missing_count);
        for (int c = 0; c < 256; ++c) {
            const char32_t p = f.code_points[c];
            if (!p || std::find(missing.begin(), missing.end(), p) != missing.end()) continue;
            auto [it, fresh] = seen.emplace(std::pair(f.height, p), glyph(f, c));
            if (!fresh) {
                EXPECT_EQ(it->second, glyph(f, c)) << name << " byte " << c;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// A character no source font has is drawn with the replacement glyph, the
// same for every hole, and listed.
TEST(FontsTest, MissingCharactersAreListedAndDrawnAsTheReplacement)
{
    const Bitmap_font& f = font("IBM VGA 864");
    ASSERT_GT(f.missing_count, 0u);
    const std::vector<char32_t> missing(f.missing, f.missing + f.missing_count);
    EXPECT_NE(std::find(missing.begin(), missing.end(), U'\u0660'), missing.end());  // Arabic-Indic zero
    Glyph replacement;
    for (int c = 0; c < 256; ++c) {
        if (std::find(missing.begin(), missing.end(), f.code_points[c]) == missing.end()) continue;
        if (replacement.empty()) replacement = glyph(f, c);
        EXPECT_EQ(glyph(f, c), replacement) << "byte " << c;
    }
    EXPECT_FALSE(blank(replacement));
    EXPECT_EQ(font("IBM VGA").missing_count, 0u);
}

// 8x19 cells are the 8x16 glyphs with the edge rows carried out, so blocks
// and vertical lines still meet the next row.
TEST(FontsTest, Vga25gIsTheVgaGlyphsWithEdgeRowsCarriedOut)
{
    const Bitmap_font& tall = font("IBM VGA25G 850");
    const Bitmap_font& vga = font("IBM VGA 850");
    ASSERT_EQ(tall.height, 19);
    for (int c = 0; c < 256; ++c) {
        const Glyph t = glyph(tall, c), g = glyph(vga, c);
        EXPECT_EQ(Glyph(t.begin() + 1, t.begin() + 17), g) << c;
        EXPECT_EQ(t[0], g[0]) << c;
        EXPECT_EQ(t[17], g[15]) << c;
        EXPECT_EQ(t[18], g[15]) << c;
    }
    EXPECT_EQ(glyph(tall, 0xDB), Glyph(19, 0xFF));
    EXPECT_EQ(glyph(tall, 0xB3)[0], glyph(tall, 0xB3)[18]);  // │ runs through
}

TEST(FontsTest, AmigaFontIsCrispOnItsPixelGrid)
{
    for (const char* name : {"Amiga Topaz 1", "Amiga Topaz 1+", "Amiga Topaz 2", "Amiga Topaz 2+"}) {
        const Bitmap_font& f = font(name);
        ASSERT_TRUE(f.amiga) << name;
        ASSERT_EQ(f.width, 8);
        ASSERT_EQ(f.height, 16);
        // 'A' spans all eight columns: the outline's 64-unit pixels made one
        // pixel each.
        unsigned char columns = 0;
        for (unsigned char row : glyph(f, 'A')) columns |= row;
        EXPECT_EQ(columns, 0xFF) << name;
        EXPECT_EQ(f.code_points[0xE9], U'\u00E9');  // Latin-1, the Amiga's charset
        EXPECT_EQ(f.code_points[0x85], 0u);
        EXPECT_TRUE(blank(glyph(f, 0x85)));
        // Every design pixel is two rows tall.
        for (int c = 0; c < 256; ++c) {
            const Glyph g = glyph(f, c);
            for (int r = 0; r < 16; r += 2)
                EXPECT_EQ(g[r], g[r + 1]) << name << " glyph " << c << " row " << r;
        }
    }
    // The letters are 26 different glyphs, and not the VGA's.
    const Bitmap_font& f = font("Amiga Topaz 2");
    std::vector<Glyph> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.push_back(glyph(f, c));
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(std::unique(letters.begin(), letters.end()), letters.end());
    EXPECT_NE(glyph(f, 'A'), glyph(font("IBM VGA"), 'A'));
}

TEST(FontsTest, NamesAreMatchedAsTheRecordWritesThem)
{
    struct Case {
        std::string name;
        const char* same_as;  // null: not covered
    };
    const Case cases[] = {
        {"IBM VGA", "IBM VGA"},
        {std::string("IBM VGA\0\0\0\0", 11), "IBM VGA"},
        {"IBM VGA 866   ", "IBM VGA 866"},
        {std::string("IBM EGA43 \0 \0", 13), "IBM EGA43"},
        {"ibm vga", nullptr},
        {" IBM VGA", nullptr},
        {"IBM VGA 999", nullptr},
        {"IBM VGA866", nullptr},
        {"", nullptr},
        {std::string("\0\0\0", 3), nullptr},
        {"Amiga P0T-NOoDLE", nullptr},
        {"Amiga MicroKnight", nullptr},
        {"Amiga Topaz 3", nullptr},
    };
    for (const Case& c : cases) {
        const Bitmap_font* f = font_for_sauce_name(c.name);
        if (c.same_as) {
            EXPECT_NE(f, nullptr) << c.same_as;
            EXPECT_EQ(f, font_for_sauce_name(c.same_as)) << c.same_as;
        } else {
            EXPECT_EQ(f, nullptr) << c.name;
        }
    }
}

// What each name draws with: the cell height of its adapter and rows, the
// code page's characters, Amiga spacing only for the Amiga names.
TEST(FontsTest, EveryNameHasAFullFont)
{
    const std::map<std::string, std::pair<int, bool>> expected = {
        {"IBM VGA", {16, false}},        {"IBM VGA50", {8, false}},     {"IBM VGA25G", {19, false}},
        {"IBM EGA", {14, false}},        {"IBM EGA43", {8, false}},     {"IBM VGA 437", {16, false}},
        {"IBM VGA 850", {16, false}},    {"IBM EGA 866", {14, false}},  {"IBM VGA50 852", {8, false}},
        {"IBM VGA25G 737", {19, false}}, {"IBM EGA43 869", {8, false}}, {"Amiga Topaz 1", {16, true}},
        {"Amiga Topaz 1+", {16, true}},  {"Amiga Topaz 2", {16, true}}, {"Amiga Topaz 2+", {16, true}},
    };
    const std::span<const std::string_view> names = sauce_font_names();
    for (const auto& [name, shape] : expected)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(names.size(), 5u * 18u + 4u);  // five adapters, bare and with 17 code pages; four Amiga names

    for (std::string_view name : names) {
        const Bitmap_font* f = font_for_sauce_name(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->width, 8) << name;
        auto it = expected.find(std::string(name));
        if (it != expected.end()) {
            EXPECT_EQ(f->height, it->second.first) << name;
            EXPECT_EQ(f->amiga, it->second.second) << name;
        }
        EXPECT_EQ(f->amiga, name.starts_with("Amiga ")) << name;
        // Printable: a byte that stands for a character other than a blank.
        int printable = 0, drawn = 0;
        for (int c = 0; c < 256; ++c) {
            const char32_t p = f->code_points[c];
            if (p == 0 || p == 0x20 || p == 0xA0 || (p >= 0x7F && p < 0xA0)) continue;
            ++printable;
            if (!blank(glyph(*f, c))) ++drawn;
        }
        EXPECT_GE(printable, 180) << name;
        EXPECT_GE(drawn * 10, printable * 9) << name;
    }
    // The two 8-row IBM names draw alike; names of one adapter share the font.
    EXPECT_EQ(font_for_sauce_name("IBM VGA50 850"), font_for_sauce_name("IBM EGA43 850"));
    EXPECT_EQ(font_for_sauce_name("IBM EGA"), font_for_sauce_name("IBM EGA 437"));
}

}  // namespace
