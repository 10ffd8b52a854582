// Indexed pictures as terminal images: sixel and the kitty graphics protocol.
#include "platform/host/terminal/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/machine/machine.h"
#include "platform/screen/render.h"

// Turns the 320x200 indexed screen in m.vram into escape sequences that a terminal shows as an
// image. picture_place fits a centred 4:3 box into the terminal; picture_of_screen moves the
// cursor to that box and passes the pixels to sixel_encode or kitty_encode. Sixel pixels are
// scaled here by picture_scale, kitty pixels only when the cell size is known, and otherwise the
// terminal stretches them. The encoders append to out, while picture_scale replaces what its own
// out held. No state is kept between calls.
Picture_place picture_place(int term_cols, int term_rows, int cell_w, int cell_h)
{
    Picture_place p;
    if (term_cols <= 0 || term_rows <= 0) return p;
    if (cell_w <= 0 || cell_h <= 0) {
        // A cell about twice as high as wide: 4:3 is 8 columns to 3 rows.
        p.rows = std::min(term_rows, term_cols * 3 / 8);
        // At 80x25, rows is min(25, 30) = 25 and cols is 25 * 8 / 3 = 66.
        p.cols = std::min(term_cols, p.rows * 8 / 3);
    } else {
        long avail_w = static_cast<long>(term_cols) * cell_w;
        long avail_h = static_cast<long>(term_rows) * cell_h;
        long h = std::min(avail_h, avail_w * 3 / 4);
        // Whole sixel bands are six pixels high, so the height is cut to a multiple of 6. 80x25
        // cells of 8x16 give 640x400 pixels: h goes from 400 to 396 and w becomes 528.
        h -= h % 6;
        long w = h * 4 / 3;
        p.width = static_cast<int>(w);
        p.height = static_cast<int>(h);
        // Rounded up so that a partly covered cell counts: 528x396 takes 66 columns and 25 rows.
        // As w and h never exceed the available pixels, the result still fits the terminal.
        p.cols = static_cast<int>((w + cell_w - 1) / cell_w);
        p.rows = static_cast<int>((h + cell_h - 1) / cell_h);
    }
    p.col = (term_cols - p.cols) / 2;
    p.row = (term_rows - p.rows) / 2;
    return p;
}

void picture_scale(const uint8_t* pixels, int width, int height, int out_width, int out_height,
                   std::vector<uint8_t>& out)
{
    // Sized and zeroed before the checks, so an empty source gives a picture filled with index 0.
    out.assign(static_cast<size_t>(std::max(0, out_width)) * std::max(0, out_height), 0);
    if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) return;
    // The source column of each output column is worked out once and used for every row. It picks
    // the nearest pixel to the left without blending, as indices cannot be averaged: from 320 to
    // 640 wide, column 5 reads column 2.
    std::vector<int> source_x(static_cast<size_t>(out_width));
    for (int x = 0; x < out_width; ++x)
        source_x[x] = static_cast<int>(static_cast<long>(x) * width / out_width);
    for (int y = 0; y < out_height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(static_cast<long>(y) * height / out_height) * width;
        uint8_t* to = &out[static_cast<size_t>(y) * out_width];
        for (int x = 0; x < out_width; ++x) to[x] = row[source_x[x]];
    }
}

// --- Sixel ------------------------------------------------------------------------

static int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 255); }

static long distance(uint32_t a, uint32_t b)
{
    // The squared distance is enough, because the results are only compared with each other.
    long dr = channel(a, 16) - channel(b, 16), dg = channel(a, 8) - channel(b, 8),
         db = channel(a, 0) - channel(b, 0);
    return dr * dr + dg * dg + db * db;
}

// Palette index -> colour register, and the colours of the registers.
static void choose_registers(const uint8_t* pixels, size_t count, const uint32_t* palette, int registers,
                             int register_of[256], std::vector<uint32_t>& colours)
{
    long used[256] = {};
    for (size_t i = 0; i < count; ++i) ++used[pixels[i]];
    std::vector<int> present;
    for (int i = 0; i < 256; ++i) {
        register_of[i] = -1;
        if (used[i]) present.push_back(i);
    }
    // With too many colours, the most used ones get the registers. The stable sort keeps equal
    // counts in palette order, so the same pixels and palette give the same choice each time.
    if (static_cast<int>(present.size()) > registers) {
        std::stable_sort(present.begin(), present.end(), [&](int a, int b) { return used[a] > used[b]; });
        std::vector<int> dropped(present.begin() + registers, present.end());
        present.resize(static_cast<size_t>(registers));
        for (size_t r = 0; r < present.size(); ++r) register_of[present[r]] = static_cast<int>(r);
        // Each colour without a register borrows that of the nearest kept colour; on a tie the
        // lower register, the more used one or its equal, wins. This needs at least one register,
        // which the clamp in sixel_encode ensures.
        for (int index : dropped) {
            size_t best = 0;
            for (size_t r = 1; r < present.size(); ++r)
                if (distance(palette[index], palette[present[r]]) <
                    distance(palette[index], palette[present[best]]))
                    best = r;
            register_of[index] = static_cast<int>(best);
        }
    } else {
        for (size_t r = 0; r < present.size(); ++r) register_of[present[r]] = static_cast<int>(r);
    }
    colours.clear();
    // present is in register order by now, so colours[r] is the colour of register r.
    for (int index : present) colours.push_back(palette[index]);
}

