// ansi2png on the scene's other formats, built here: each drawn at its size
// in its font and palette, the SAUCE record honoured (aspect, letter
// spacing, a record without its 1Ah), --info, and each picture beside
// ansilove's of the same file, pixel for pixel where both draw the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void add16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A font whose glyph g has line y = g ^ (y * 37): every glyph and line differ.
Bytes test_font(int glyphs, int height)
{
    Bytes f;
    for (int g = 0; g < glyphs; ++g)
        for (int y = 0; y < height; ++y) f.push_back(static_cast<uint8_t>(g ^ (y * 37)));
    return f;
}

// Cells that use every colour as foreground and background, and glyphs
// outside the line-drawing range C0h-DFh.
Bytes test_pairs(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        b.push_back(static_cast<uint8_t>(0x20 + (i * 7) % 0x9F));
        b.push_back(static_cast<uint8_t>((i * 13) & 0x7F));
    }
    return b;
}

Bytes test_palette(int entries)
{
    Bytes p;
    for (int i = 0; i < entries * 3; ++i) p.push_back(static_cast<uint8_t>((i * 11) % 64));
    return p;
}

Bytes xbin_file(bool compressed)
{
    Bytes f;
    add(f, std::string("XBIN\x1a", 5));
    add16(f, 20);
    add16(f, 3);
    f.push_back(16);
    f.push_back(static_cast<uint8_t>(1 | 2 | 8 | (compressed ? 4 : 0)));
    const Bytes pal = test_palette(16), font = test_font(256, 16);
    f.insert(f.end(), pal.begin(), pal.end());
    f.insert(f.end(), font.begin(), font.end());
    const Bytes pairs = test_pairs(60);
    if (!compressed) {
        f.insert(f.end(), pairs.begin(), pairs.end());
        return f;
    }
    for (int row = 0; row < 3; ++row) {
        // A run of 10 of one pair, then the other 10 cells raw.
        f.push_back(0xC9);
        f.push_back('#');
        f.push_back(0x1E);
        f.push_back(0x09);
        f.insert(f.end(), pairs.begin() + (row * 20 + 10) * 2, pairs.begin() + (row * 20 + 20) * 2);
    }
    return f;
}

Bytes adf_file()
{
    Bytes f{1};
    const Bytes pal = test_palette(64), font = test_font(256, 16), pairs = test_pairs(160);
    f.insert(f.end(), pal.begin(), pal.end());
    f.insert(f.end(), font.begin(), font.end());
    f.insert(f.end(), pairs.begin(), pairs.end());
    return f;
}

Bytes idf_file()
{
    Bytes f;
    add(f, std::string("\x04"
                       "1.4",
                       4));
    add16(f, 0);
    add16(f, 0);
    add16(f, 79);
    add16(f, 1);
    const Bytes pairs = test_pairs(150);
    f.insert(f.end(), pairs.begin(), pairs.end());
    add(f, std::string("\x01\x00\x0a\x00"
                       "\x2a\x4e",
                       6));  // 10 of '*'
    const Bytes font = test_font(256, 16), pal = test_palette(16);
    f.insert(f.end(), font.begin(), font.end());
    f.insert(f.end(), pal.begin(), pal.end());
    return f;
}

// Glyphs 20h-7Eh only: the VGA font here and ansilove's differ in a few
// glyphs above 7Fh.
Bytes binary_text_file()
{
    Bytes b = test_pairs(160 * 2);
    for (size_t i = 0; i < b.size(); i += 2) b[i] = static_cast<uint8_t>(0x20 + (i / 2 * 7) % 0x5F);
    return b;
}

// With `tab`, a tab (ours goes to the next tab stop, ansilove's 8 columns on).
std::string pcboard_text(bool tab = true)
{
    return "@X07plain @X1Fbright on blue @X4Ered\r\n@X2Atab" + std::string(tab ? "\t" : " ") +
           "after\r\n@X70" + std::string(90, '=') + "\r\n";
}

