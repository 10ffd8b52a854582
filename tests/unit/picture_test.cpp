// Terminal pictures: the place on the cell grid, nearest-neighbour scaling,
// and the sixel and kitty images decoded back to the pixels they carry.

#include "platform/host/terminal/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

// --- A sixel decoder, enough for what the encoder may write -------------------

struct Decoded {
    // Stays 0 by 0 unless the raster attributes are read, so a stream refused for its frame leaves
    // an empty picture.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB; 0xFF000000 where nothing was drawn
    // Holds just the registers the stream itself defines, so its size tells how many colours the
    // encoder spent.
    std::map<int, uint32_t> registers;
    bool ok = false;
};

// Leaves i on the first character that is no digit, and gives 0 without moving when there is none.
// The separator is the caller's to step over, hence the ++i between calls.
static int number(const std::string& s, size_t& i)
{
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
}

// Strict on purpose: each early return leaves ok false, so a wrong frame, an unknown character or
// a pixel out of bounds fails the caller's check on ok. Works through the bands with a pen made of
// x, band and colour.
Decoded decode_sixel(const std::string& s)
{
    Decoded d;
    size_t q = s.find('q');
    if (s.compare(0, 2, "\x1bP") != 0 || q == std::string::npos || s.size() < 2 ||
        s.compare(s.size() - 2, 2, "\x1b\\") != 0)
        return d;
    // Raster attributes: "Pan;Pad;Ph;Pv
    if (q + 1 >= s.size() || s[q + 1] != '"') return d;
    size_t i = q + 2;
    int a = number(s, i);
    ++i;
    int b = number(s, i);
    ++i;
    d.width = number(s, i);
    ++i;
    d.height = number(s, i);
    if (a != 1 || b != 1) return d;
    // The fill value has its top byte set, which no 0xRRGGBB colour has, so a pixel the encoder
    // forgot can't pass for black.
    d.pixels.assign(static_cast<size_t>(d.width) * d.height, 0xFF000000u);
    int x = 0, band = 0, colour = 0;
    // Stops short of the two-byte terminator, which would otherwise be read as picture data and
    // refused.
    size_t end = s.size() - 2;
    while (i < end) {
        char c = s[i];
        if (c == '#') {
            ++i;
            int reg = number(s, i);
            // With a semicolon the register is defined and then selected; a bare "#5" just
            // selects. Colour space 2 is RGB in percent, the one kind accepted here.
            if (i < end && s[i] == ';') {
                ++i;
                int space = number(s, i);
                ++i;
                int r = number(s, i);
                ++i;
                int g = number(s, i);
                ++i;
                int bl = number(s, i);
                if (space != 2) return d;
                // Rounds to the nearest: 50 percent gives (12750 + 50) / 100 = 128, and 100
                // percent gives exactly 255.
                auto to8 = [](int p) { return static_cast<uint32_t>((p * 255 + 50) / 100); };
                d.registers[reg] = to8(r) << 16 | to8(g) << 8 | to8(bl);
            }
            colour = reg;
            // number() has already moved i to the next character, so the ++i at the foot of the
            // loop would lose one.
            continue;
        }
        int repeat = 1;
        // In "!640~" the count leaves i on the "~", which becomes the character to draw 640 times;
        // the ++i at the foot then passes it.
        if (c == '!') {
            ++i;
            repeat = number(s, i);
            c = s[i];
        }
        // A carriage return keeps the band, so the next colour is laid over the same six rows; "-"
        // goes on to the next six.
        if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            ++band;
        } else if (c >= '?' && c <= '~') {
            // Six bits, the lowest being the top row: "?" is 0 and draws nothing, "@" is 1 and
            // draws the top pixel, "~" is 63 and fills the column.
            int bits = c - '?';
            for (int k = 0; k < repeat; ++k, ++x)
                for (int dy = 0; dy < 6; ++dy)
                    if (bits & (1 << dy)) {
                        int y = band * 6 + dy;
                        // Bounds are checked for set bits alone, so a picture 61 rows high may use
                        // an eleventh band as long as only its top row is drawn. A colour must be
                        // defined before it is drawn with.
                        if (x >= d.width || y >= d.height || !d.registers.count(colour)) return d;
                        d.pixels[static_cast<size_t>(y) * d.width + x] = d.registers[colour];
                    }
        } else {
            return d;
        }
        ++i;
    }
    d.ok = true;
    return d;
}

