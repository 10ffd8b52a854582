// The readers of the scene's formats, on small files built here: palettes,
// fonts, compression, widths, damaged and cut input; the detection order;
// the SAUCE record and its comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length comes from the std::string and not from a terminator, so data holding zero bytes must
// arrive as a string built with an explicit length.
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Low byte first: 80 goes in as 50h 00h. Bits above the sixteenth are dropped.
void append16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Builds the 11 bytes that open an XBin. Flag 1 promises a palette, 2 a font, 4 compressed cells,
// 8 iCE colours and 16 a font of 512 glyphs; the caller must then append the promised blocks in
// the order palette, font, cells.
Bytes xbin_header(int width, int height, int font_height, uint8_t flags)
{
    Bytes b;
    append(b, std::string("XBIN\x1a", 5));
    append16(b, width);
    append16(b, height);
    b.push_back(static_cast<uint8_t>(font_height));
    b.push_back(flags);
    return b;
}

// A 128-byte record (and its COMNT block when given comments).
Bytes sauce_bytes(uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint8_t flags,
                  const std::vector<std::string>& comments = {}, const std::string& font = "")
{
    Bytes b;
    if (!comments.empty()) {
        append(b, "COMNT");
        for (const std::string& c : comments) {
            std::string line = c;
            // Comment lines have no separator, so each must take exactly 64 bytes: shorter ones
            // are padded, longer ones cut.
            line.resize(64, ' ');
            append(b, line);
        }
    }
    std::string r = "SAUCE00";
    // Pads or cuts to n bytes. Every later offset rests on these widths: 7 + 35 + 20 + 20 + 8 puts
    // the file size at byte 90, the data type at 94 and the comment count at 104.
    auto fixed = [&](std::string s, std::size_t n) {
        s.resize(n, ' ');
        r += s;
    };
    fixed("Title", 35);
    fixed("Author", 20);
    fixed("Group", 20);
    fixed("19960704", 8);
    r += std::string("\x10\x00\x00\x00", 4);
    r += static_cast<char>(data_type);
    r += static_cast<char>(file_type);
    r += static_cast<char>(tinfo1 & 0xFF);
    r += static_cast<char>(tinfo1 >> 8);
    // The second type word, 19h or 25, which sauce_height reports for character data, then two
    // zero words.
    r += std::string("\x19\x00\x00\x00\x00\x00", 6);
    r += static_cast<char>(comments.size());
    r += static_cast<char>(flags);
    std::string f = font;
    // The font name is padded with zero bytes, unlike the space-padded text fields, and its 22
    // bytes bring the record to 128.
    f.resize(22, '\0');
    r += f;
    append(b, r);
    return b;
}

struct Expect_cell {
    uint16_t glyph;
    uint32_t fg, bg;
};

// Compares only the first want.size() cells of the row, so a short list leaves the rest unchecked.
// The row must exist and be at least that wide, since the index is not checked: a longer list
// would run on into the next row.
void expect_cells(const Picture& p, int row, const std::vector<Expect_cell>& want)
{
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Text_cell& c = p.cells[static_cast<std::size_t>(row) * p.width + i];
        EXPECT_EQ(c.glyph, want[i].glyph) << "row " << row << " cell " << i;
        EXPECT_EQ(c.fg, want[i].fg) << "row " << row << " cell " << i;
        EXPECT_EQ(c.bg, want[i].bg) << "row " << row << " cell " << i;
    }
}

}  // namespace

