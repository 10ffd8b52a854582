// Reading and writing the art sources' formats: indexed PNG pictures, text
// palettes and text screens.
#include "tools/art/artfile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/machine/dac.h"
#include "platform/machine/owned.h"
#include "platform/machine/utf8.h"
#include "platform/screen/png_writer.h"

// --- PNG -----------------------------------------------------------------

bool read_indexed_png(const std::string& path, Indexed_picture& pic, std::string& why)
{
    // Owned by the handle for the rest of the function, so the returns below need no close of
    // their own.
    Owned_file f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    // The signature is checked before libpng is set up, so a file of another kind, or one under 8
    // bytes, gets its own message rather than the one for damaged data.
    unsigned char sig[8] = {};
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        why = "not a PNG file";
        return false;
    }
    // The null error handlers keep libpng's default one, which jumps to the setjmp point below.
    // Failures in these two create calls come back as null instead, which is why they are tested
    // first.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Serves both failures: with png null there is nothing to free, and with only info null
        // the read struct is still released.
        png_destroy_read_struct(&png, &info, nullptr);
        why = "out of memory";
        return false;
    }
    // libpng reports a damaged file by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "damaged PNG data";
        return false;
    }
    png_init_io(png, f.get());
    // Those 8 signature bytes are already consumed; without this call libpng would look for the
    // signature again at byte 8.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour_type, nullptr, nullptr, nullptr);
    if (colour_type != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "not an indexed (palette) PNG";
        return false;
    }
    // Checked before any buffer is sized: the largest picture let through is 4096x4096, 16777216
    // bytes of pixels, and both sides fit an int.
    if (w == 0 || h == 0 || w > 4096 || h > 4096) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "unreasonable picture size";
        return false;
    }
    // Indices of 1, 2 or 4 bits become one byte each.
    if (depth < 8) png_set_packing(png);
    // Puts the packing request into effect, so it has to come after it and before the rows are
    // read: each row is then w bytes, the spacing the row pointers use.
    png_read_update_info(png, info);
    // From here on `pic` is overwritten, so damage found further down leaves it partly filled; its
    // contents count only when the result is true.
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    pic.pixels.assign(static_cast<size_t>(w) * h, 0);
    // libpng writes straight into `pic.pixels` through these pointers, so that vector must not be
    // resized until the image is read.
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pic.pixels.data() + static_cast<size_t>(y) * w;
    png_read_image(png, rows.data());
    // Reads on to the end of the PNG, so damage behind the pixel data is reported as well.
    png_read_end(png, nullptr);
    // Zeroed first because a PNG may carry fewer than 256 colours: one with 16 fills bytes 0-47
    // and leaves 48-767 black.
    pic.palette_8bit.assign(768, 0);
    png_colorp plte = nullptr;
    int entries = 0;
    // `plte` points into memory held by `info`, so the colours are copied out before the destroy
    // call below.
    if (png_get_PLTE(png, info, &plte, &entries) && plte) {
        for (int i = 0; i < entries && i < 256; ++i) {
            pic.palette_8bit[i * 3] = plte[i].red;
            pic.palette_8bit[i * 3 + 1] = plte[i].green;
            pic.palette_8bit[i * 3 + 2] = plte[i].blue;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Widens the DAC palette, writes the PNG to a side file and renames it onto `path` once it has
// closed, so a failure leaves a picture already there as it was.
bool write_indexed_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                       const std::vector<uint8_t>& palette_6bit, std::string& why)
{
    // These sizes bound the unchecked reads below: the row callback hands out pointers up to the
    // last row, and the palette loop reads up to byte 767. The cast makes the product a size_t,
    // not an int.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height ||
        palette_6bit.size() != 768) {
        why = "bad picture or palette size";
        return false;
    }
    std::string temp = path + ".part";
    Owned_file f(std::fopen(temp.c_str(), "wb"));
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    // One colour an entry: red in bits 16-23, green in 8-15, blue in 0-7.
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t{dac_to_8bit(palette_6bit[i * 3])} << 16 |
                     uint32_t{dac_to_8bit(palette_6bit[i * 3 + 1])} << 8 |
                     dac_to_8bit(palette_6bit[i * 3 + 2]);
    // The sources are small and written once: zlib's default level, no filter.
    const Png_written written = png_write_indexed(
        f.get(), width, height, palette, 256,
        [&](int y) { return pixels.data() + static_cast<size_t>(y) * width; }, Png_packing{});
    if (written != Png_written::ok) {
        f.close();
        std::remove(temp.c_str());
        why = written == Png_written::no_memory ? "out of memory" : "PNG write failed";
        return false;
    }
    // Closing flushes what is still buffered, so a full disk may show up only here; the rename is
    // not tried unless the close succeeded.
    if (!f.close() || std::rename(temp.c_str(), path.c_str()) != 0) {
        why = "write failed";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Adding 127, half of 255, rounds to the nearest step instead of down: 130 gives (8190 + 127) /
// 255 = 32, and 255 gives 16192 / 255 = 63.
uint8_t dac8_to_6(uint8_t v) { return static_cast<uint8_t>((v * 63 + 127) / 255); }

// The result is 768 bytes whatever comes in: a shorter palette is padded with black, a longer one
// cut.
std::vector<uint8_t> palette_to_6bit(const std::vector<uint8_t>& palette_8bit)
{
    std::vector<uint8_t> out(768, 0);
    for (size_t i = 0; i < 768 && i < palette_8bit.size(); ++i) out[i] = dac8_to_6(palette_8bit[i]);
    return out;
}

// Bytes are kept as they are, zeros and carriage returns included, which lets artgen load its
// binary font through here. `why` is left alone on success; artgen tells a wrong font size from a
// read error by that.
bool read_text_file(const std::string& path, std::string& text, std::string& why)
{
    Owned_file f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    text.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        // The limit is tested after each chunk, so at most 4096 bytes beyond 1048576 are ever
        // held; a file of exactly 1048576 bytes still passes.
        text.append(buf, n);
        // Art sources are a few kilobytes; anything huge is not one.
        if (text.size() > (1u << 20)) {
            why = "file too large";
            return false;
        }
    }
    return true;
}

bool write_file_whole(const std::string& path, const std::string& data, std::string& why)
{
    std::string temp = path + ".part";
    Owned_file f(std::fopen(temp.c_str(), "wb"));
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f.get()) == data.size();
    // The close stands first so that it runs even after a short write; its own failure counts too,
    // as buffered data may reach the disk only then.
    ok = f.close() && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is read before the remove below can change it, and used only when the rename was
        // what failed.
        why = ok ? std::strerror(errno) : "write failed";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// --- Text palette ----------------------------------------------------------

static std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // Lets sources saved with CR LF line ends parse like the others. Blank lines stay in the
        // list, so the callers' line numbers match the file.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A '#' counts only as the first visible character, so one inside a screen row between bars is
// art. A legend line for the letter '#' would be taken as a comment.
static bool is_skipped(const std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos || line[i] == '#';
}

// On false the palette may be partly filled, so it is of use only when the result is true.
bool parse_palette_text(const std::string& text, std::vector<uint8_t>& palette, std::string& why)
{
    palette.assign(768, 0);
    int next = 0;
    int line_no = 0;
    for (const std::string& line : split_lines(text)) {
        ++line_no;
        if (is_skipped(line)) continue;
        int index = -1, r = -1, g = -1, b = -1;
        char extra = 0;
        // The last %c is there to catch trailing text: "5: 1 2 3" converts 4 values, "5: 1 2 3 x"
        // converts 5 and is refused, and so is "5: 1 2" with 3.
        if (std::sscanf(line.c_str(), " %d : %d %d %d %c", &index, &r, &g, &b, &extra) != 4) {
            why = "line " + std::to_string(line_no) + ": expected \"INDEX: R G B\"";
            return false;
        }
        // One comparison catches gaps, repeats and swapped lines: after entries 0 and 1, a line
        // for 3 is reported as "entry 3 where 2 was due".
        if (index != next) {
            why = "line " + std::to_string(line_no) + ": entry " + std::to_string(index) + " where " +
                  std::to_string(next) + " was due";
            return false;
        }
        // Tested while still ints; after the narrowing to a byte, 256 would pass as 0.
        if (r < 0 || r > 63 || g < 0 || g > 63 || b < 0 || b > 63) {
            why = "line " + std::to_string(line_no) + ": values must be 0-63";
            return false;
        }
        // A line "256: 0 0 0" passes the order check when 256 entries are in, and would write at
        // byte 768, past the end.
        if (next == 256) {
            why = "line " + std::to_string(line_no) + ": more than 256 entries";
            return false;
        }
        palette[next * 3] = static_cast<uint8_t>(r);
        palette[next * 3 + 1] = static_cast<uint8_t>(g);
        palette[next * 3 + 2] = static_cast<uint8_t>(b);
        ++next;
    }
    if (next != 256) {
        why = "has " + std::to_string(next) + " entries, not 256";
        return false;
    }
    return true;
}

// Needs a palette of 768 bytes. `comment` goes in front unchanged, so its lines must start with
// '#' and end in a line feed for parse_palette_text to take the result. Entry 5 of 10, 10, 10
// becomes "  5: 10 10 10".
std::string format_palette_text(const std::vector<uint8_t>& palette, const std::string& comment)
{
    std::string out = comment;
    char line[64];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%3d: %2d %2d %2d\n", i, palette[i * 3], palette[i * 3 + 1],
                      palette[i * 3 + 2]);
        out += line;
    }
    return out;
}

