// The browser's pack: the catalogue's, its records as the model's entries;
// a piece played or read into cells, and its pixels a line at a time.
#include "tools/vorteq/browse_pack.h"

#include <algorithm>

#include "tools/ansi2png/ansi2png.h"
#include "tools/gallery/draw.h"

// Turns the catalogue's pieces into what the front ends show. A piece first becomes a Picture of
// character cells, by playing its bytes through the interpreter or by a format's reader. The size
// functions and browse_draw_lines then make pixels of that Picture under a Browse_look, and
// browse_thumbnail averages such lines down to a small image. The iCE, 9-dot and aspect switches
// act only in that second step, so the cells keep what each setting needs. A letter is taken as 16
// lines high unless the Picture carries its own font.
constexpr int cell_lines = 16;

bool browse_open_pack(const std::string& path, Catalog& out, std::string& why)
{
    if (catalog_open(path, out, why)) return true;
    why = path + ": " + why;
    return false;
}

Browse_entry browse_entry(const Piece& piece)
{
    Browse_entry e;
    e.name = piece.name;
    e.info = piece.kind == Piece_kind::info;
    // A piece with no record keeps the model's defaults: empty credits, no comments, the three
    // switches off.
    if (const auto& r = piece.sauce) {
        e.title = cp437_text(r->title);
        e.author = cp437_text(r->author);
        e.group = cp437_text(r->group);
        e.date = sauce_date_text(r->date);
        for (const std::string& line : r->comments) e.comments.push_back(cp437_text(line));
        e.ice = sauce_ice(*r);
        // Only an explicit eight sets this; any other spacing value leaves the entry at 9 dots.
        e.eight_dots = sauce_spacing(*r) == Sauce_spacing::eight;
        e.legacy_aspect = sauce_aspect(*r) == Sauce_aspect::legacy;
    }
    return e;
}

std::vector<Browse_entry> browse_entries(const Catalog& catalog)
{
    std::vector<Browse_entry> out;
    out.reserve(catalog.pieces.size());
    for (const Piece& p : catalog.pieces) out.push_back(browse_entry(p));
    return out;
}

// --- Drawing -----------------------------------------------------------------------

std::size_t browse_data_size(const Piece& piece)
{
    // The record's size is held to the bytes there are: a record claiming 5000 for a piece of 3000
    // gives 3000, and one claiming 2900 keeps the last 100 from being played.
    return piece.sauce ? std::min(piece.sauce->data_size, piece.bytes.size()) : piece.bytes.size();
}

// Shared by browse_cells and browse_screen_cells, which differ only in `tall`: the whole drawing
// or its last screen. `out` is written only after the play succeeds, so a failure leaves the
// caller's picture as it was.
static bool play(const Piece& piece, std::size_t prefix, bool tall, Picture& out, std::string& why)
{
    catalog_draw_start();
    Sauce_picture screen;
    if (piece.sauce && piece.sauce->data_type == 1 && sauce_width(*piece.sauce) == 40) screen.columns = 40;
    screen.ice_colours = true;  // keep the bright bit: the switch decides
    // npos is the largest size_t, so the minimum turns it into the whole of the data.
    FILE* in = catalog_piece_file(piece, std::min(prefix, browse_data_size(piece)), why);
    if (!in) return false;
    Drawing d;
    const bool played = play_file(in, tall, d, why, screen);
    std::fclose(in);
    if (!played) return false;
    out = Picture{};
    out.format = piece.format;
    out.width = d.columns;
    out.height = d.rows;
    out.cells.resize(static_cast<std::size_t>(out.width) * out.height);
    // The player's rows lie 160 elements apart whatever the width, while the picture's are packed:
    // at 40 columns row 2 is read from 320 and written from cell 80.
    for (int r = 0; r < d.rows; ++r)
        cells_from_attributes(&d.cells[static_cast<std::size_t>(r) * 160],
                              static_cast<std::size_t>(d.columns), true,
                              &out.cells[static_cast<std::size_t>(r) * out.width]);
    for (uint32_t c : d.palette) out.palette.push_back(c & 0xFFFFFF);
    out.ice = true;
    return true;
}

bool browse_cells(const Piece& piece, std::size_t prefix, Picture& out, std::string& why)
{
    // Other formats try their reader first, which takes the whole file and ignores `prefix`. When
    // it gives no picture the piece is played as text after all.
    if (piece.format != Art_format::ansi && piece.format != Art_format::ascii) {
        Loaded_art art = load_art(piece.bytes.data(), piece.bytes.size(), piece.name);
        if (art.picture) {
            out = std::move(*art.picture);
            return true;
        }
    }
    return play(piece, prefix, true, out, why);
}

bool browse_screen_cells(const Piece& piece, std::size_t prefix, Picture& out, std::string& why)
{
    return play(piece, prefix, false, out, why);
}

static int cell_width(const Browse_look& look) { return look.nine ? 9 : 8; }
static int font_height(const Picture& p) { return p.font.bitmaps.empty() ? cell_lines : p.font.height; }

int browse_picture_width(const Picture& p, const Browse_look& look)
{
    // An empty picture still counts as one column, here as in source_height, so callers can divide
    // by the size.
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
    // 25 rows of 16 lines are 400. At 9 dots that gives (400 * 9 * 60 + 200) / 400 = 540, and
    // 720x540 is 4:3; at 8 dots it gives 480 for 640. The 200 rounds to the nearest line.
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
        // The sizes of an empty picture are at least one cell though it may have no cells, so it
        // is caught here before any is read.
        if (at < 0 || at >= height || p.width <= 0 || p.height <= 0) {
            std::fill(line, line + width, 0u);
            continue;
        }
        const long long sy = static_cast<long long>(at) * source_height(p) / height;
        const int r = static_cast<int>(sy / fh);
        std::copy_n(&p.cells[static_cast<std::size_t>(r) * p.width], columns, row.begin());
        // Without iCE the background loses its bright bit, so 12 becomes 4. This is done on the
        // copied row, leaving the picture's cells whole for when the switch is turned on.
        // True-colour backgrounds are colours, not indices, and stay.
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
    // `height` is a result: 720x400 brought to a width of 180 gives 100. It is at least 1 even for
    // a very flat picture.
    height = std::max(1, static_cast<int>(static_cast<long long>(top) * width / full_w));
    std::vector<uint32_t> src(static_cast<std::size_t>(full_w) * top);
    browse_draw_lines(p, look, 0, top, src.data());
    out.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * top / height);
        // At least one source line, and below one column, goes into each pixel. So `n` is not 0
        // when the thumbnail is larger than the picture, where neighbouring pixels repeat the same
        // source.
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