TEST(Xbin, PaletteFontAndRawCells)
{
    Bytes f = xbin_header(2, 1, 8, 1 | 2 | 8);
    // Sixteen entries of red, green and blue, each 0 to 63. Entry 1 is full red and entry 2 half
    // green, so swapped components or a shifted entry would show in the palette checks.
    for (int i = 0; i < 16; ++i) {
        f.push_back(static_cast<uint8_t>(i == 1 ? 63 : 0));
        f.push_back(static_cast<uint8_t>(i == 2 ? 32 : 0));
        f.push_back(0);
    }
    // Every glyph but A holds its own row numbers, so byte 'A' * 8 + 3 reads FFh only when the
    // font starts at the right offset; a neighbouring glyph would give 3.
    for (int g = 0; g < 256; ++g)
        for (int y = 0; y < 8; ++y) f.push_back(static_cast<uint8_t>(g == 'A' ? 0xFF : y));
    // The literal is split because B is a hex digit and would be taken into the \x1f escape.
    // Attribute 1Fh is colour 15 on 1; C2h is 2 on 12, with its top bit kept as part of the
    // background.
    append(f, "A\x1f"
              "B\xc2");
    const Picture p = read_xbin(f.data(), f.size());
    EXPECT_TRUE(p.warnings.empty());
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 1);
    EXPECT_EQ(p.palette[1], 0xFF0000u);
    EXPECT_EQ(p.palette[2], 0x008200u);  // 32 -> 32 << 2 | 32 >> 4
    EXPECT_EQ(p.font.height, 8);
    ASSERT_EQ(p.font.bitmaps.size(), 256u * 8);
    EXPECT_EQ(p.font.bitmaps['A' * 8 + 3], 0xFF);
    EXPECT_TRUE(p.ice);
    expect_cells(p, 0, {{'A', 15, 1}, {'B', 2, 12}});
}

TEST(Xbin, CompressionOfEveryKindRowByRow)
{
    // In a compressed row the top two bits of each lead byte choose the kind and the low six hold
    // the count less one. Thus 00h is one plain pair, 42h one character with three attributes, 81h
    // one attribute with two characters and C1h one pair repeated twice. The explicit string
    // lengths keep the leading zero byte.
    Bytes f = xbin_header(4, 2, 16, 4);
    // Row 0: one raw pair, then the same character in three attributes.
    append(f, std::string("\x00"
                          "A\x01",
                          3));
    append(f, std::string("\x42"
                          "B\x02\x03\x04",
                          5));
    // Row 1: attribute 05h on two characters, then 2 of C/06h.
    append(f, std::string("\x81\x05"
                          "CD",
                          4));
    append(f, std::string("\xc1"
                          "E\x06",
                          3));
    const Picture p = read_xbin(f.data(), f.size());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
    expect_cells(p, 0, {{'A', 1, 0}, {'B', 2, 0}, {'B', 3, 0}, {'B', 4, 0}});
    expect_cells(p, 1, {{'C', 5, 0}, {'D', 5, 0}, {'E', 6, 0}, {'E', 6, 0}});
}

TEST(Xbin, RunAcrossARowIsCutThereAndTheNextRowStartsFresh)
{
    Bytes f = xbin_header(2, 2, 16, 4);
    // C2h repeats the pair three times. The third X must be dropped: if it were carried over, row
    // 1 would begin with X and the two Ys would no longer fit it.
    append(f, std::string("\xc2"
                          "X\x07",
                          3));  // 3 of X on a 2-wide row
    append(f, std::string("\xc1"
                          "Y\x01",
                          3));
    const Picture p = read_xbin(f.data(), f.size());
    ASSERT_FALSE(p.warnings.empty());
    EXPECT_NE(p.warnings[0].find("crosses"), std::string::npos);
    expect_cells(p, 0, {{'X', 7, 0}, {'X', 7, 0}});
    expect_cells(p, 1, {{'Y', 1, 0}, {'Y', 1, 0}});
}

TEST(Xbin, FiveHundredTwelveGlyphsTakeAttributeBit3)
{
    // A font height of 1 makes each glyph a single byte, so the 512 glyphs take just 512 bytes
    // before the cells.
    Bytes f = xbin_header(2, 1, 1, 2 | 16);
    for (int g = 0; g < 512; ++g) f.push_back(static_cast<uint8_t>(g));
    // Attribute 0Ch has bit 3 set, which adds 100h to character 41h and leaves colour 4. Attribute
    // 04h picks 41h from the first half in the same colour, so bit 3 no longer brightens the text.
    append(f, std::string("\x41\x0c\x41\x04", 4));
    const Picture p = read_xbin(f.data(), f.size());
    EXPECT_EQ(p.font.glyphs, 512);
    expect_cells(p, 0, {{0x141, 4, 0}, {0x41, 4, 0}});
}