// A 6-bit DAC value as 8 bits, as the front ends give the palette.
static uint32_t dac8(int v) { return static_cast<uint32_t>((v * 255 + 31) / 63); }

// A palette of 256 distinct colours, 6-bit steps as the DAC has them.
std::vector<uint32_t> test_palette()
{
    std::vector<uint32_t> p(256);
    // Red takes the low six bits of i and blue the high six. Together they hold all eight, so no
    // two entries are equal and a wrong index always shows as a wrong colour.
    for (int i = 0; i < 256; ++i) p[i] = dac8(i & 63) << 16 | dac8((i * 7) & 63) << 8 | dac8(i >> 2);
    return p;
}

// A mode 13h picture using all 256 colours in bands, blocks and single pixels.
std::vector<uint8_t> test_picture()
{
    std::vector<uint8_t> pic(64000);
    // The upper half runs diagonally through all 256 values, so neighbours differ and runs stay
    // short. The lower half is blocks of 20 by 25 pixels, which give long runs.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            pic[y * 320 + x] = static_cast<uint8_t>(y < 100 ? (x + y) & 255 : (x / 20 * 16 + y / 25) & 255);
    return pic;
}

// The nearest colour the sixel percentages can carry.
uint32_t through_percent(uint32_t c)
{
    // Repeats the trip an 8-bit channel makes, to a rounded percentage and back by the decoder's
    // to8. A channel of 4 becomes 2 percent and returns as 5, so the palette colour itself can't
    // be compared with the decoded one.
    auto ch = [&](int shift) {
        uint32_t v = (c >> shift) & 255;
        uint32_t p = (v * 100 + 127) / 255;
        return (p * 255 + 50) / 100;
    };
    return ch(16) << 16 | ch(8) << 8 | ch(0);
}

TEST(PicturePlace, FitsAtFourToThreeOnTheCellGrid)
{
    struct Case {
        int cols, rows, cw, ch;
        Picture_place want;
    };
    // For 80 by 25 cells of 7 by 15 the height is 375 pixels, cut to 372 for 62 whole bands; the
    // width is 372 * 4 / 3 = 496. That touches 71 columns, and (80 - 71) / 2 leaves 4 at the left.
    // No columns at all must give an all-zero place.
    const Case cases[] = {
        // Cells of unknown size: the half-block grid, 8 columns to 3 rows.
        {80, 24, 0, 0, {8, 0, 64, 24, 0, 0}},
        {80, 25, 0, 0, {7, 0, 66, 25, 0, 0}},
        {200, 60, 0, 0, {20, 0, 160, 60, 0, 0}},
        {80, 60, 0, 0, {0, 15, 80, 30, 0, 0}},
        // Known cells: pixels, a height of whole sixel bands, centred cells.
        {80, 24, 10, 20, {8, 0, 64, 24, 640, 480}},
        {100, 30, 9, 18, {10, 0, 80, 30, 720, 540}},
        {80, 25, 7, 15, {4, 0, 71, 25, 496, 372}},
        {200, 60, 8, 16, {20, 0, 160, 60, 1280, 960}},
        {80, 60, 10, 20, {0, 15, 80, 30, 800, 600}},
        {0, 24, 10, 20, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Picture_place p = picture_place(c.cols, c.rows, c.cw, c.ch);
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " cells of " +
                     std::to_string(c.cw) + "x" + std::to_string(c.ch));
        EXPECT_EQ(p.col, c.want.col);
        EXPECT_EQ(p.row, c.want.row);
        EXPECT_EQ(p.cols, c.want.cols);
        EXPECT_EQ(p.rows, c.want.rows);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
    }
}