static void put_run(std::string& out, char c, int n)
{
    // A counted run such as "!4~" takes three characters, so it saves nothing until a run is four
    // long.
    if (n >= 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "!%d", n);
        out += buf;
        out += c;
    } else {
        out.append(static_cast<size_t>(n), c);
    }
}

void sixel_encode(const uint8_t* pixels, int width, int height, const uint32_t* palette, int registers,
                  std::string& out)
{
    if (width <= 0 || height <= 0) return;
    registers = std::clamp(registers, 1, 256);
    int register_of[256];
    std::vector<uint32_t> colours;
    choose_registers(pixels, static_cast<size_t>(width) * height, palette, registers, register_of, colours);

    char buf[64];
    // Pixels of aspect 1:1 and the picture's size; every pixel is drawn.
    std::snprintf(buf, sizeof buf, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    out += buf;
    for (size_t r = 0; r < colours.size(); ++r) {
        // Sixel takes channels as percentages, rounded here: 255 gives 100 and 128 gives 50.
        auto percent = [&](int shift) { return (channel(colours[r], shift) * 100 + 127) / 255; };
        std::snprintf(buf, sizeof buf, "#%zu;2;%d;%d;%d", r, percent(16), percent(8), percent(0));
        out += buf;
    }

    int n_registers = static_cast<int>(colours.size());
    // Per register of this band: its six-pixel columns and its last column.
    std::vector<uint8_t> bits(static_cast<size_t>(n_registers) * width);
    // -1 means the register has not appeared in the current band. Only the registers listed in
    // in_band are reset for the next band, which spares a pass over all of them.
    std::vector<int> last(static_cast<size_t>(n_registers), -1);
    std::vector<int> in_band;
    for (int top = 0; top < height; top += 6) {
        for (int r : in_band) last[r] = -1;
        in_band.clear();
        int band = std::min(6, height - top);
        for (int dy = 0; dy < band; ++dy) {
            const uint8_t* row = pixels + static_cast<size_t>(top + dy) * width;
            for (int x = 0; x < width; ++x) {
                int r = register_of[row[x]];
                uint8_t* b = &bits[static_cast<size_t>(r) * width];
                // A register's columns are cleared when it first turns up in a band, since they
                // may still hold bits of an earlier band.
                if (last[r] < 0) {
                    in_band.push_back(r);
                    std::fill(b, b + width, 0);
                }
                last[r] = std::max(last[r], x);
                // The top row of the band is the lowest bit. A column with only its top two rows
                // set holds 3 and goes out as 63 + 3, the letter B.
                b[x] |= static_cast<uint8_t>(1 << dy);
            }
        }
        // Registers were noted in the order the pixels met them; sorting makes the output go by
        // register number.
        std::sort(in_band.begin(), in_band.end());
        for (size_t k = 0; k < in_band.size(); ++k) {
            int r = in_band[k];
            std::snprintf(buf, sizeof buf, "#%d", r);
            out += buf;
            const uint8_t* b = &bits[static_cast<size_t>(r) * width];
            // Columns past the register's last one are left out: nothing of it is there.
            for (int x = 0; x <= last[r];) {
                int run = 1;
                while (x + run <= last[r] && b[x + run] == b[x]) ++run;
                put_run(out, static_cast<char>(63 + b[x]), run);
                x += run;
            }
            // '$' returns to the left edge of the same band, so the next register is drawn over
            // the columns already sent.
            if (k + 1 < in_band.size()) out += '$';
        }
        // No new band after the last, so the image ends on its own last row.
        if (top + 6 < height) out += '-';
    }
    out += "\x1b\\";
}

// --- Kitty --------------------------------------------------------------------------

static void base64(const unsigned char* data, size_t len, std::string& out)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < len; i += 3) {
        // Three bytes make four digits, and missing bytes become '='. The single byte 0x4D gives
        // "TQ==".
        unsigned v = data[i] << 16;
        if (i + 1 < len) v |= data[i + 1] << 8;
        if (i + 2 < len) v |= data[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < len ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < len ? digits[v & 63] : '=';
    }
}