TEST(Xbin, DamagedFilesDrawWhatTheyHold)
{
    struct Case {
        const char* what;
        Bytes file;
        int width, height;
        const char* warning;
    };
    // Three raw cells need 6 bytes and only 2 follow. The row that was begun is still kept, at its
    // full width.
    Bytes cut = xbin_header(3, 1, 16, 0);
    append(cut, "A\x07");
    Bytes packed_cut = xbin_header(3, 1, 16, 4);
    // Lead byte 02h announces three plain pairs, but only one is there.
    append(packed_cut, std::string("\x02"
                                   "A\x07",
                                   3));
    // A 16-line font needs 4096 bytes and gets 100 zeros, so nothing is left for cells and the
    // expected height is 0.
    Bytes font_cut = xbin_header(1, 1, 16, 2);
    font_cut.resize(font_cut.size() + 100);
    Bytes huge = xbin_header(65535, 65535, 16, 0);
    // The lone C0h begins a run whose pair is absent. With a width of 0 no row can ever be filled,
    // so the result must be 0 by 0 whatever height the header claims.
    Bytes no_columns = xbin_header(0, 6144, 16, 4);
    no_columns.push_back(0xC0);
    const std::vector<Case> cases = {
        {"cells cut", cut, 3, 1, "cut short"},
        {"runs cut", packed_cut, 3, 1, "end early"},
        {"font cut", font_cut, 1, 0, "font is cut short"},
        // Cut to the bounds, then to the rows its (no) data can fill.
        {"absurd size", huge, picture_columns_max, 0, "too big"},
        {"no header", Bytes{'X', 'B'}, 0, 0, "not an XBin"},
        {"no columns", no_columns, 0, 0, "no columns"},
    };
    for (const Case& c : cases) {
        const Picture p = read_xbin(c.file.data(), c.file.size());
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.height, c.height) << c.what;
        // Holds for damaged files too: whoever indexes by row * width + column relies on the cell
        // count matching the reported size.
        EXPECT_EQ(p.cells.size(), static_cast<std::size_t>(p.width) * p.height) << c.what;
        bool told = false;
        // One matching warning is enough; a damaged file may give others as well.
        for (const std::string& w : p.warnings) told |= w.find(c.warning) != std::string::npos;
        EXPECT_TRUE(told) << c.what;
    }
}

TEST(BinaryText, WidthFromTheCallerElse160)
{
    Bytes f;
    // Six cells, 'a' on 10h to 'f' on 15h: the background stays 1 while the text colour counts
    // from 0 to 5, so each cell can be told from its neighbours.
    for (int i = 0; i < 6; ++i) {
        f.push_back(static_cast<uint8_t>('a' + i));
        f.push_back(static_cast<uint8_t>(0x10 + i));
    }
    Picture p = read_binary_text(f.data(), f.size(), 4);
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 2);
    // At width 4 the second row starts with the fifth cell, 'e' on 14h. The unfilled cells become
    // spaces in colour 7 on 0.
    expect_cells(p, 1, {{'e', 4, 1}, {'f', 5, 1}, {' ', 7, 0}});
    EXPECT_FALSE(p.warnings.empty());  // the short last row
    p = read_binary_text(f.data(), f.size(), 0);
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 1);
    f.push_back('z');
    // Width 6 fits the six whole cells exactly, so no short-row warning joins the one about the
    // thirteenth byte.
    p = read_binary_text(f.data(), f.size(), 6);
    EXPECT_EQ(p.height, 1);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("odd byte"), std::string::npos);
}