TEST(PicturePlace, NeverLeavesTheTerminal)
{
    for (int cols = 1; cols <= 240; cols += 7)
        for (int rows = 1; rows <= 90; rows += 5)
            for (int cw : {0, 6, 9, 11})
                for (int ch : {0, 13, 17, 24}) {
                    // A cell size is known in both directions or in neither, so a zero width takes
                    // the height with it.
                    Picture_place p = picture_place(cols, rows, cw, cw ? ch : 0);
                    ASSERT_GE(p.col, 0);
                    ASSERT_GE(p.row, 0);
                    ASSERT_LE(p.col + p.cols, cols) << cols << "x" << rows << " " << cw << "x" << ch;
                    ASSERT_LE(p.row + p.rows, rows) << cols << "x" << rows << " " << cw << "x" << ch;
                    // The pixel rules hold only where there is a pixel size. A height divisible by
                    // 6 is also divisible by 3, so the 4:3 width is exact and can be tested for
                    // equality.
                    if (cw && p.height > 0) {
                        ASSERT_EQ(p.height % 6, 0);
                        ASSERT_LE(p.width, cols * cw);
                        ASSERT_LE(p.height, rows * ch);
                        ASSERT_EQ(p.width, p.height * 4 / 3);
                    }
                }
}

TEST(PictureScale, NearestNeighbourKeepsEveryIndex)
{
    std::vector<uint8_t> pic = test_picture();
    std::vector<uint8_t> out;
    // Twice the size each way makes every source pixel a 2 by 2 block: output (5, 3) must be
    // source (2, 1). Indexes are compared, since a blend of two palette indexes would be some
    // unrelated colour.
    picture_scale(pic.data(), 320, 200, 640, 400, out);
    ASSERT_EQ(out.size(), 640u * 400u);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(out[y * 640 + x], pic[(y / 2) * 320 + x / 2]) << x << "," << y;
    // Down to fewer pixels: each is one of the source pixels it stands for.
    picture_scale(pic.data(), 320, 200, 160, 100, out);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_EQ(out[y * 160 + x], pic[(y * 2) * 320 + x * 2]);
    // The vector still holds the 16000 bytes of the call before, so this shows that an empty
    // target clears it.
    picture_scale(pic.data(), 320, 200, 0, 100, out);
    EXPECT_TRUE(out.empty());
}

// Encoded and decoded back: every pixel in its own palette colour, at any
// size, a height that is not a whole band included.
TEST(Sixel, DecodesBackToThePicture)
{
    std::vector<uint8_t> pic = test_picture();
    std::vector<uint32_t> pal = test_palette();
    // 200 rows are 33 bands and 2 rows over, 61 are ten bands and one row; 496 by 372 has whole
    // bands but an uneven scale.
    for (auto [w, h] : {std::pair{320, 200}, {496, 372}, {100, 61}, {1, 1}}) {
        std::vector<uint8_t> scaled;
        picture_scale(pic.data(), 320, 200, w, h, scaled);
        std::string out;
        sixel_encode(scaled.data(), w, h, pal.data(), 256, out);
        Decoded d = decode_sixel(out);
        ASSERT_TRUE(d.ok) << w << "x" << h;
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        // Compares colours and not register numbers, which leaves the encoder free to number its
        // registers as it likes.
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(d.pixels[i], through_percent(pal[scaled[i]])) << "pixel " << i % w << "," << i / w;
    }
}

// Run lengths shorten a flat picture to a few bytes a band.
TEST(Sixel, FlatAreasAreRunLengths)
{
    std::vector<uint8_t> pic(640 * 480, 3);
    std::vector<uint32_t> pal = test_palette();
    std::string out;
    sixel_encode(pic.data(), 640, 480, pal.data(), 256, out);
    // 480 rows are 80 bands, so the limit leaves about 15 bytes for each; written out without runs
    // the bands would take 51200.
    EXPECT_LT(out.size(), 1200u);
    EXPECT_NE(out.find("!640~"), std::string::npos);
    Decoded d = decode_sixel(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.registers.size(), 1u);
}