void kitty_encode(const uint8_t* pixels, int width, int height, const uint32_t* palette, int cols, int rows,
                  int image_id, std::string& out)
{
    if (width <= 0 || height <= 0) return;
    size_t count = static_cast<size_t>(width) * height;
    std::vector<unsigned char> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = palette[pixels[i]];
        rgb[i * 3] = static_cast<unsigned char>(c >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(c >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(c);
    }
    // Goes in as the room in the buffer and comes back as the bytes really used, so the encoding
    // below must take packed_len and not packed.size().
    uLongf packed_len = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<unsigned char> packed(packed_len);
    // The fastest level: a picture can change every frame, and art packs well anyway.
    if (compress2(packed.data(), &packed_len, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK) return;
    std::string payload;
    base64(packed.data(), packed_len, payload);

    char head[160];
    int n =
        std::snprintf(head, sizeof head, "a=T,f=24,o=z,s=%d,v=%d,i=%d,p=1,q=2,C=1", width, height, image_id);
    // The c and r keys make the terminal stretch the image over that many cells. They are left out
    // when the pixels already have their final size.
    if (cols > 0 && rows > 0) std::snprintf(head + n, sizeof head - n, ",c=%d,r=%d", cols, rows);
    // The kitty protocol allows at most 4096 characters of base64 in one escape, and pieces before
    // the last must be a multiple of 4 long. A payload of 10000 goes as 4096, 4096 and 1808.
    const size_t chunk = 4096;
    for (size_t at = 0; at < payload.size() || at == 0; at += chunk) {
        bool more = at + chunk < payload.size();
        out += "\x1b_G";
        if (at == 0) {
            out += head;
            out += ',';
        }
        // m=1 tells the terminal to wait for more data, and m=0 completes the image. The size and
        // format keys belong to the first piece only.
        out += more ? "m=1" : "m=0";
        if (at != 0) out += ",q=2";
        out += ';';
        out.append(payload, at, std::min(chunk, payload.size() - at));
        out += "\x1b\\";
        if (payload.empty()) break;
    }
}

// The capital A also frees the stored image data, not just the placements, and q=2 keeps the
// terminal from sending a reply that would arrive as input.
std::string kitty_delete_all() { return "\x1b_Ga=d,d=A,q=2\x1b\\"; }

void picture_of_screen(const Machine& m, Picture_protocol protocol, const Picture_place& place, int registers,
                       std::string& out)
{
    if (protocol == Picture_protocol::none || place.cols <= 0 || place.rows <= 0) return;
    uint32_t palette[256];
    // Read from the DAC on each call, so a change of palette shows even when the pixels stay the
    // same.
    for (int i = 0; i < 256; ++i) palette[i] = dac_colour(m, i) & 0xFFFFFF;
    char at[32];
    // Terminal positions count from 1, while the place counts from 0.
    std::snprintf(at, sizeof at, "\x1b[%d;%dH", place.row + 1, place.col + 1);
    out += at;
    bool sized = place.width > 0 && place.height > 0;
    if (protocol == Picture_protocol::sixel) {
        // Without the cell size, a cell is taken as 8x16 pixels, the VGA's own.
        int w = sized ? place.width : place.cols * 8;
        // Worked from left to right, this rounds down to whole sixel bands: 25 rows are 400
        // pixels, then 66 bands, then 396.
        int h = sized ? place.height : place.rows * 16 / 6 * 6;
        std::vector<uint8_t> scaled;
        picture_scale(m.vram, 320, 200, w, h, scaled);
        // A register count of 0 or less is taken as the full 256.
        sixel_encode(scaled.data(), w, h, palette, registers > 0 ? registers : 256, out);
    } else if (sized) {
        std::vector<uint8_t> scaled;
        picture_scale(m.vram, 320, 200, place.width, place.height, scaled);
        kitty_encode(scaled.data(), place.width, place.height, palette, 0, 0, 1, out);
    } else {
        // Without a cell size the raw 320x200 pixels are sent, and the terminal scales them to the
        // cells of the place, which gives the 4:3 shape.
        kitty_encode(m.vram, 320, 200, palette, place.cols, place.rows, 1, out);
    }
}