// --- Text screen -----------------------------------------------------------

// Code page 437 block characters and the Unicode they are written as.
static const struct {
    // The byte stored in a cell. Parsing searches the table by `unicode` and formatting by this
    // field, so a glyph added here works in both directions.
    uint8_t cp437;
    uint32_t unicode;
} block_glyphs[] = {
    {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xDB, 0x2588},
    {0xDC, 0x2584}, {0xDD, 0x258C}, {0xDE, 0x2590}, {0xDF, 0x2580},
};

// Decodes one UTF-8 sequence at text[i]; false when malformed.
static bool next_code_point(const std::string& text, size_t& i, uint32_t& cp)
{
    // `i` goes in by reference and bar_row's loop has no step of its own: it relies on the decoder
    // moving `i` past the sequence.
    long u = utf8_decode(text, i);
    if (u < 0) return false;
    cp = static_cast<uint32_t>(u);
    return true;
}

static std::string utf8(uint32_t cp) { return utf8_of(static_cast<char32_t>(cp)); }

// The code point of a row between bars, as cp437; -1 when it has none here.
static int cp437_of(uint32_t cp)
{
    // Control codes and 0x7F are left out, as format_screen_text leaves them out when it writes.
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    for (const auto& g : block_glyphs)
        if (g.unicode == cp) return g.cp437;
    return -1;
}