// A terminal with fewer colour registers: the most used colours stay exact,
// the rare ones take the nearest of them, and no register past the limit is
// named.
TEST(Sixel, FewerRegistersKeepTheMostUsedColours)
{
    // Six colours compete for four registers: four fill a quarter of the picture each, about 900
    // pixels, and the two near ones have a single pixel each, in opposite corners.
    std::vector<uint32_t> pal(256, 0);
    pal[10] = 0xFF0000;
    pal[20] = 0x00FF00;
    pal[30] = 0x0000FF;
    pal[40] = 0xFFFFFF;
    pal[41] = 0xF0F0F0;  // near white
    pal[11] = 0xE00010;  // near red
    std::vector<uint8_t> pic(60 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            pic[y * 60 + x] = static_cast<uint8_t>(y < 30 ? (x < 30 ? 10 : 20) : (x < 30 ? 30 : 40));
    pic[0] = 11;
    pic[59 * 60 + 59] = 41;
    std::string out;
    sixel_encode(pic.data(), 60, 60, pal.data(), 4, out);
    Decoded d = decode_sixel(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.registers.size(), 4u);
    for (auto& [reg, colour] : d.registers) EXPECT_LT(reg, 4);
    // This pixel was the near red and must come back as the full one. The four kept colours have
    // only 0 and 255 in their channels, which pass through percentages unchanged, so they are
    // compared directly.
    EXPECT_EQ(d.pixels[0], 0xFF0000u);
    EXPECT_EQ(d.pixels[59 * 60 + 59], 0xFFFFFFu);
    EXPECT_EQ(d.pixels[45 * 60 + 10], 0x0000FFu);
    EXPECT_EQ(d.pixels[10 * 60 + 45], 0x00FF00u);
}

// --- Peer: libsixel's decoder reads what we write --------------------------------

bool read_png_rgb(const std::string& path, int& w, int& h, std::vector<uint32_t>& px)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Must be set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE
    // works out the buffer from it.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    px.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint32_t{buf[i * 3]} << 16 | uint32_t{buf[i * 3 + 1]} << 8 | buf[i * 3 + 2];
    return true;
}

TEST(Sixel, PeerDecoderAgrees)
{
    if (std::system("command -v sixel2png > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sixel2png (libsixel-bin) is not installed";
    std::vector<uint8_t> pic = test_picture();
    std::vector<uint32_t> pal = test_palette();
    std::vector<uint8_t> scaled;
    picture_scale(pic.data(), 320, 200, 480, 300, scaled);
    std::string out;
    sixel_encode(scaled.data(), 480, 300, pal.data(), 256, out);
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a string
    // literal.
    char dir_template[] = "/tmp/picture_test_XXXXXX";
    std::string dir = mkdtemp(dir_template);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sixel2png opens it.
    std::ofstream(dir + "/p.six", std::ios::binary) << out;
    std::string cmd = "sixel2png -i " + dir + "/p.six -o " + dir + "/p.png";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(read_png_rgb(dir + "/p.png", w, h, px));
    std::system(("rm -rf " + dir).c_str());
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 300);
    int off = 0;
    for (int i = 0; i < w * h; ++i) {
        uint32_t want = through_percent(pal[scaled[i]]);
        // Allows 3 in each channel, a little over one percent step of 2.55, for a decoder that
        // rounds differently. The break counts a pixel once however many channels are off.
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((px[i] >> shift) & 255) - static_cast<int>((want >> shift) & 255)) >
                3) {
                ++off;
                break;
            }
    }
    EXPECT_EQ(off, 0);
}

// --- Kitty ----------------------------------------------------------------------------

struct Kitty_image {
    std::map<std::string, std::string> keys;  // of the first chunk
    std::vector<unsigned char> rgb;
    size_t chunks = 0;
    size_t largest_chunk = 0;
    bool ok = false;
};