TEST(Adf, TextColoursFromTheirEgaEntriesAndTheFileFont)
{
    // One version byte, 64 palette entries of three bytes, a font of 4096 bytes, then the cells.
    Bytes f{1};
    // Text colour 6 is looked up in entry 20 and colour 15 in entry 63. Entry 6 is blue as a
    // decoy: a reader taking the first 16 entries would give 0000FFh. The red value 42 widens to
    // 42 << 2 | 42 >> 4 = 170, or AAh.
    for (int e = 0; e < 64; ++e) {
        f.push_back(static_cast<uint8_t>(e == 20 ? 42 : 0));
        f.push_back(static_cast<uint8_t>(e == 63 ? 63 : 0));
        f.push_back(static_cast<uint8_t>(e == 6 ? 63 : 0));
    }
    // Each glyph is filled with its own number, so glyph DBh must start with the byte DBh.
    for (int i = 0; i < 4096; ++i) f.push_back(static_cast<uint8_t>(i / 16));
    // One cell more than the 80 columns, to force a second row.
    for (int i = 0; i < 81; ++i) append(f, "\xdb\x6f");
    const Picture p = read_adf(f.data(), f.size());
    EXPECT_EQ(p.palette[6], 0xAA0000u);  // entry 20, not entry 6
    EXPECT_EQ(p.palette[15], 0x00FF00u);
    EXPECT_EQ(p.font.bitmaps[0xDB * 16], 0xDB);
    EXPECT_EQ(p.width, 80);
    EXPECT_EQ(p.height, 2);
    EXPECT_TRUE(p.ice);
    expect_cells(p, 1, {{0xDB, 15, 6}, {' ', 7, 0}});
    // 100 bytes end inside the palette, before any font or cell.
    const Picture cut = read_adf(f.data(), 100);
    EXPECT_FALSE(cut.warnings.empty());
    EXPECT_EQ(cut.height, 0);
}

TEST(Idf, RunsWidthAndTheFontAndPaletteAtTheEnd)
{
    Bytes f;
    // The split keeps the digit 1 out of the \x04 escape. Four 16-bit words follow: left, top,
    // right and bottom, with both edges included, so 0 to 2 is three columns.
    append(f, std::string("\x04"
                          "1.4",
                          4));
    append16(f, 0);
    append16(f, 0);
    append16(f, 2);  // x2: 3 columns
    append16(f, 1);
    append(f, "A\x1f");
    // A word of 1 where a cell would stand marks a run: a count word and then the pair. Unlike an
    // XBin run it flows over the row's end: after A, two Bs finish row 0 and two start row 1.
    append(f, std::string("\x01\x00\x04\x00"
                          "B\x2e",
                          6));  // 4 of B
    for (int i = 0; i < 4096; ++i) f.push_back(0x55);
    // Byte 3 is the red of entry 1. The font and palette are the last 4096 + 48 bytes, so they
    // mark where the cells stop.
    for (int i = 0; i < 48; ++i) f.push_back(static_cast<uint8_t>(i == 3 ? 63 : 0));
    const Picture p = read_idf(f.data(), f.size());
    EXPECT_TRUE(p.warnings.empty());
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    expect_cells(p, 0, {{'A', 15, 1}, {'B', 14, 2}, {'B', 14, 2}});
    expect_cells(p, 1, {{'B', 14, 2}, {'B', 14, 2}, {' ', 7, 0}});
    EXPECT_EQ(p.palette[1], 0xFF0000u);
    EXPECT_EQ(p.font.bitmaps.size(), 4096u);
    // Cut before its font: the VGA's, and said.
    const Picture cut = read_idf(f.data(), 30);
    EXPECT_TRUE(cut.font.bitmaps.empty());
    EXPECT_FALSE(cut.warnings.empty());
}