// The code points of a row written between '|' bars; a reason when it is not one.
static bool bar_row(const std::string& line, std::vector<uint32_t>& row, std::string& why)
{
    // The outermost bars delimit the row, so a bar may itself be a character: "|a|b|" holds a, |
    // and b. Text outside them is ignored. Searching bytes is sound because no byte of a
    // multi-byte UTF-8 sequence equals '|'.
    size_t first = line.find('|');
    size_t last = line.rfind('|');
    if (first == std::string::npos || last == first) {
        why = "expected a row between '|' bars";
        return false;
    }
    row.clear();
    for (size_t i = first + 1; i < last;) {
        uint32_t cp = 0;
        if (!next_code_point(line, i, cp)) {
            why = "malformed UTF-8";
            return false;
        }
        row.push_back(cp);
    }
    return true;
}

// Works in two passes: the lines are sorted into a legend and two layers, then the layers are
// joined cell by cell. Nothing is looked up before the last line is read, so the sections may come
// in any order.
bool parse_screen_text(const std::string& text, std::vector<uint8_t>& cells, std::string& why)
{
    enum Section { none, legend, characters, colours } section = none;
    std::map<char, uint8_t> letters;
    std::vector<std::vector<uint32_t>> char_rows, colour_rows;
    int line_no = 0;
    for (const std::string& line : split_lines(text)) {
        ++line_no;
        std::string where = "line " + std::to_string(line_no) + ": ";
        if (is_skipped(line)) continue;
        // A heading must start in the first column; whatever follows it on the line is ignored.
        if (line.rfind("[legend]", 0) == 0) {
            section = legend;
            continue;
        }
        if (line.rfind("[characters]", 0) == 0) {
            section = characters;
            continue;
        }
        if (line.rfind("[colours]", 0) == 0) {
            section = colours;
            continue;
        }
        if (section == legend) {
            char letter = 0;
            unsigned attr = 0;
            char extra = 0;
            // Exactly two conversions are wanted, a third meaning trailing text. Leading blanks
            // are skipped, so a space cannot be a letter.
            if (std::sscanf(line.c_str(), " %c %x %c", &letter, &attr, &extra) != 2 || attr > 0xFF ||
                letter == '|') {
                why = where + "expected a legend line \"LETTER HEX\"";
                return false;
            }
            // A letter listed twice keeps its last attribute.
            letters[letter] = static_cast<uint8_t>(attr);
            continue;
        }
        std::vector<uint32_t> row;
        if (section == none) {
            why = where + "expected [legend], [characters] or [colours] first";
            return false;
        }
        std::string bad_row;
        if (!bar_row(line, row, bad_row)) {
            why = where + bad_row;
            return false;
        }
        // Counts code points, not bytes: a row of 80 full blocks is 240 bytes long and still 80
        // cells.
        if (row.size() != 80) {
            why = where + "row has " + std::to_string(row.size()) + " cells, not 80";
            return false;
        }
        (section == characters ? char_rows : colour_rows).push_back(row);
    }
    if (char_rows.size() != 25 || colour_rows.size() != 25) {
        why = "needs 25 character rows and 25 colour rows, has " + std::to_string(char_rows.size()) +
              " and " + std::to_string(colour_rows.size());
        return false;
    }
    // 80 x 25 cells of two bytes, character then attribute.
    cells.assign(4000, 0);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            std::string where = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": ";
            int ch = cp437_of(char_rows[r][c]);
            if (ch < 0) {
                why = where + "character has no code page 437 form here";
                return false;
            }
            uint32_t letter = colour_rows[r][c];
            // The range test comes before the narrowing to char, which would otherwise let U+2561
            // pass for 'a' (0x61).
            auto it = letter < 0x80 ? letters.find(static_cast<char>(letter)) : letters.end();
            if (it == letters.end()) {
                why = where + "colour letter not in the legend";
                return false;
            }
            // Row index 1, column index 2 is cell 82: its character lands in byte 164 and its
            // attribute in 165.
            cells[(r * 80 + c) * 2] = static_cast<uint8_t>(ch);
            cells[(r * 80 + c) * 2 + 1] = it->second;
        }
    }
    return true;
}