// Collects six bits a digit and gives out a byte once eight are there. For "TW" that is 19 << 6 |
// 22 = 1238 in 12 bits; 1238 >> 4 is 77, "M", and four bits wait for the next digit.
std::vector<unsigned char> unbase64(const std::string& s)
{
    std::vector<unsigned char> out;
    unsigned v = 0;
    int bits = 0;
    for (char c : s) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr also finds the terminating NUL, so a zero byte would count as a 65th digit
        // without this test.
        const char* p = c ? std::strchr(digits, c) : nullptr;
        if (!p) continue;  // '=' padding
        v = v << 6 | static_cast<unsigned>(p - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(v >> bits));
        }
    }
    return out;
}

// Reads the chunks one after the other, joins their payloads, and only then undoes the base64 and
// the zlib packing. As with the sixel decoder, ok is set only when every step held.
Kitty_image decode_kitty(const std::string& s)
{
    Kitty_image k;
    std::string payload;
    size_t at = 0;
    bool more = true;
    while (more) {
        // Also catches a stream that promises another chunk and then ends, since nothing is left
        // to compare at the end of the string.
        if (s.compare(at, 3, "\x1b_G") != 0) return k;
        size_t st = s.find("\x1b\\", at);
        size_t semi = s.find(';', at);
        if (st == std::string::npos || semi == std::string::npos || semi > st) return k;
        std::string control = s.substr(at + 3, semi - at - 3);
        std::map<std::string, std::string> keys;
        for (size_t i = 0; i <= control.size();) {
            size_t comma = control.find(',', i);
            std::string kv = control.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            size_t eq = kv.find('=');
            if (eq != std::string::npos) keys[kv.substr(0, eq)] = kv.substr(eq + 1);
            if (comma == std::string::npos) break;
            i = comma + 1;
        }
        // The first chunk describes the image and its keys are kept for the tests.
        if (k.chunks == 0)
            k.keys = keys;
        else if (keys.size() != 2 || !keys.count("m") || keys["q"] != "2")
            return k;  // later chunks carry only m (and q)
        // A chunk without the key reads as an empty string and so ends the image.
        more = keys["m"] == "1";
        std::string part = s.substr(semi + 1, st - semi - 1);
        k.largest_chunk = std::max(k.largest_chunk, part.size());
        payload += part;
        ++k.chunks;
        at = st + 2;
    }
    // Nothing may follow the last chunk.
    if (at != s.size()) return k;
    std::vector<unsigned char> packed = unbase64(payload);
    uLongf len = static_cast<uLongf>(std::stoi(k.keys["s"]) * std::stoi(k.keys["v"]) * 3);
    k.rgb.resize(len);
    // uncompress sets len to the bytes it really produced. Too much data is an error by itself,
    // but too little still gives Z_OK, so the length is compared as well.
    if (uncompress(k.rgb.data(), &len, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        len != k.rgb.size())
        return k;
    k.ok = true;
    return k;
}

TEST(Kitty, DecodesBackToThePicture)
{
    std::vector<uint8_t> pic = test_picture();
    std::vector<uint32_t> pal = test_palette();
    std::string out;
    kitty_encode(pic.data(), 320, 200, pal.data(), 64, 24, 7, out);
    Kitty_image k = decode_kitty(out);
    ASSERT_TRUE(k.ok);
    // Makes sure the picture is large enough to reach the rules for later chunks.
    EXPECT_GT(k.chunks, 1u);
    EXPECT_LE(k.largest_chunk, 4096u);
    EXPECT_EQ(k.keys["a"], "T");
    EXPECT_EQ(k.keys["f"], "24");
    EXPECT_EQ(k.keys["o"], "z");
    EXPECT_EQ(k.keys["s"], "320");
    EXPECT_EQ(k.keys["v"], "200");
    EXPECT_EQ(k.keys["i"], "7");
    EXPECT_EQ(k.keys["q"], "2");  // no reply to read back
    EXPECT_EQ(k.keys["C"], "1");  // the cursor stays, so nothing scrolls
    EXPECT_EQ(k.keys["c"], "64");
    EXPECT_EQ(k.keys["r"], "24");
    // Kitty data carry whole bytes, so the palette colours must match exactly, without
    // through_percent.
    for (int i = 0; i < 64000; ++i) {
        uint32_t got = uint32_t{k.rgb[i * 3]} << 16 | uint32_t{k.rgb[i * 3 + 1]} << 8 | k.rgb[i * 3 + 2];
        ASSERT_EQ(got, pal[pic[i]]) << "pixel " << i;
    }
}

// Without a cell count the picture is shown at its own pixel size: a small
// one fits in one chunk.
TEST(Kitty, OwnSizeWithoutCells)
{
    std::vector<uint8_t> pic(8 * 6, 1);
    std::vector<uint32_t> pal = test_palette();
    std::string out;
    kitty_encode(pic.data(), 8, 6, pal.data(), 0, 0, 1, out);
    Kitty_image k = decode_kitty(out);
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.chunks, 1u);
    EXPECT_EQ(k.keys.count("c"), 0u);
    EXPECT_EQ(k.keys.count("r"), 0u);
    EXPECT_EQ(k.keys["m"], "0");
    EXPECT_EQ(k.rgb[0] << 16 | k.rgb[1] << 8 | k.rgb[2], static_cast<int>(pal[1]));
}