TEST(Pcboard, ColourCodesClearPositionAndLineEnds)
{
    // The clear wipes "junk", and POS counts columns from 1, so 'c' lands at index 3. The colour
    // 1Fh carries over the line end. "@Xzz" is no hex colour and is drawn as text with one
    // warning. 1Ah ends the input; the literal is split there because 'a' is a hex digit.
    const std::string text = "junk@CLS@@X1Fab\r\n@POS:4@c@X4Ed@Xzz\x1a"
                             "after";
    const Picture p = read_pcboard(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(p.width, 80);
    ASSERT_EQ(p.height, 2);
    expect_cells(p, 0, {{'a', 15, 1}, {'b', 15, 1}, {' ', 7, 0}});
    // The cells skipped by POS keep the default 7 on 0 and do not take the current colour.
    expect_cells(
        p, 1,
        {{' ', 7, 0}, {' ', 7, 0}, {' ', 7, 0}, {'c', 15, 1}, {'d', 14, 4}, {'@', 14, 4}, {'X', 14, 4}});
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("@X"), std::string::npos);
}

TEST(Tundra, TrueColoursCursorMovesAndWrap)
{
    Bytes f{0x18};
    append(f, "TUNDRA24");
    // Command 06h sets both colours: the character, then four bytes for the text and four for the
    // background, each a zero followed by red, green and blue.
    append(f, std::string("\x06"
                          "A\x00\x12\x34\x56\x00\x65\x43\x21",
                          10));
    // Command 01h moves the cursor; row and column are 32-bit and high byte first, unlike the
    // 16-bit sizes of the other formats here.
    append(f, std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x4f", 9));  // row 2, column 79
    append(f, "BC");                                                    // C wraps to row 3
    // Command 02h sets the text colour alone and needs four bytes after the character; two are
    // there.
    append(f, std::string("\x02"
                          "D\x00\xff",
                          4));  // cut short
    const Picture p = read_tundra(f.data(), f.size());
    EXPECT_TRUE(p.true_colour);
    ASSERT_EQ(p.width, 80);
    ASSERT_EQ(p.height, 4);
    expect_cells(p, 0, {{'A', 0x123456, 0x654321}});
    EXPECT_EQ(p.cells[2 * 80 + 79].glyph, 'B');
    EXPECT_EQ(p.cells[3 * 80].glyph, 'C');
    // C was written without a command, so it shows that colours last until they are changed.
    EXPECT_EQ(p.cells[3 * 80].bg, 0x654321u);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("cut short"), std::string::npos);
    const Bytes wrong{'x', 'y'};
    EXPECT_FALSE(read_tundra(wrong.data(), wrong.size()).warnings.empty());

    // A move far past the bounds is held at the edge, not grown to.
    Bytes far{0x18};
    append(far, "TUNDRA24");
    // Row FFFFFFFFh and column 256 are both out of range; Z must land in the last row the bounds
    // allow, at column 79.
    append(far, std::string("\x01\xff\xff\xff\xff\x00\x00\x01\x00", 9));
    append(far, "Z");
    const Picture held = read_tundra(far.data(), far.size());
    // Two limits apply, rows and total cells, and at 80 columns the smaller one decides.
    const int rows_max = static_cast<int>(std::min<std::size_t>(picture_rows_max, picture_cells_max / 80));
    EXPECT_EQ(held.height, rows_max);
    EXPECT_EQ(held.cells[static_cast<std::size_t>(rows_max - 1) * 80 + 79].glyph, 'Z');
    ASSERT_EQ(held.warnings.size(), 1u);
    EXPECT_NE(held.warnings[0].find("bounds"), std::string::npos);
}