// With `move`, a cursor move to row 2 (ansilove sizes its picture by the
// row number moved to, one row short).
Bytes tundra_file(bool move = true)
{
    Bytes f{0x18};
    add(f, "TUNDRA24");
    add(f, std::string("\x06"
                       "T\x00\x12\x34\x56\x00\x65\x43\x21",
                       10));
    add(f, "undra");
    if (move) add(f, std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x05", 9));
    add(f, std::string("\x02"
                       "X\x00\xff\x80\x00",
                       6));
    add(f, "yz");
    return f;
}

// A SAUCE record: data and file type, TInfo1 and the flags.
Bytes sauce_record(uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint8_t flags,
                   const std::string& title, const std::vector<std::string>& comments = {})
{
    Bytes b;
    if (!comments.empty()) {
        add(b, "COMNT");
        for (std::string c : comments) {
            c.resize(64, ' ');
            add(b, c);
        }
    }
    std::string r = "SAUCE00";
    auto fixed = [&](std::string s, size_t n) {
        s.resize(n, ' ');
        r += s;
    };
    fixed(title, 35);
    fixed("Artist", 20);
    fixed("Group \"Q\"", 20);
    fixed("19970321", 8);
    r += std::string("\x40\x00\x00\x00", 4);
    r += static_cast<char>(data_type);
    r += static_cast<char>(file_type);
    r += static_cast<char>(tinfo1 & 0xFF);
    r += static_cast<char>(tinfo1 >> 8);
    r += std::string(6, '\0');
    r += static_cast<char>(comments.size());
    r += static_cast<char>(flags);
    r += std::string(22, '\0');
    add(b, r);
    return b;
}

class Formats : public ::testing::Test {
protected:
    Scratch scratch{"formats-e2e"};
    fs::path dir = scratch.root;
    fs::path out = dir / "out";

    void TearDown() override
    {
        if (HasFailure()) {
            scratch.keep = true;
            std::fprintf(stderr, "kept %s for a look\n", dir.c_str());
        }
    }

    Run_result run(const std::vector<std::string>& args)
    {
        Run_options options;
        options.folder = dir;
        options.wall_limit_s = 60;
        return run_program(ANSI2PNG_EXE, args, options);
    }

    // ansi2png [flags] -o out NAME; its picture (and what it said).
    Rgb_picture drawn(const std::string& name, const Bytes& bytes, std::vector<std::string> flags = {},
                      std::string* err = nullptr)
    {
        write_bytes(dir / name, bytes);
        flags.insert(flags.end(), {"-o", out.string(), name});
        const Run_result r = run(flags);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        if (err) *err = r.err;
        Rgb_picture p;
        EXPECT_TRUE(read_png_rgb(out / (fs::path(name).stem().string() + ".png"), p)) << name;
        return p;
    }
};

}  // namespace

// Each format at the size its data gives, in its own font and palette.
TEST_F(Formats, EachFormatDrawnAtItsSize)
{
    struct Case {
        const char* name;
        Bytes file;
        int width, height;
        int x, y;         // a dot to look at
        uint32_t colour;  // what it should be
    };
    const Bytes pal = test_palette(64);
    auto dac = [](uint8_t v) -> uint32_t { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    // XBin cell 1: glyph 27h, attribute 0Dh: line 0 is 27h, its dot 2 set,
    // in colour 13 of the file's palette; cell 10 (raw after a run in the
    // packed one): glyph 66h, attribute 02h, dot 2 set, colour 2.
    const uint32_t xbin_13 = dac(pal[39]) << 16 | dac(pal[40]) << 8 | dac(pal[41]);
    const uint32_t xbin_2 = dac(pal[6]) << 16 | dac(pal[7]) << 8 | dac(pal[8]);
    const std::string pcb = pcboard_text();
    const std::vector<Case> cases = {
        {"ART.XB", xbin_file(false), 20 * 8, 3 * 16, 8 + 2, 0, xbin_13},
        {"PACKED.XB", xbin_file(true), 20 * 8, 3 * 16, 8 * 10 + 2, 0, xbin_2},
        {"ART.ADF", adf_file(), 80 * 8, 2 * 16, -1, -1, 0},
        {"ART.IDF", idf_file(), 80 * 8, 2 * 16, -1, -1, 0},
        {"ART.BIN", binary_text_file(), 160 * 9, 2 * 16, -1, -1, 0},
        {"ART.PCB", Bytes(pcb.begin(), pcb.end()), 80 * 9, 4 * 16, 6 * 9 + 8, 0, 0x0000AA},
        {"ART.TND", tundra_file(), 80 * 9, 3 * 16, 9 * 2 + 8, 0, 0x654321},
    };
    for (const Case& c : cases) {
        const Rgb_picture p = drawn(c.name, c.file);
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
        if (c.x >= 0 && p.width > c.x && p.height > c.y)
            EXPECT_EQ(p.at(c.x, c.y), c.colour) << c.name << std::hex << " at " << c.x << "," << c.y;
    }
}

// The legacy aspect stretches the picture as a 4:3 screen showed it (400
// lines as 480 at 8 dots, 540 at 9); --square keeps square pixels. The
// letter spacing of the record picks 8 or 9 dots; ANSI goes the same way.
TEST_F(Formats, SauceAspectAndLetterSpacing)
{
    const uint8_t eight = 1 << 1, nine = 2 << 1, legacy = 1 << 3;
    Bytes bin = binary_text_file();
    Bytes bin_record = bin;
    const Bytes r = sauce_record(5, 40, 0, eight | legacy, "bin");
    bin_record.insert(bin_record.end(), r.begin(), r.end());
    Rgb_picture p = drawn("ASPECT.BIN", bin_record);
    EXPECT_EQ(p.width, 80 * 8);
    EXPECT_EQ(p.height, 77);  // 4 rows of 80 columns, 64 lines stretched 1.2 (76.8)
    p = drawn("SQUARE.BIN", bin_record, {"--square"});
    EXPECT_EQ(p.height, 4 * 16);

    std::string art = "\x1b[1;33;44mline\r\n\x1b[0m";
    Bytes ansi(art.begin(), art.end());
    ansi.push_back(0x1A);
    const Bytes ar = sauce_record(1, 1, 80, nine | legacy, "ansi");
    ansi.insert(ansi.end(), ar.begin(), ar.end());
    p = drawn("STRETCH.ANS", ansi);
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 540);
    p = drawn("VIEWER.ANS", ansi, {"--as-viewer"});
    EXPECT_EQ(p.height, 400);
    Bytes narrow(art.begin(), art.end());
    const Bytes nr = sauce_record(1, 1, 80, eight, "ansi");
    narrow.insert(narrow.end(), nr.begin(), nr.end());
    p = drawn("EIGHT.ANS", narrow);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 400);
}