// The machine's own screen: its frame buffer in its DAC colours, at the
// place's top-left cell.
TEST(PictureOfScreen, FrameBufferInDacColours)
{
    machine_create_private();
    set_video_mode(0x13);
    Machine& m = *machine();
    // Left half index 1, right half index 200, so one pixel from each end of a row shows both DAC
    // entries.
    for (int i = 0; i < 64000; ++i) m.vram[i] = static_cast<uint8_t>(i % 320 < 160 ? 1 : 200);
    uint8_t one[3] = {63, 0, 32}, other[3] = {10, 20, 30};
    std::memcpy(&m.dac[1 * 3], one, 3);
    std::memcpy(&m.dac[200 * 3], other, 3);
    uint32_t want_one = dac8(63) << 16 | dac8(0) << 8 | dac8(32);
    uint32_t want_other = dac8(10) << 16 | dac8(20) << 8 | dac8(30);

    // 24 rows of 13 pixels are 312, already 52 whole bands, and the width is 416. That covers 70
    // of the 80 columns, leaving 5 at the left, which the cursor sequence, counting from 1, names
    // column 6.
    Picture_place place = picture_place(80, 24, 6, 13);
    std::string out;
    picture_of_screen(m, Picture_protocol::sixel, place, 0, out);
    ASSERT_EQ(out.rfind("\x1b[1;6H", 0), 0u) << "the cursor goes to the place first";
    // The decoder wants the image at the very start, so the cursor movement before it is cut off.
    Decoded d = decode_sixel(out.substr(out.find("\x1bP")));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 416);
    EXPECT_EQ(d.height, 312);
    EXPECT_EQ(d.pixels[0], through_percent(want_one));
    EXPECT_EQ(d.pixels[415], through_percent(want_other));

    out.clear();
    picture_of_screen(m, Picture_protocol::kitty, place, 0, out);
    Kitty_image k = decode_kitty(out.substr(out.find("\x1b_G")));
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.keys["s"], "416");
    EXPECT_EQ(k.keys.count("c"), 0u);
    EXPECT_EQ(uint32_t{k.rgb[0]} << 16 | uint32_t{k.rgb[1]} << 8 | k.rgb[2], want_one);

    // Cells of unknown size: the terminal scales the picture to the cells.
    out.clear();
    // With no pixel size to scale to, the image keeps its 320 columns and the cell counts of the
    // place are sent instead.
    picture_of_screen(m, Picture_protocol::kitty, picture_place(80, 24, 0, 0), 0, out);
    k = decode_kitty(out.substr(out.find("\x1b_G")));
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.keys["s"], "320");
    EXPECT_EQ(k.keys["c"], "64");
    EXPECT_EQ(k.keys["r"], "24");

    // Emptied first, so that an empty result proves the call wrote nothing.
    out.clear();
    picture_of_screen(m, Picture_protocol::none, place, 0, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