TEST(Detect, SignatureThenSauceThenExtension)
{
    Bytes adf{1};
    adf.resize(1 + 192 + 4096, 0);
    // Palette values end at 63, so 200 in byte 5 must rule the format out even though the leading
    // 1 and the length still fit.
    Bytes adf_bad_palette = adf;
    adf_bad_palette[5] = 200;
    auto record = [](uint8_t data_type, uint8_t file_type) {
        Sauce_record r;
        r.data_type = data_type;
        r.file_type = file_type;
        return r;
    };
    const Sauce_record bin = record(5, 40), xb = record(6, 0), pcb = record(1, 4), ansi = record(1, 1),
                       ascii = record(1, 0), tnd = record(1, 8);
    struct Case {
        Bytes head;
        const Sauce_record* sauce;
        const char* name;
        Art_format want;
    };
    // The first rows pair a signature with a record or name that disagrees, the next ones a record
    // with a disagreeing name, and the last ones have a name alone. Extensions match in either
    // case, a dot in a folder name does not count, and an unknown or absent extension means ANSI.
    const std::vector<Case> cases = {
        {Bytes{'X', 'B', 'I', 'N', 0x1a}, &ansi, "A.ANS", Art_format::xbin},
        {Bytes{4, '1', '.', '4'}, &bin, "A.BIN", Art_format::idf},
        {Bytes{0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'}, nullptr, "A.PCB", Art_format::tundra},
        {adf, &pcb, "A.ANS", Art_format::adf},
        {adf_bad_palette, nullptr, "A.ANS", Art_format::ansi},
        {Bytes{'h', 'i'}, &bin, "A.ANS", Art_format::binary_text},
        {Bytes{'h', 'i'}, &xb, "A.ANS", Art_format::xbin},
        {Bytes{'h', 'i'}, &pcb, "A.BIN", Art_format::pcboard},
        {Bytes{'h', 'i'}, &tnd, "A.ANS", Art_format::tundra},
        {Bytes{'h', 'i'}, &ansi, "A.BIN", Art_format::ansi},
        {Bytes{'h', 'i'}, &ascii, "A.BIN", Art_format::ascii},
        {Bytes{'h', 'i'}, nullptr, "dir.x/a.bin", Art_format::binary_text},
        {Bytes{'h', 'i'}, nullptr, "A.XB", Art_format::xbin},
        {Bytes{'h', 'i'}, nullptr, "A.Adf", Art_format::adf},
        {Bytes{'h', 'i'}, nullptr, "A.IDF", Art_format::idf},
        {Bytes{'h', 'i'}, nullptr, "A.PCB", Art_format::pcboard},
        {Bytes{'h', 'i'}, nullptr, "A.TND", Art_format::tundra},
        {Bytes{'h', 'i'}, nullptr, "FILE_ID.DIZ", Art_format::ascii},
        {Bytes{'h', 'i'}, nullptr, "README.NFO", Art_format::ascii},
        {Bytes{'h', 'i'}, nullptr, "A.ANS", Art_format::ansi},
        {Bytes{'h', 'i'}, nullptr, "NOEXT", Art_format::ansi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect_format(c.head.data(), c.head.size(), c.sauce, c.name), c.want)
            << c.name << " -> " << format_name(c.want);
}

TEST(Sauce, RecordFieldsFlagsAndComments)
{
    Bytes f;
    append(f, "art\x1a");
    // The flags add up to 13: bit 0 is iCE colours, bits 1-2 hold 2 for nine-dot spacing, and bits
    // 3-4 hold 1 for the legacy aspect.
    const Bytes r = sauce_bytes(1, 1, 80, 1 | (2 << 1) | (1 << 3), {"first line", "second"}, "IBM VGA50");
    f.insert(f.end(), r.begin(), r.end());
    std::vector<std::string> warnings;
    const auto s = sauce_read(f.data(), f.size(), warnings);
    ASSERT_TRUE(s);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(s->title, "Title");
    EXPECT_EQ(s->author, "Author");
    EXPECT_EQ(s->group, "Group");
    EXPECT_EQ(s->date, "19960704");
    // This is the size written in the record, whatever the real length; data_size below is
    // measured from the file instead.
    EXPECT_EQ(s->file_size, 16u);
    EXPECT_EQ(sauce_width(*s), 80);
    EXPECT_EQ(sauce_height(*s), 25);
    EXPECT_EQ(s->font_name, "IBM VGA50");
    EXPECT_TRUE(sauce_ice(*s));
    EXPECT_EQ(sauce_spacing(*s), Sauce_spacing::nine);
    EXPECT_EQ(sauce_aspect(*s), Sauce_aspect::legacy);
    EXPECT_EQ(sauce_type_name(*s), "Character/ANSi");
    ASSERT_EQ(s->comments.size(), 2u);
    EXPECT_EQ(s->comments[0], "first line");
    EXPECT_EQ(s->comments[1], "second");
    EXPECT_EQ(s->data_size, 3u);  // before the 1Ah
}

TEST(Sauce, WithoutItsEofByteTheRecordIsStillFoundAndNotData)
{
    Bytes f;
    append(f, "plain");
    const Bytes r = sauce_bytes(5, 20, 0, 0);
    f.insert(f.end(), r.begin(), r.end());
    std::vector<std::string> warnings;
    const auto s = sauce_read(f.data(), f.size(), warnings);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data_size, 5u);
    EXPECT_EQ(sauce_width(*s), 40);  // binary text: FileType * 2
    EXPECT_EQ(sauce_type_name(*s), "BinaryText");
}

TEST(Sauce, TruncatedOrDamagedRecords)
{
    Bytes r = sauce_bytes(1, 1, 80, 0);
    std::vector<std::string> warnings;
    // Both calls pass 127 bytes, one short of a record: the first lacks its end, the second its
    // initial S.
    EXPECT_FALSE(sauce_read(r.data(), r.size() - 1, warnings));
    EXPECT_FALSE(sauce_read(r.data() + 1, r.size() - 1, warnings));
    Bytes wrong_version = r;
    // Byte 6 is the second version digit, after the five letters of the signature, so the version
    // becomes "01".
    wrong_version[6] = '1';
    EXPECT_FALSE(sauce_read(wrong_version.data(), wrong_version.size(), warnings));
    // Comments named but no block: the record stands, the data is whole.
    Bytes f;
    append(f, "abc");
    // Byte 104 is the comment count.
    r[104] = 3;
    f.insert(f.end(), r.begin(), r.end());
    const auto s = sauce_read(f.data(), f.size(), warnings);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->comments.empty());
    EXPECT_EQ(s->data_size, 3u);
    // The list is shared with the three failed reads above, so a count of one also shows that they
    // added no warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("COMNT"), std::string::npos);
}

TEST(LoadArt, RecordFlagsApplyToTheBinaryTextPicture)
{
    Bytes f;
    // Forty cells of F4h: with iCE colours the background is 15, and without them it is 7 and the
    // cell blinks.
    for (int i = 0; i < 40; ++i) append(f, "\xb1\xf4");
    // File type 20 means 40 columns. The flags are 11: iCE colours, spacing value 1 for eight
    // dots, and the legacy aspect.
    const Bytes r = sauce_bytes(5, 20, 0, 1 | (1 << 1) | (1 << 3), {}, "Amiga Topaz 1");
    f.insert(f.end(), r.begin(), r.end());
    const Loaded_art art = load_art(f.data(), f.size(), "ART.BIN");
    ASSERT_EQ(art.format, Art_format::binary_text);
    ASSERT_TRUE(art.picture);
    const Picture& p = *art.picture;
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 1);  // the record is not drawn
    EXPECT_TRUE(p.ice);
    EXPECT_EQ(p.cells[0].bg, 15u);
    EXPECT_EQ(p.letter_spacing, 8);
    EXPECT_EQ(p.aspect, Sauce_aspect::legacy);
    // The font the record names, which draws 8 dots apart.
    EXPECT_EQ(p.font.name, "Amiga Topaz 1");
    EXPECT_EQ(p.font.bitmaps.size(), 256u * 16);
    EXPECT_TRUE(art.warnings.empty());
    EXPECT_TRUE(p.blinking.empty());  // iCE colours: nothing blinks

    // Without the record: 160 columns, and bit 7 blinks (bits 4-6 shown).
    const Loaded_art bare = load_art(f.data(), 80, "ART.BIN");
    EXPECT_EQ(bare.picture->width, 160);
    EXPECT_EQ(bare.picture->cells[0].bg, 7u);
    ASSERT_EQ(bare.picture->blinking.size(), 160u);
    EXPECT_TRUE(bare.picture->blinking[0]);
    // The same bytes under an ANSI name give no picture, so callers must test for one before using
    // it.
    EXPECT_FALSE(load_art(f.data(), 80, "ART.ANS").picture);
}