// A record after a file that lacks its 1Ah is the record, not art: not
// drawn by default; the viewer's picture (--as-viewer) still shows it.
TEST_F(Formats, RecordWithoutItsEofByteIsNotDrawn)
{
    const std::string art = "hi\r\n";
    Bytes file(art.begin(), art.end());
    const Bytes r = sauce_record(1, 1, 80, 0, "TTTTTTTT");
    file.insert(file.end(), r.begin(), r.end());
    auto lit_rows = [](const Rgb_picture& p) {
        int rows = 0;
        for (int row = 0; row < p.height / 16; ++row) {
            bool lit = false;
            for (int y = row * 16; y < row * 16 + 16 && !lit; ++y)
                for (int x = 0; x < p.width && !lit; ++x) lit = p.at(x, y) != 0;
            rows += lit;
        }
        return rows;
    };
    EXPECT_EQ(lit_rows(drawn("BARE.ANS", file)), 1);
    EXPECT_GT(lit_rows(drawn("SHOWN.ANS", file, {"--as-viewer"})), 1);
}

// Damaged files give what they hold and say what was wrong; exit 0.
TEST_F(Formats, DamagedFilesAreToldAndDrawn)
{
    Bytes cut = xbin_file(true);
    cut.resize(cut.size() - 20);
    std::string err;
    const Rgb_picture p = drawn("CUT.XB", cut, {}, &err);
    EXPECT_EQ(p.height, 3 * 16);
    EXPECT_NE(err.find("CUT.XB: the compressed cells end early"), std::string::npos) << err;
    Bytes huge;
    add(huge, std::string("XBIN\x1a\xff\xff\xff\xff\x10\x00", 11));
    drawn("HUGE.XB", huge, {}, &err);
    EXPECT_NE(err.find("too big"), std::string::npos) << err;
}