// Reads 4000 bytes of `cells` unchecked. parse_screen_text gives the same cells back as long as
// the characters are printable ASCII or listed blocks and the attributes do not outnumber the
// letters.
std::string format_screen_text(const std::vector<uint8_t>& cells, const std::string& comment)
{
    // Letters are handed out to the attributes in order of first use.
    static const char letter_pool[] = ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::map<uint8_t, char> letter_of;
    std::vector<uint8_t> order;
    for (int i = 0; i < 2000; ++i) {
        uint8_t a = cells[i * 2 + 1];
        // sizeof counts the closing zero, 64 in total, so the + 1 stops after the 63rd letter.
        // Attributes beyond that get none and show as '?' in the colour layer, which the parser
        // refuses because the legend lacks it.
        if (!letter_of.count(a) && order.size() + 1 < sizeof letter_pool) {
            letter_of[a] = letter_pool[order.size()];
            order.push_back(a);
        }
    }
    std::string out = comment + "[legend]\n";
    char line[32];
    // Goes by `order`, not by the map, which would sort by attribute; the legend thus lists the
    // letters in the order they were handed out.
    for (uint8_t a : order) {
        std::snprintf(line, sizeof line, "%c %02X\n", letter_of[a], a);
        out += line;
    }
    out += "[characters]\n";
    for (int r = 0; r < 25; ++r) {
        out += '|';
        for (int c = 0; c < 80; ++c) {
            uint8_t ch = cells[(r * 80 + c) * 2];
            // Stands in for a byte with no written form here; reading the text back gives a real
            // question mark.
            uint32_t cp = '?';
            if (ch >= 0x20 && ch < 0x7F) cp = ch;
            for (const auto& g : block_glyphs)
                if (g.cp437 == ch) cp = g.unicode;
            out += utf8(cp);
        }
        out += "|\n";
    }
    out += "[colours]\n";
    for (int r = 0; r < 25; ++r) {
        out += '|';
        // The count test comes before the [] lookup, which would add an empty entry for an
        // attribute without a letter.
        for (int c = 0; c < 80; ++c)
            out +=
                letter_of.count(cells[(r * 80 + c) * 2 + 1]) ? letter_of[cells[(r * 80 + c) * 2 + 1]] : '?';
        out += "|\n";
    }
    return out;
}