TEST_F(Formats, InfoPrintsTheRecordAndJsonEscapesIt)
{
    Bytes file = binary_text_file();
    file.push_back(0x1A);
    const Bytes r =
        sauce_record(5, 40, 0, 1 | (2 << 1), "Back\\slash \x01 title", {"first comment", "with \"quotes\""});
    file.insert(file.end(), r.begin(), r.end());
    write_bytes(dir / "INFO.BIN", file);
    Run_result text = run({"--info", "INFO.BIN"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char* line :
         {"file: INFO.BIN\n", "format: BinaryText\n", "author: Artist\n", "group: Group \"Q\"\n",
          "date: 1997-03-21\n", "size: 64\n", "type: BinaryText\n", "width: 80\n", "font: IBM VGA\n",
          "flags: iCE colours, 9-dot letters\n", "comment: first comment\n", "comment: with \"quotes\"\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "in\n" << text.out;
    Run_result json = run({"--info", "--json", "INFO.BIN"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // The record's control byte is dropped, as from every title shown.
    EXPECT_NE(json.out.find(R"("title": "Back\\slash  title")"), std::string::npos) << json.out;
    EXPECT_EQ(text.out.find('\x01'), std::string::npos) << text.out;
    EXPECT_NE(json.out.find(R"("group": "Group \"Q\"")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("comments": ["first comment", "with \"quotes\""])"), std::string::npos)
        << json.out;
    const Run_result none = run({"--info", "MISSING.BIN"});
    EXPECT_EQ(none.exit_code, 1);
}

namespace {

Run_result run_ansilove(const fs::path& dir, std::vector<std::string> args, const std::string& file,
                        const fs::path& png)
{
    args.insert(args.end(), {"-o", png.string(), file});
    Run_options options;
    options.folder = dir;
    options.wall_limit_s = 60;
    return run_program(ANSILOVE_PROGRAM, args, options);
}

// Whether the cells' blocks of dots at (column, row) are equal.
bool same_cell(const Rgb_picture& a, const Rgb_picture& b, int column, int row, int cell_width,
               int cell_height)
{
    for (int y = row * cell_height; y < (row + 1) * cell_height; ++y)
        if (std::memcmp(&a.rgb[(static_cast<size_t>(y) * a.width + column * cell_width) * 3],
                        &b.rgb[(static_cast<size_t>(y) * b.width + column * cell_width) * 3],
                        static_cast<size_t>(cell_width) * 3) != 0)
            return false;
    return true;
}

}  // namespace

// Beside ansilove: the same file drawn by both, compared after decoding,
// cell by cell. The formats with their own font must match everywhere; in
// the VGA font, the glyphs that the two fonts draw alike (found first, from
// a file of all 256) must match wherever they stand. Where the pictures
// differ by design the case leaves it out, and the README says why.
TEST_F(Formats, BesideAnsilovePixelForPixel)
{
    if (std::string(ANSILOVE_PROGRAM).empty()) GTEST_SKIP() << "ansilove is not installed";
    // Every glyph bright white on black, then blanks: 2 rows of 160.
    Bytes every;
    for (int i = 0; i < 320; ++i) {
        every.push_back(static_cast<uint8_t>(i < 256 ? i : ' '));
        every.push_back(0x0F);
    }
    const Rgb_picture ours_every = drawn("EVERY.BIN", every);
    Rgb_picture theirs_every;
    ASSERT_EQ(run_ansilove(dir, {"-b", "9"}, "EVERY.BIN", dir / "every.png").exit_code, 0);
    ASSERT_TRUE(read_png_rgb(dir / "every.png", theirs_every));
    ASSERT_EQ(ours_every.width, theirs_every.width);
    ASSERT_EQ(ours_every.height, theirs_every.height);
    std::vector<bool> alike(256);
    int alike_count = 0;
    for (int g = 0; g < 256; ++g)
        alike_count += alike[g] = same_cell(ours_every, theirs_every, g % 160, g / 160, 9, 16);
    RecordProperty("alike_glyphs", alike_count);
    // The two are both the VGA's font: most glyphs agree.
    EXPECT_GT(alike_count, 128);

    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> ansilove_flags;
        bool own_font;
    };
    const std::string pcb = pcboard_text(false);
    const std::vector<Case> cases = {
        {"SAME.XB", xbin_file(false), {}, true},
        {"PACKSAME.XB", xbin_file(true), {}, true},
        {"SAME.ADF", adf_file(), {}, true},
        {"SAME.IDF", idf_file(), {}, true},
        {"SAME.BIN", binary_text_file(), {"-b", "9"}, false},
        {"SAME.TND", tundra_file(false), {"-b", "9"}, false},
        {"SAME.PCB", Bytes(pcb.begin(), pcb.end()), {"-b", "9"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb_picture ours = drawn(c.name, c.file);
        const fs::path theirs_path = dir / (std::string(c.name) + ".ansilove.png");
        const Run_result r = run_ansilove(dir, c.ansilove_flags, c.name, theirs_path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Rgb_picture theirs;
        ASSERT_TRUE(read_png_rgb(theirs_path, theirs));
        ASSERT_EQ(ours.width, theirs.width);
        ASSERT_EQ(ours.height, theirs.height);
        const Loaded_art art = load_art(c.file.data(), c.file.size(), c.name);
        ASSERT_TRUE(art.picture);
        const Picture& p = *art.picture;
        const int cell_width = ours.width / p.width, cell_height = ours.height / p.height;
        int compared = 0;
        std::string differ;
        for (int row = 0; row < p.height; ++row)
            for (int column = 0; column < p.width; ++column) {
                const uint16_t glyph = p.cells[static_cast<size_t>(row) * p.width + column].glyph;
                if (!c.own_font && !alike[glyph & 0xFF]) continue;
                ++compared;
                if (!same_cell(ours, theirs, column, row, cell_width, cell_height) && differ.size() < 200)
                    differ += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
            }
        EXPECT_EQ(differ, "") << "cells that differ";
        EXPECT_GT(compared, p.width * p.height / 2);
    }
}
