// ansi2png: one machine in this process plays file after file through the
// viewer's own playing function, and each picture goes out as an indexed PNG.
#include "tools/ansi2png/ansi2png.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "formats/formats.h"
#include "platform/console/console.h"
#include "platform/host/record/record_wire.h"
#include "platform/machine/cp437.h"
#include "platform/machine/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/retrace.h"
#include "platform/machine/sauce.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/cells.h"
#include "platform/screen/png_writer.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"
#include "tools/ansi2png/outputs.h"
#include "viewer/ansi/ansi.h"
#include "viewer/state.h"
#include "viewer/view.h"

namespace {

// Lines in a glyph, and its bytes too: font_8x16 holds one byte a line, so the bitmap of character
// ch starts at ch * 16.
constexpr int cell_rows = 16;
constexpr int cell_dots = 9;
constexpr int wide_columns = 80;
// A cell is two bytes, the character and then its attribute. Kept rows lie this far apart even
// when the drawing is 40 columns wide.
constexpr int row_bytes = wide_columns * 2;
// What the viewer's file list leaves for the file it opens: its box colour
// (bright white on blue), the background then set back to black.
constexpr uint8_t view_start_attr = 0x0F;
// Pace of the fastest viewing speed: no waits, nothing else changes.
constexpr int16_t fastest_speed = 4;
// More files than this and a terminal on stderr: a progress line.
constexpr int progress_from = 10;
constexpr int64_t bits_a_byte = 10;  // a start bit, eight, a stop bit

}  // namespace

// Rows of the drawing so far, 80 cells each (a 40-column row padded with
// black blanks), at most tall_rows_max of them.
static std::vector<uint8_t> drawn_cells;
// Whether any row so far was 80 columns wide.
static bool drawn_wide = false;
// Every row the drawing has had, kept or past the limit.
static long long rows_drawn = 0;

// Appends one row to the drawing. It is the scroll-off hook while a tall file plays, and
// take_drawing calls it for the rows of the screen, so the limit and the padding hold for both.
static void keep_row(const uint8_t* cells, int columns)
{
    // Counted before the limit is tested, so that the note about a cut drawing can tell its full
    // height.
    ++rows_drawn;
    if (drawn_cells.size() >= static_cast<size_t>(tall_rows_max) * row_bytes) return;
    const int n = columns < wide_columns ? columns : wide_columns;
    // The offset is taken before the resize and the address after it, since growing the vector may
    // move its storage.
    const size_t at = drawn_cells.size();
    drawn_cells.resize(at + row_bytes);
    std::memcpy(&drawn_cells[at], cells, static_cast<size_t>(n) * 2);
    for (int c = n; c < wide_columns; ++c) {
        drawn_cells[at + c * 2] = ' ';
        drawn_cells[at + c * 2 + 1] = 0x00;
    }
    // One row wider than 40 columns makes the whole drawing 80 columns wide, and its 40-column
    // rows then end in black blanks.
    if (n > 40) drawn_wide = true;
}

// Sets up the machine that play_file and play_paced draw on, so it has to run before either. The
// machine is created first because the lines after it work on it.
void ansi2png_start()
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    ansi_init();
    // As the viewer runs: Ctrl-Break does not end it.
    break_check = false;
    view_speed = fastest_speed;
}

// The screen as the viewer has it when it starts on a file: a menu key put
// the colour text screen up afresh, the file list left its colours, and the
// terminal starts clean (the viewer's goes on from its last file; a batch of
// unrelated files must not).
static void prepare_screen(int columns)
{
    // A width of 40 gives mode 1 and any other value mode 3. The attribute is set before the
    // screen is cleared and after the mode is set, so neither undoes it for the playing that
    // follows.
    ansi_reset();
    text_mode(columns == 40 ? 1 : 3);
    text_attr = view_start_attr;
    clear_screen();
    uint16_t entry;
    // Takes out whatever is still queued, so that nothing left from before this file is read while
    // it plays.
    while (ring_get(entry)) {}
}

// Judged by the bitmap and not by the code, so any character without a dot in the font counts as
// blank, not just the space.
static bool glyph_blank(uint8_t ch)
{
    const unsigned char* g = &font_8x16[ch * cell_rows];
    for (int y = 0; y < cell_rows; ++y)
        if (g[y]) return false;
    return true;
}

// Rows 1..n of the screen hold everything it shows: a glyph, or a
// background other than black (bit 7 one too, with iCE colours).
static int screen_rows_used(const Machine& m, int columns, bool ice_colours)
{
    // A space with attribute 87h counts as drawn with iCE colours, where bit 7 is part of the
    // background (87h & F0h = 80h), and as blank without them, where it is the blink bit (87h &
    // 70h = 0).
    const uint8_t background = ice_colours ? 0xF0 : 0x70;
    // Goes from the bottom up and stops at the first row that shows something. The row number
    // counts from 1, so it is also the number of rows to keep, blank ones in between included.
    for (int row = text_rows; row > 0; --row) {
        const uint8_t* cells = &m.text[(row - 1) * columns * 2];
        for (int c = 0; c < columns; ++c)
            if (!glyph_blank(cells[c * 2]) || (cells[c * 2 + 1] & background) != 0) return row;
    }
    // A blank screen adds no row; take_drawing puts in a blank one if nothing had scrolled off
    // either.
    return 0;
}

// The caller passes errno as an argument, so it should still be the value of the call that failed:
// nothing that may set it belongs in between.
static std::string error_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The settings for playing with --as-viewer --sauce. Without a record the result keeps its
// defaults. draw_as_recorded makes its own from a Sauce_record.
Sauce_picture sauce_picture(const Sauce* record)
{
    Sauce_picture p;
    if (!record) return p;
    p.ice_colours = sauce_ice_colours(*record);
    const int columns = sauce_columns(*record);
    if (columns == 40) p.columns = 40;
    // Narrower art fits the 80 columns as it is; wider art wraps as the viewer shows it.
    if (columns > 80)
        p.note = "the SAUCE record says " + std::to_string(columns) +
                 " columns; drawn at 80, as the viewer shows it";
    return p;
}

static void take_drawing(bool tall, const Sauce_picture& sauce, Drawing& out);

// Plays one file from the top of a fresh screen and leaves the result in `out`. The machine, the
// hook and the drawn_ variables are shared by the whole process, so files are played one after the
// other on a single thread.
bool play_file(FILE* in, bool tall, Drawing& out, std::string& why, const Sauce_picture& sauce)
{
    prepare_screen(sauce.columns);
    drawn_cells.clear();
    drawn_wide = false;
    rows_drawn = 0;
    // Without `tall` rows that scroll off are dropped, and the drawing is just the screen as it
    // stands at the end.
    scroll_off_hook = tall ? keep_row : nullptr;
    try {
        play_ansi(in);
    } catch (const Program_exit&) {
        // The hook is taken off on this way out too, or a later playing that wants no rows kept
        // would still add to drawn_cells.
        scroll_off_hook = nullptr;
        why = "the machine was asked to end";
        return false;
    }
    scroll_off_hook = nullptr;
    // A failed read shows up in the stream's error flag and not in a result of play_ansi, so it is
    // asked for here before the screen is taken as the drawing.
    if (std::ferror(in)) {
        why = error_text("cannot read", errno);
        return false;
    }
    take_drawing(tall, sauce, out);
    return true;
}

// The screen as a drawing (after the rows kept so far, with `tall`).
static void take_drawing(bool tall, const Sauce_picture& sauce, Drawing& out)
{
    const Machine& m = *machine();
    // The width comes from the video mode in force now and not from the record: it must match the
    // way the cells lie in m.text.
    const int columns = text_mode_columns(m.bios[bda_video_mode]);
    const int used = tall ? screen_rows_used(m, columns, sauce.ice_colours) : text_rows;
    // Rows of the screen go after those that scrolled off, which keeps the drawing in order from
    // top to bottom.
    for (int row = 0; row < used; ++row) keep_row(&m.text[row * columns * 2], columns);
    // An empty drawing is one blank row: a picture has at least one line.
    if (drawn_cells.empty()) {
        // Zero bytes make each attribute black on black; the loop then turns the characters into
        // spaces.
        drawn_cells.assign(row_bytes, 0);
        for (int c = 0; c < wide_columns; ++c) drawn_cells[c * 2] = ' ';
        // keep_row never ran for this drawing, so the width has to be noted here.
        if (columns > 40) drawn_wide = true;
    }
    out.columns = drawn_wide ? wide_columns : 40;
    // Counted from the cells kept, not from rows_drawn, so rows past the limit are left out of the
    // picture's height.
    out.rows = static_cast<int>(drawn_cells.size() / row_bytes);
    out.cells.assign(drawn_cells.begin(), drawn_cells.end());
    out.palette.resize(16);
    // The palette is read once, after the playing: colours the art changed on its way apply to the
    // whole drawing as they ended up.
    for (int i = 0; i < 16; ++i) out.palette[i] = attribute_colour(m, i);
    out.ice_colours = sauce.ice_colours;
    out.note = sauce.note;
    // The note tells the height the drawing really had. With the 62500 rows of the usage text the
    // last figure is 62500 * 16 = 1000000 lines.
    if (rows_drawn > tall_rows_max)
        out.note += (out.note.empty() ? "" : "; ") + std::string("the drawing is ") +
                    std::to_string(rows_drawn) + " rows; the picture keeps its first " +
                    std::to_string(tall_rows_max) + " (" + std::to_string(tall_rows_max * cell_rows) +
                    " lines, as tall as PNG readers take by default)";
}

// The frame from which byte i is on the screen. It never falls as i grows, and the loops in
// play_paced and play_paced_picture rely on that when they stop at the first byte that is not due.
int64_t arrival_frame(const Arrival& pace, int64_t i)
{
    // Rounded up, so a character waits for the frame after its last bit. At 9600 baud and 70
    // frames a second bytes 0 to 12 come in frame 1 (13 * 700 = 9100, under 9600) and byte 13 in
    // frame 2 (14 * 700 = 9800).
    if (pace.baud > 0) return ((i + 1) * bits_a_byte * retrace_hz + pace.baud - 1) / pace.baud;
    // The viewer's wait of wait_ms before every every-th character, on the
    // virtual clock: character i + 1 is drawn (i + 1) / every waits on.
    const Pace& p = pacing[pace.speed < 1 ? 0 : pace.speed > pace_speeds ? pace_speeds - 1 : pace.speed - 1];
    // The division drops the remainder on purpose: with `every` at 3 the first two characters have
    // no wait behind them and the third has one. Multiplying first would spread the wait over the
    // characters.
    const int64_t ms = (i + 1) / static_cast<int64_t>(p.every) * p.wait_ms;
    // Milliseconds to frames, rounded up like the baud case, so that nothing shows before its
    // time.
    return (ms * retrace_hz + 999) / 1000;
}

// Plays the data from memory and hands `emit` the screen each time new characters have come, with
// the number of frames it stays. Frames in which nothing arrives are thus part of the picture
// before them. Stops with false as soon as `emit` does.
bool play_paced(const uint8_t* data, size_t size, const Sauce_picture& sauce, const Arrival& pace,
                const Frame_out& emit, std::string& why)
{
    prepare_screen(sauce.columns);
    // A paced drawing is the moving screen itself, so rows that scroll off are not gathered.
    scroll_off_hook = nullptr;
    // The drawing ends at the first 1Ah, so what lies behind it, such as a record, is neither
    // drawn nor given time.
    const void* mark = std::memchr(data, 0x1A, size);
    if (mark) size = static_cast<size_t>(static_cast<const uint8_t*>(mark) - data);
    int64_t frame = 0;
    size_t i = 0;
    try {
        // At a baud rate the first round draws nothing, as byte 0 arrives in frame 1 at the
        // earliest, and `emit` gets the blank screen first. From then on `frame` is the arrival of
        // byte i, so each round takes at least one byte and the loop ends.
        for (;;) {
            size_t j = i;
            while (j < size && arrival_frame(pace, static_cast<int64_t>(j)) <= frame) ++j;
            ansi_put_chars(data + i, j - i);
            i = j;
            // When the data is used up there is no next arrival, and the last screen gets one
            // frame.
            const int64_t next = i < size ? arrival_frame(pace, static_cast<int64_t>(i)) : frame + 1;
            // take_drawing appends to these, so without the reset each frame would carry the rows
            // of those before it.
            drawn_cells.clear();
            drawn_wide = false;
            rows_drawn = 0;
            Drawing d;
            take_drawing(false, sauce, d);
            if (!emit(d, next - frame, why)) return false;
            // Tested after `emit`, so data of no length still gives one picture.
            if (i == size) return true;
            frame = next;
        }
    } catch (const Program_exit&) {
        why = "the machine was asked to end";
        return false;
    }
}

// What the first `size` bytes of a picture's data draw, as `still` (the
// whole file) is drawn: its flags, and its font unless the bytes carry one.
static Picture picture_of_prefix(const Picture& still, Art_format format, const uint8_t* data, size_t size,
                                 const Sauce_record* s)
{
    Picture p;
    switch (format) {
    case Art_format::xbin: p = read_xbin(data, size); break;
    case Art_format::binary_text:
        // The width comes from the record only when it is of data type 5, BinaryText; otherwise
        // the reader is given 0.
        p = read_binary_text(data, size, s && s->data_type == 5 ? sauce_width(*s) : 0);
        break;
    case Art_format::adf: p = read_adf(data, size); break;
    case Art_format::idf: p = read_idf(data, size); break;
    case Art_format::pcboard: p = read_pcboard(data, size); break;
    case Art_format::tundra: p = read_tundra(data, size); break;
    case Art_format::ansi:
    // These two are not read by prefix here: each frame would be the whole picture.
    case Art_format::ascii: return still;
    }
    // The data is cut off in mid-file, so what the reader says about it does not describe the file
    // itself.
    p.warnings.clear();
    p.ice = p.ice || still.ice;
    p.letter_spacing = still.letter_spacing;
    p.aspect = still.aspect;
    // Until the bytes of a font have arrived, or when the font read differs in height from the
    // final one, the font of the whole file is used. The cell height then stays the same from
    // frame to frame.
    if (p.font.bitmaps.empty() || p.font.height != still.font.height) p.font = still.font;
    // A palette that has not fully arrived is replaced by the final one, so that the cells' colour
    // indices find their entries.
    if (p.palette.size() < still.palette.size()) p.palette = still.palette;
    // Without iCE colours bit 3 of a background index means blinking: 12 becomes a blinking 4.
    // True-colour cells hold colours and not indices, so that bit is part of the colour and stays.
    if (!p.ice && !p.true_colour) {
        p.blinking.assign(p.cells.size(), false);
        for (size_t i = 0; i < p.cells.size(); ++i) {
            p.blinking[i] = (p.cells[i].bg & 8) != 0;
            p.cells[i].bg &= 7;
        }
    }
    return p;
}

// The timing of play_paced for formats that are read and not played. Here the pace counts bytes of
// the file, headers and fonts included, so several frames may pass before the picture changes.
bool play_paced_picture(const Picture& still, Art_format format, const uint8_t* data, size_t size,
                        const Sauce_record* record, const Arrival& pace, const Frame_out& emit,
                        std::string& why)
{
    int64_t frame = 0;
    size_t have = 0;
    for (;;) {
        while (have < size && arrival_frame(pace, static_cast<int64_t>(have)) <= frame) ++have;
        const int64_t next = have < size ? arrival_frame(pace, static_cast<int64_t>(have)) : frame + 1;
        Drawing d;
        // Each frame reads the data again from its first byte. No reader state has to be carried
        // over, but the work grows with both the file's size and the number of frames.
        d.picture = std::make_shared<Picture>(picture_of_prefix(still, format, data, have, record));
        d.rows = d.picture->height;
        if (!emit(d, next - frame, why)) return false;
        if (have == size) return true;
        frame = next;
    }
}

// The drawing's cells as a picture in its font (the VGA's unless the record
// named another), for the record's letter spacing and aspect.
static Picture picture_of_drawing(const Drawing& d)
{
    Picture p;
    p.width = d.columns;
    p.height = d.rows;
    p.cells.resize(static_cast<size_t>(p.width) * p.height);
    // Source rows are row_bytes apart whatever the width, while the picture's rows follow each
    // other at p.width cells. A 40-column drawing thus leaves out the padded right half.
    for (int r = 0; r < d.rows; ++r)
        cells_from_attributes(&d.cells[static_cast<size_t>(r) * row_bytes], static_cast<size_t>(d.columns),
                              true, &p.cells[static_cast<size_t>(r) * p.width]);
    // The cells above were converted with all four background bits kept. Without iCE colours the
    // top one is moved to `blinking` here, leaving backgrounds 0 to 7.
    if (!d.ice_colours) {
        p.blinking.resize(p.cells.size());
        for (size_t i = 0; i < p.cells.size(); ++i) {
            p.blinking[i] = (p.cells[i].bg & 8) != 0;
            p.cells[i].bg &= 7;
        }
    }
    // The top byte is dropped here, and picture_lines sets it again for its output.
    for (uint32_t c : d.palette) p.palette.push_back(c & 0xFFFFFF);
    p.font = d.font;
    p.ice = d.ice_colours;
    p.letter_spacing = d.letter_spacing;
    p.aspect = d.stretch ? Sauce_aspect::legacy : Sauce_aspect::none;
    return p;
}

// Cell colours of a true-colour picture as indices of a palette of at most
// 256; false when it has more.
static bool index_true_colours(const Picture& p, std::vector<Text_cell>& cells,
                               std::vector<uint32_t>& palette)
{
    // Colours are numbered in the order they are first met, foreground before background, and the
    // palette grows in the same order. The work is done on a copy of the cells, so the picture
    // keeps its true colours.
    std::map<uint32_t, uint32_t> index;
    cells = p.cells;
    for (Text_cell& c : cells)
        for (uint32_t* colour : {&c.fg, &c.bg}) {
            // The size is read before the new entry goes in, so the first colour gets 0 and each
            // new one the next free index. A colour seen before keeps the index it has.
            auto [it, added] = index.emplace(*colour, static_cast<uint32_t>(index.size()));
            if (added) {
                // The 257th colour ends the attempt with `cells` partly converted. picture_lines
                // then goes on with the picture's own cells and RGB lines.
                if (index.size() > 256) return false;
                palette.push_back(*colour);
            }
            *colour = it->second;
        }
    return true;
}

namespace {

// What picture_lines draws from: the picture (owned when made here), its
// cells as indices, the row in hand with its blinking cells hidden.
struct Picture_state {
    // Keeps the picture alive as long as the line function does. When it is empty, `p` is borrowed
    // and the caller's picture must outlive the lines.
    std::shared_ptr<const Picture> owned;
    const Picture* p = nullptr;
    std::vector<Text_cell> indexed;
    // Points at the picture's own cells or at `indexed` above. The state is therefore shared
    // through a pointer and not copied, as a copy would still point into the first one.
    const std::vector<Text_cell>* cells = nullptr;
    Cell_font font;
    int cell_width = 9, columns = 1, rows = 1;
    // Lines before and after the stretch to the legacy aspect; the two are equal when nothing is
    // stretched.
    long long source_height = 0, height = 0;
    bool blink_on = true;
    // The source row that `row` holds, -1 before the first one.
    int row_in_hand = -1;
    std::vector<Text_cell> row;
    // Three bytes a dot, room for an RGB line; indices use the first third.
    std::vector<uint8_t> line;
};

}  // namespace

// The cells of source row `r`, blinking ones drawn in their hidden phase
// (foreground as background) when the phase is off.
static const Text_cell* picture_row(Picture_state& s, int r)
{
    // The lines of one row of cells come one after another, so the row is built once for all of
    // them. The row number is enough to know it by, because the blink phase is fixed for the life
    // of the state.
    if (s.row_in_hand == r) return s.row.data();
    s.row_in_hand = r;
    const Picture& p = *s.p;
    // For an empty picture these blanks are the whole row: picture_lines gives it one column and
    // one row.
    s.row.assign(static_cast<size_t>(s.columns), Text_cell{' ', 0, 0});
    if (p.width <= 0 || p.height <= 0) return s.row.data();
    const size_t at = static_cast<size_t>(r) * p.width;
    std::copy(s.cells->begin() + static_cast<std::ptrdiff_t>(at),
              s.cells->begin() + static_cast<std::ptrdiff_t>(at + p.width), s.row.begin());
    // Hiding works on whatever the cells hold, indices or true colours, as the foreground just
    // takes the background's value.
    if (!s.blink_on && !p.blinking.empty())
        for (int c = 0; c < p.width; ++c)
            if (p.blinking[at + c]) s.row[c].fg = s.row[c].bg;
    return s.row.data();
}

// Works out the picture's size and palette and sets up out.line, which draws a line when asked.
// Lines may be asked for in any order. The pointer it returns is good until the next call, and the
// calls share one buffer, so one Picture_lines serves one thread at a time.
bool picture_lines(std::shared_ptr<const Picture> owned, const Picture* picture, bool square, bool blink_on,
                   Picture_lines& out, std::string& why)
{
    auto s = std::make_shared<Picture_state>();
    s->owned = std::move(owned);
    s->p = s->owned ? s->owned.get() : picture;
    const Picture& p = *s->p;
    s->blink_on = blink_on;
    // Any letter spacing other than 8 is drawn at 9 dots.
    s->cell_width = p.letter_spacing == 8 ? 8 : 9;
    const bool own_font = !p.font.bitmaps.empty();
    // Without a font of its own the picture gets a null bitmap pointer with the measures 16 lines
    // and 256 glyphs.
    s->font = Cell_font{own_font ? p.font.bitmaps.data() : nullptr, own_font ? p.font.height : 16,
                        own_font ? p.font.glyphs : 256};
    // A picture has at least one line of one cell.
    const bool empty = p.width <= 0 || p.height <= 0;
    s->columns = empty ? 1 : p.width;
    s->rows = empty ? 1 : p.height;
    out.width = s->columns * s->cell_width;
    s->source_height = static_cast<long long>(s->rows) * s->font.height;
    // The legacy aspect: the 80-column screen (640 or 720 dots) shown 4:3,
    // so its 400 lines stand as tall as 480 or 540 square ones.
    const bool stretch = p.aspect == Sauce_aspect::legacy && !square;
    // The 200 rounds to the nearest line. With 9 dots 30 rows of 16 lines are 480 lines and become
    // (480 * 9 * 60 + 200) / 400 = 648.
    s->height = stretch ? (s->source_height * s->cell_width * 60 + 200) / 400 : s->source_height;
    // Tested while the height is still a long long, before it is narrowed to int for the output.
    if (s->height > 1000000 * 4LL) {
        why = "the picture would be " + std::to_string(s->height) + " lines tall";
        return false;
    }
    out.height = static_cast<int>(s->height);
    s->cells = &p.cells;
    std::vector<uint32_t> palette;
    out.rgb = false;
    if (p.true_colour) {
        if (index_true_colours(p, s->indexed, palette))
            s->cells = &s->indexed;
        else
            out.rgb = true;  // more than 256 colours
    } else {
        palette = p.palette;
    }
    // Index 0 must have a colour even when the picture brings none; the blank cell of an empty
    // picture uses it.
    if (palette.empty()) palette.push_back(0);
    out.palette.clear();
    for (uint32_t c : palette) out.palette.push_back(0xFF000000u | c);
    s->line.resize(static_cast<size_t>(out.width) * 3);
    // The lambda holds a share of the state, so the state, and an owned picture with it, lives as
    // long as out.line or a copy of it.
    out.line = [s, rgb = out.rgb](int y) -> const uint8_t* {
        const int sy = static_cast<int>(static_cast<long long>(y) * s->source_height / s->height);
        const Text_cell* row = picture_row(*s, sy / s->font.height);
        if (rgb)
            draw_cells_line_rgb(row, s->columns, s->font, s->cell_width, sy % s->font.height, nullptr, 0,
                                s->line.data());
        else
            draw_cells_line_indices(row, s->columns, s->font, s->cell_width, sy % s->font.height,
                                    s->line.data());
        return s->line.data();
    };
    return true;
}

// Chooses how a drawing is rendered. A picture goes to picture_lines as it is; a played drawing
// with other spacing, aspect or font is made into a picture first; a plain one is drawn straight
// from its cells in 9x16.
bool drawing_lines(const Drawing& d, bool blink_on, Picture_lines& out, std::string& why)
{
    if (d.picture) return picture_lines(d.picture, nullptr, false, blink_on, out, why);
    if (d.letter_spacing != 9 || d.stretch || !d.font.bitmaps.empty())
        return picture_lines(std::make_shared<const Picture>(picture_of_drawing(d)), nullptr, false, blink_on,
                             out, why);
    const int width = d.columns * cell_dots;
    out.width = width;
    out.height = d.rows * cell_rows;
    out.rgb = false;
    out.palette = d.palette;
    // One row of cells at a time: a tall picture is never held whole.
    auto band = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * cell_rows);
    // Only the address is kept, so on this path the drawing must stay where it is until the last
    // line has been drawn.
    const Drawing* dp = &d;
    out.line = [band, dp, width, blink_on](int y) -> const uint8_t* {
        if (y % cell_rows == 0)
            render_text_row_indices(&dp->cells[static_cast<size_t>(y / cell_rows) * row_bytes], dp->columns,
                                    blink_on, band->data(), static_cast<size_t>(width), dp->ice_colours);
        return &(*band)[static_cast<size_t>(y % cell_rows) * width];
    };
    return true;
}

// Draws the lines into a PNG, from top to bottom as drawing_lines needs it. A failure is told
// through `why` with the file's name.
static bool write_lines(const Picture_lines& lines, const std::string& png_path, std::string& why)
{
    bool ok;
    if (lines.rgb) {
        // More than 256 colours: RGB, held whole (TundraDraw art is 80 columns).
        const size_t stride = static_cast<size_t>(lines.width) * 3;
        std::vector<uint8_t> rgb(stride * lines.height);
        // Each line is copied out, as the next call draws over the buffer it came in.
        for (int y = 0; y < lines.height; ++y) std::memcpy(&rgb[y * stride], lines.line(y), stride);
        FILE* f = std::fopen(png_path.c_str(), "wb");
        ok = f && png_write_rgb(f, lines.width, lines.height, rgb.data(), -1) == Png_written::ok;
        // Closing writes out what is still buffered, so a full disk may show up only here; it
        // counts as a failure to write.
        if (f && std::fclose(f) != 0) ok = false;
    } else {
        ok = write_indexed_png(png_path, lines.width, lines.height, lines.palette, lines.line);
    }
    if (!ok) why = error_text("cannot write " + png_path, errno);
    return ok;
}

// The picture is borrowed: the lines are used up before this returns, so no ownership is needed.
// The blink phase is on, so blinking characters are visible.
bool write_picture(const Picture& p, bool square, const std::string& png_path, std::string& why)
{
    Picture_lines lines;
    return picture_lines(nullptr, &p, square, true, lines, why) && write_lines(lines, png_path, why);
}

bool write_drawing(const Drawing& d, const std::string& png_path, std::string& why)
{
    Picture_lines lines;
    return drawing_lines(d, true, lines, why) && write_lines(lines, png_path, why);
}

// One palette index a dot, rows packed without gaps. Lines in RGB have no indices, so they are
// refused and `pixels` is left alone.
bool lines_image(const Picture_lines& lines, std::vector<uint8_t>& pixels)
{
    if (lines.rgb) return false;
    const size_t w = static_cast<size_t>(lines.width);
    pixels.resize(w * lines.height);
    for (int y = 0; y < lines.height; ++y) std::memcpy(&pixels[y * w], lines.line(y), w);
    return true;
}

// Whichever step fails first leaves its reason in r.error, and r.ok stays false.
Picture_result ansi_file_to_png(FILE* in, const std::string& png_path, bool tall, const Sauce_picture& sauce)
{
    Picture_result r;
    Drawing d;
    if (!play_file(in, tall, d, r.error, sauce) || !write_drawing(d, png_path, r.error)) return r;
    r.ok = true;
    r.note = d.note;
    r.rows = d.rows;
    return r;
}

// --- The command -------------------------------------------------------------

static const char usage_text[] =
    "usage: ansi2png [--as-viewer] [--tall] [--square] [--animate] [-j N] -o DIR FILE...\n"
    "       ansi2png --baud N|--speed 1-4 -o DIR FILE...\n"
    "       ansi2png --baud N|--speed 1-4 [--music FILE.MOD] -o VIDEO.webm|.mp4|.mkv FILE\n"
    "       ansi2png --text [--baud N] -o DIR|- FILE...\n"
    "       ansi2png --info [--json] FILE...\n"
    "Draws each art FILE (ANSI, ASCII, XBin, BinaryText, ADF, IDF, PCBoard,\n"
    "TundraDraw) and writes DIR/NAME.png (NAME: the file's name without its\n"
    "extension), as its SAUCE record asks: width, iCE colours, 8- or 9-dot\n"
    "letters, the font it names, the legacy aspect (stretched as a 4:3 screen\n"
    "showed it).\n"
    "  --as-viewer  exactly what the viewer shows: ANSI in 9x16 cells, the record\n"
    "           never looked at (with --sauce: its iCE colours and 40 columns)\n"
    "  --square the legacy aspect kept in square pixels\n"
    "  --animate  blinking characters blink: an animated PNG of the two phases\n"
    "           (16 frames of 70 Hz each); a picture with nothing blinking stays plain\n"
    "  --baud N the drawing as it arrives at N bit/s (10 bits a byte): an animated\n"
    "           PNG played once, its last frame (and what plain readers show) the\n"
    "           still picture; with -o VIDEO a video made by the recorder\n"
    "  --speed S  the same at the viewer's speed S (1 slowest, 4 instant)\n"
    "  --music FILE.MOD  with a video: the module played alongside\n"
    "  --text   NAME.txt (or, with -o -, standard output): UTF-8 in 24-bit colours,\n"
    "           a line a row; with --baud, paced when written to a terminal\n"
    "  --info   the SAUCE record and comments of each FILE, one field a line\n"
    "  --json   with --info: the same as JSON\n"
    "  -o DIR   the folder for the pictures (made, with its parents, when missing)\n"
    "  --tall   the whole drawing: every row that scrolled off the top, then the\n"
    "           screen down to its last row drawn (at most 62500 rows)\n"
    "  --sauce  with --as-viewer: the record's iCE colours and 40 columns\n"
    "  -j N     N threads write the pictures while the next files play\n"
    "           (default: the machine's threads, at most 8)\n"
    "  --help   this text\n"
    "Exit status: 0 every picture written, 1 some FILE had none, 2 a usage error.\n";

// Whether stderr carries a progress line that an error line must clear first.
static bool progress_shown = false;

// With a progress line on the terminal the cursor goes back to its start and the line is erased,
// so that the message does not land behind it.
static void say(const std::string& line)
{
    std::fprintf(stderr, "%sansi2png: %s\n", progress_shown ? "\r\033[K" : "", line.c_str());
}

// The file's name without its folder and extension, with ".png".
static std::string picture_name(const std::string& path)
{
    // For a path without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // path is the name.
    std::string base = path.substr(path.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    // The last dot alone counts: a.b.ans becomes a.b. A name that starts with its only dot, such
    // as .ans, is kept whole. ansi2png_main puts .png behind the result.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// A regular file open for reading; anything else refused unread (a FIFO
// opened without waiting, so it cannot hang the run).
static Owned_file open_input(const std::string& path, std::string& why)
{
    struct stat st;
    Owned_fd fd = open_regular_file(path.c_str(), O_RDONLY, st);
    if (!fd.ok()) {
        const mode_t kind = st.st_mode;
        // For a mode of 0 or a regular file the reason is in errno; for anything else the kind of
        // file is the reason.
        why = kind == 0 || S_ISREG(kind)         ? std::strerror(errno)
              : S_ISDIR(kind)                    ? "a folder, not a file"
              : (S_ISCHR(kind) || S_ISBLK(kind)) ? "a device, not a file"
              : S_ISFIFO(kind)                   ? "a pipe, not a file"
                                                 : "not a regular file";
        return Owned_file();
    }
    // The stream takes over the descriptor only when fdopen succeeds. `fd` lets go of it then, or
    // it would be closed twice; on failure `fd` keeps it and closes it.
    Owned_file f(fdopen(fd.get(), "rb"));
    if (f)
        fd.release();
    else
        why = std::strerror(errno);
    return f;
}

// True when the folder is there at the end. It prints its own message on failure, so the caller
// just gives up.
static bool make_output_folder(const std::string& dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        say(dir + ": not a folder");
        return false;
    }
    std::error_code err;
    // Creating is tried only when stat found nothing at that path. For other errors `err` stays
    // clear and the message below comes from errno.
    if (errno == ENOENT && std::filesystem::create_directories(dir, err)) return true;
    say(dir + ": " + (err ? err.message() : std::string(std::strerror(errno))));
    return false;
}

// --- As the record asks ------------------------------------------------------

namespace {

// What a file played from, for playing it again as it arrives.
struct Played_source {
    // The whole file, its record included; `size` below says how much of it is data.
    std::vector<uint8_t> bytes;
    size_t size = 0;  // the data before the record
    Sauce_picture sauce;
    Art_format format = Art_format::ansi;  // a picture's format, read again as its bytes arrive
    std::optional<Sauce_record> record;
};

// What the command writes of each file.
struct Output_options {
    bool animate = false;    // the blink as an animated PNG
    bool text = false;       // NAME.txt (or standard output) instead of a picture
    bool to_stdout = false;  // -o -
    std::string video;       // -o NAME.webm|mp4|mkv: one file's paced drawing as a video
    Arrival pace;            // --baud or --speed
    std::string music;       // --music, for a video
};

// Filled in by ansi2png_main before the writer threads start and only read afterwards, which is
// why the writers use it without a lock.
Output_options output;

}  // namespace

// Appends to `bytes` without clearing it, so callers pass an empty vector.
static bool read_whole(FILE* in, std::vector<uint8_t>& bytes, std::string& why)
{
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(in)) {
        why = error_text("cannot read", errno);
        return false;
    }
    return true;
}

static void add_note(std::string& note, const std::string& more)
{
    if (more.empty()) return;
    note += (note.empty() ? "" : "; ") + more;
}

// The file drawn as its record asks: other formats through their readers,
// ANSI and ASCII played by the viewer's terminal up to where the record's
// data ends (a record without the 1Ah before it is not drawn either), then
// drawn at the record's letter spacing and aspect.
static bool draw_as_recorded(FILE* in, const std::string& path, bool tall, bool square, Drawing& out,
                             std::string& why, Played_source* source = nullptr)
{
    std::vector<uint8_t> bytes;
    if (!read_whole(in, bytes, why)) return false;
    // The result either holds a finished picture or leaves the file to be played by the terminal
    // below, and the two ways end separately.
    const Loaded_art art = load_art(bytes.data(), bytes.size(), path);
    std::string note;
    for (const std::string& w : art.warnings) add_note(note, w);
    if (art.picture) {
        // A copy, so that --square can change the aspect; the drawing then shares ownership of it.
        auto picture = std::make_shared<Picture>(*art.picture);
        if (square) picture->aspect = Sauce_aspect::none;
        // Kept only for callers that may play the file again at a pace. The size leaves out the
        // record, which must not arrive as picture data.
        if (source) {
            source->bytes = bytes;
            source->size = art.sauce ? art.sauce->data_size : bytes.size();
            source->format = art.format;
            source->record = art.sauce;
        }
        out.picture = picture;
        out.rows = picture->height;
        out.note = note;
        return true;
    }
    const Sauce_record* s = art.sauce ? &*art.sauce : nullptr;
    Sauce_picture sauce;
    // Only a record of data type 1, Character, describes the width and flags of text. With any
    // other type the art is played with the defaults, though the record still ends the data.
    if (s && s->data_type == 1) {
        sauce.ice_colours = sauce_ice(*s);
        const int columns = sauce_width(*s);
        if (columns == 40) sauce.columns = 40;
        if (columns > 80)
            sauce.note = "the SAUCE record says " + std::to_string(columns) +
                         " columns; drawn at 80, as the viewer shows it";
    }
    const size_t size = s ? s->data_size : bytes.size();
    // Copied before a byte is added for fmemopen, so the source holds the file as it was read.
    if (source) {
        source->bytes = bytes;
        source->size = size;
        source->sauce = sauce;
    }
    // fmemopen wants room even for an empty file.
    if (bytes.empty()) bytes.push_back(0);
    FILE* data = fmemopen(bytes.data(), size ? size : 1, "rb");
    if (!data) {
        why = error_text("cannot read", errno);
        return false;
    }
    // Reads the added byte away, so that playing an empty file starts at the end of the stream and
    // draws nothing.
    if (size == 0) std::fgetc(data);
    const bool played = play_file(data, tall, out, why, sauce);
    // The stream reads straight from `bytes`, so it is closed while they still exist.
    std::fclose(data);
    if (!played) return false;
    if (s && s->data_type == 1) {
        if (sauce_spacing(*s) == Sauce_spacing::eight) out.letter_spacing = 8;
        out.stretch = !square && sauce_aspect(*s) == Sauce_aspect::legacy;
        int spacing = out.letter_spacing;
        std::vector<std::string> font_warnings;
        // Runs after the record's own spacing is set, because the font is applied with that
        // spacing and the value that comes back is the one stored.
        apply_sauce_font(s->font_name, out.font, spacing, font_warnings);
        out.letter_spacing = spacing;
        for (const std::string& w : font_warnings) add_note(note, w);
    }
    // Puts the notes of the playing behind the warnings about the file and its font, then stores
    // the joined text over out.note.
    add_note(note, out.note);
    out.note = note;
    return true;
}

// --- --info ---------------------------------------------------------------------

static std::string utf8_of(const std::string& cp437)
{
    // Control bytes and 7Fh become spaces, so a line break inside a title cannot split a field
    // over two lines. The rest goes from CP437 to UTF-8.
    std::string out;
    for (unsigned char c : cp437) out += c < 0x20 || c == 0x7F ? std::string(" ") : cp437_utf8(c);
    return out;
}

static std::string json_string(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Eight digits such as 19961231 become 1996-12-31; anything else is shown as the record has it.
static std::string date_text(const std::string& d)
{
    if (d.size() == 8 && d.find_first_not_of("0123456789") == std::string::npos)
        return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
    return d;
}

// Letter spacing and aspect are named only when the record chooses one of the values known here;
// otherwise that part is left out.
static std::string flags_text(const Sauce_record& s)
{
    std::string t = sauce_ice(s) ? "iCE colours" : "blink";
    const Sauce_spacing ls = sauce_spacing(s);
    t += ls == Sauce_spacing::eight ? ", 8-dot letters" : ls == Sauce_spacing::nine ? ", 9-dot letters" : "";
    const Sauce_aspect ar = sauce_aspect(s);
    t += ar == Sauce_aspect::legacy ? ", legacy aspect" : ar == Sauce_aspect::square ? ", square pixels" : "";
    return t;
}

static int print_info(const std::vector<std::string>& files, bool json)
{
    int failed = 0;
    if (json) std::fputs("[", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        std::string why;
        std::vector<uint8_t> bytes;
        Owned_file in = open_input(path, why);
        if (!in || !read_whole(in.get(), bytes, why)) {
            say(path + ": " + why);
            ++failed;
            continue;
        }
        std::vector<std::string> warnings;
        const std::optional<Sauce_record> rec = sauce_read(bytes.data(), bytes.size(), warnings);
        // The format is judged on the data before the record, so the record's bytes are not taken
        // for art.
        const Art_format format =
            detect_format(bytes.data(), rec ? rec->data_size : bytes.size(), rec ? &*rec : nullptr, path);
        // A list of pairs and not a map: the fields print in this order, both as text and as JSON.
        std::vector<std::pair<std::string, std::string>> fields = {{"file", path},
                                                                   {"format", format_name(format)}};
        std::vector<std::string> comments;
        if (rec) {
            std::string font = rec->font_name.empty() ? "" : utf8_of(rec->font_name);
            if (format == Art_format::xbin || format == Art_format::adf || format == Art_format::idf)
                font = font.empty() ? "the file's own" : font;
            fields.insert(fields.end(), {{"title", utf8_of(rec->title)},
                                         {"author", utf8_of(rec->author)},
                                         {"group", utf8_of(rec->group)},
                                         {"date", date_text(rec->date)},
                                         {"size", std::to_string(rec->file_size)},
                                         {"type", sauce_type_name(*rec)},
                                         {"width", std::to_string(sauce_width(*rec))},
                                         {"height", std::to_string(sauce_height(*rec))},
                                         {"font", font.empty() ? "IBM VGA" : font},
                                         {"flags", flags_text(*rec)}});
            for (const std::string& c : rec->comments) comments.push_back(utf8_of(c));
        } else {
            fields.push_back({"sauce", "none"});
        }
        for (const std::string& w : warnings) say(path + ": " + w);
        if (json) {
            std::printf("%s\n  {", i ? "," : "");
            // Values are written as JSON strings, numbers among them, so a width of 80 comes out
            // in quotes.
            for (size_t f = 0; f < fields.size(); ++f)
                std::printf("%s%s: %s", f ? ", " : "", json_string(fields[f].first).c_str(),
                            json_string(fields[f].second).c_str());
            std::printf(", \"comments\": [");
            for (size_t c = 0; c < comments.size(); ++c)
                std::printf("%s%s", c ? ", " : "", json_string(comments[c]).c_str());
            std::printf("]}");
        } else {
            if (i) std::putchar('\n');
            for (const auto& [name, value] : fields) std::printf("%s: %s\n", name.c_str(), value.c_str());
            for (const std::string& c : comments) std::printf("comment: %s\n", c.c_str());
        }
    }
    if (json) std::fputs("\n]\n", stdout);
    return failed ? 1 : 0;
}

// --- Writing on worker threads ------------------------------------------------

// The picture (or the text) of one played file, as the options ask; any thread.
static bool write_output(const Drawing& d, const std::string& png_path, std::string& why)
{
    if (output.text) {
        // Cuts the four characters of .png, which ansi2png_main has put behind each name it
        // passes.
        const std::string txt = png_path.substr(0, png_path.size() - 4) + ".txt";
        return write_text(d, output.to_stdout ? "-" : txt, output.pace.baud, why);
    }
    bool animated = false;
    if (output.animate) return write_blinking(d, png_path, animated, why);
    return write_drawing(d, png_path, why);
}

// The file's drawing as it arrives: an animated PNG at `png_path`, or the
// video the options name. On the playing thread.
static bool write_paced(Drawing& still, const Played_source& source, const std::string& png_path,
                        std::string& why)
{
    // Playing is handed over as a function: the PNG or video writer calls it with its own `emit`,
    // which then gets each picture and the frames it lasts.
    const Paced_play play = [&](const Frame_out& emit, std::string& why) {
        if (still.picture)
            return play_paced_picture(*still.picture, source.format, source.bytes.data(), source.size,
                                      source.record ? &*source.record : nullptr, output.pace, emit, why);
        return play_paced(source.bytes.data(), source.size, source.sauce, output.pace, emit, why);
    };
    Paced_result result;
    if (!output.video.empty()) return write_paced_video(still, play, output.video, output.music, result, why);
    if (!write_paced_png(still, play, png_path, result, why)) return false;
    // No frames on success means that the still picture was written instead. The note goes into
    // `still`, from which finish takes it for the user.
    if (result.frames == 0)
        add_note(still.note, "more than 256 colours: written as the still picture, not paced");
    return true;
}

namespace {

// A played file waiting to be written.
struct Job {
    // The file's place on the command line, which finds both its outcome and its path.
    size_t index;
    std::string png_path;
    Drawing drawing;
};

// What became of one FILE, told in the order the files were given.
struct Outcome {
    // Set last, by finish. Lines may be added before that, so they are printed only once this is
    // true.
    bool done = false;
    bool failed = false;
    std::vector<std::string> lines;
};

}  // namespace

// Played files not yet taken by a writer.
static std::vector<Job> jobs;
// What each FILE came to, by its place on the command line.
static std::vector<Outcome> outcomes;
// Set when every file has been played: writers end once the jobs are done.
static bool no_more_jobs = false;
// Guards jobs, outcomes and no_more_jobs.
static std::mutex jobs_lock;
// Signals a new job, a job taken and an outcome done.
static std::condition_variable jobs_changed;

// Records how a file ended; a failure is told instead of the drawing's note. It takes jobs_lock
// itself, so it must not be called with the lock held.
static void finish(size_t index, const Drawing& d, const std::string& path, bool ok, const std::string& why)
{
    std::lock_guard<std::mutex> hold(jobs_lock);
    Outcome& o = outcomes[index];
    if (!ok) {
        o.failed = true;
        o.lines.push_back(path + ": " + why);
    } else if (!d.note.empty()) {
        o.lines.push_back(path + ": " + d.note);
    }
    o.done = true;
    // Writers, the playing loop and tell_outcomes wait on the same variable for different things.
    // Waking just one could wake the wrong one and leave the right one asleep.
    jobs_changed.notify_all();
}

// The body of a writer thread. `files` is owned by ansi2png_main, which joins the threads before
// it returns.
static void writer(const std::vector<std::string>* files)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(jobs_lock);
            jobs_changed.wait(hold, [] { return !jobs.empty() || no_more_jobs; });
            // Woken with an empty queue means that no more will come. Jobs still queued when
            // no_more_jobs is set are written first.
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            jobs_changed.notify_all();
        }
        std::string error;
        // Done without the lock, so that the writers work side by side and the next file can be
        // queued meanwhile.
        bool ok = write_output(job.drawing, job.png_path, error);
        finish(job.index, job.drawing, (*files)[job.index], ok, error);
    }
}

// Prints the outcomes that are done, in order from `next`; returns the new next.
static size_t tell_outcomes(size_t next, bool wait_for_all)
{
    std::unique_lock<std::mutex> hold(jobs_lock);
    for (;;) {
        // Stops at the first file that is not done, to keep the order of the command line: with
        // files 0 and 2 done and 1 not, it prints 0 and returns 1.
        while (next < outcomes.size() && outcomes[next].done) {
            for (const std::string& line : outcomes[next].lines) say(line);
            ++next;
        }
        if (!wait_for_all || next == outcomes.size()) return next;
        // Needs no condition of its own: whatever the wake-up was for, the loop looks at the
        // outcomes again.
        jobs_changed.wait(hold);
    }
}

// Writers used unless -j says otherwise: the machine's threads, at most 8.
static int default_writers()
{
    // The library gives 0 when it cannot tell; one writer is used then.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > 8 ? 8 : static_cast<int>(n));
}

// Reads the options, refuses combinations that make no sense, then plays the files one by one on
// this thread. Each drawing is written here or queued for the writers, and messages appear in the
// order of the files. Each file must reach finish once on every way through the loop, or the wait
// at the end would not return.
int ansi2png_main(int argc, char** argv)
{
    std::string out_dir;
    bool tall = false;
    bool use_sauce = false;
    bool as_viewer = false;
    bool square = false;
    bool info = false;
    bool json = false;
    int writers = default_writers();
    output = Output_options{};
    std::vector<std::string> files;
    // Whether the next argument is a whole number within the limits. Text after the digits is
    // refused, as in 96x, and a number too large for long is clamped by strtol and fails the upper
    // limit. It does not step over the argument; the branch that uses it does.
    auto number = [&](int i, int low, int high) {
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        const long v = std::strtol(argv[i + 1], &end, 10);
        return end != argv[i + 1] && *end == 0 && v >= low && v <= high;
    };
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone - and an empty argument are taken as file names, and after -- so is everything
        // else.
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--tall") {
            tall = true;
        } else if (a == "--sauce") {
            use_sauce = true;
        } else if (a == "--as-viewer") {
            as_viewer = true;
        } else if (a == "--square") {
            square = true;
        } else if (a == "--info") {
            info = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--animate") {
            output.animate = true;
        } else if (a == "--text") {
            output.text = true;
        } else if (a == "--baud" && number(i, 1, 100000000)) {
            output.pace.baud = std::atoi(argv[++i]);
        } else if (a == "--speed" && number(i, 1, 4)) {
            output.pace.speed = std::atoi(argv[++i]);
        } else if (a == "--music" && i + 1 < argc) {
            output.music = argv[++i];
        } else if (a == "-o" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (a == "-j" && i + 1 < argc && std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= 64) {
            writers = std::atoi(argv[++i]);
        } else {
            // A known option lands here when its value is missing or out of range, so the message
            // names what it needs.
            say(a == "-o"        ? "-o needs a folder"
                : a == "-j"      ? "-j needs a number of writers, 1-64"
                : a == "--baud"  ? "--baud needs bits a second, 1-100000000"
                : a == "--speed" ? "--speed needs the viewer's speed, 1-4"
                : a == "--music" ? "--music needs a module file"
                                 : "unknown option " + a);
            std::fputs(usage_text, stderr);
            return 2;
        }
    }
    // Needs neither an output folder nor the machine, so it leaves before both are dealt with.
    if (info && !files.empty()) return print_info(files, json);
    if (out_dir.empty() || files.empty() || json) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const bool paced = output.pace.baud > 0 || output.pace.speed > 0;
    if (output.text && out_dir == "-") output.to_stdout = true;
    if (record_format_of(out_dir.c_str())) output.video = out_dir;
    // The first misuse that applies is the one reported.
    const char* misuse = output.text && output.pace.speed > 0         ? "--speed paces pictures, not --text"
                         : paced && !output.text && tall              ? "--tall draws no paced picture"
                         : !output.video.empty() && !paced            ? "a video needs --baud or --speed"
                         : !output.video.empty() && files.size() != 1 ? "a video is of one FILE"
                         : !output.video.empty() && output.text       ? "--text writes no video"
                         : !output.music.empty() && output.video.empty() ? "--music goes with a video"
                         : output.animate && output.text                 ? "--animate draws no text"
                                                                         : nullptr;
    if (misuse) {
        say(misuse);
        std::fputs(usage_text, stderr);
        return 2;
    }
    // Standard output and a video need no folder. Failure counts as a usage error, before any file
    // is opened.
    if (!output.to_stdout && output.video.empty() && !make_output_folder(out_dir)) return 2;
    // Text takes the whole drawing, as the file holds it.
    if (output.text) tall = true;
    // Writing to one stream keeps the files in order.
    if (output.to_stdout || paced) writers = 1;

    ansi2png_start();
    const bool progress = isatty(STDERR_FILENO) && files.size() > static_cast<size_t>(progress_from);
    // Sized before the threads start and not resized while they run, so the references into it
    // stay good.
    outcomes.assign(files.size(), Outcome{});
    // One writer is this thread itself; more write beside the playing.
    std::vector<std::thread> threads;
    // One writer means no thread at all: each picture is then written in the loop below before the
    // next file plays.
    if (writers > 1)
        for (int i = 0; i < writers; ++i) threads.emplace_back(writer, &files);
    // Pictures of this run, by name, with the file each came from.
    std::map<std::string, std::string> named;
    size_t told = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        // Prints what has been finished so far without waiting for the rest.
        told = tell_outcomes(told, false);
        if (progress) {
            std::fprintf(stderr, "\r%zu/%zu %s\033[K", i + 1, files.size(), path.c_str());
            progress_shown = true;
        }
        std::string why;
        Drawing drawing;
        Owned_file in = open_input(path, why);
        bool played = false;
        Played_source source;
        if (in && as_viewer) {
            Sauce_picture sauce;
            if (use_sauce) {
                const std::optional<Sauce> record = sauce_of_file(fileno(in.get()));
                sauce = sauce_picture(record ? &*record : nullptr);
            }
            played = play_file(in.get(), tall, drawing, why, sauce);
            if (played && paced) {
                source.sauce = sauce;
                // Playing used up the stream, so it is rewound and read once more for the paced
                // run. The size covers the whole file; play_paced itself stops at the first 1Ah.
                played = std::fseek(in.get(), 0, SEEK_SET) == 0 && read_whole(in.get(), source.bytes, why);
                source.size = source.bytes.size();
            }
        } else if (in) {
            played = draw_as_recorded(in.get(), path, tall, square, drawing, why, &source);
        }
        in.close();
        if (!played) {
            // A file that cannot be played is finished too, or the files after it would never be
            // told.
            finish(i, drawing, path, false, why);
            continue;
        }
        // Two files of one name (from two folders, say) never share a picture.
        const std::string base = picture_name(path);
        std::string name = base + ".png";
        // Files x.ans from three folders give x.png, x-2.png and x-3.png. Made-up names count as
        // taken as well: a later x-2.ans becomes x-2-2.png. Only names of this run are compared.
        for (int n = 2; named.count(name); ++n) name = base + "-" + std::to_string(n) + ".png";
        if (name != base + ".png") {
            // Added before the job is queued, so that this line comes before whatever finish has
            // to say about the file.
            std::lock_guard<std::mutex> hold(jobs_lock);
            outcomes[i].lines.push_back(path + ": " + base + ".png is taken by " + named[base + ".png"] +
                                        ": written as " + name);
        }
        named[name] = path;
        const std::string png_path = out_dir + "/" + name;
        // Stays on this thread because it plays the file again, on the machine that the next file
        // needs too.
        if (paced && !output.text) {
            std::string error;
            bool ok = write_paced(drawing, source, png_path, error);
            finish(i, drawing, path, ok, error);
            continue;
        }
        if (threads.empty()) {
            std::string error;
            bool ok = write_output(drawing, png_path, error);
            finish(i, drawing, path, ok, error);
            continue;
        }
        // A few drawings wait at most, so a tall batch stays small in memory.
        std::unique_lock<std::mutex> hold(jobs_lock);
        // With 4 writers at most 8 drawings are queued while up to 4 more are being written. The
        // wait gives up the lock, so the writers can take jobs.
        jobs_changed.wait(hold, [&] { return jobs.size() < threads.size() * 2; });
        jobs.push_back(Job{i, png_path, std::move(drawing)});
        jobs_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(jobs_lock);
        // Set under the lock, so a writer cannot miss it between testing its condition and going
        // to sleep.
        no_more_jobs = true;
        jobs_changed.notify_all();
    }
    // Waits until each file is done and told; after that the writers have nothing left to do and
    // the joins are short.
    tell_outcomes(told, true);
    for (std::thread& t : threads) t.join();
    int failed = 0;
    for (const Outcome& o : outcomes) failed += o.failed ? 1 : 0;
    if (progress_shown) std::fputs("\r\033[K", stderr);
    // Cleared so that the closing message does not erase a line that is already gone.
    progress_shown = false;
    if (failed)
        say(std::to_string(failed) + " of " + std::to_string(files.size()) + " files have no picture");
    return failed ? 1 : 0;
}

// --- For the gallery ----------------------------------------------------------------

bool draw_art(FILE* in, const std::string& path, bool tall, Drawing& out, std::string& why)
{
    return draw_as_recorded(in, path, tall, false, out, why);
}

namespace {

// How write_picture lays a picture out: its cells, font, dots a cell and
// the lines after the legacy aspect.
struct Layout {
    // May point into the picture's own bitmaps, so a layout is of use only while that picture
    // exists.
    Cell_font font;
    int cell_width = 9;
    int columns = 1;
    int rows = 1;
    int width = 0;
    long long height = 0;
};

// The same arithmetic as picture_lines uses with `square` off. A change to the rounding or the
// defaults there has to be made here too, or the sizes differ.
Layout layout_of(const Picture& p)
{
    Layout l;
    l.cell_width = p.letter_spacing == 8 ? 8 : 9;
    const bool own_font = !p.font.bitmaps.empty();
    l.font = Cell_font{own_font ? p.font.bitmaps.data() : nullptr, own_font ? p.font.height : 16,
                       own_font ? p.font.glyphs : 256};
    const bool empty = p.width <= 0 || p.height <= 0;
    l.columns = empty ? 1 : p.width;
    l.rows = empty ? 1 : p.height;
    l.width = l.columns * l.cell_width;
    const long long source_height = static_cast<long long>(l.rows) * l.font.height;
    l.height =
        p.aspect == Sauce_aspect::legacy ? (source_height * l.cell_width * 60 + 200) / 400 : source_height;
    return l;
}

}  // namespace

Picture_size drawing_size(const Drawing& d)
{
    if (d.picture || d.letter_spacing != 9 || d.stretch) {
        // The picture passed here may be a temporary that is gone after this statement, so l.font
        // must not be used below; the measures are plain numbers.
        const Layout l = layout_of(d.picture ? *d.picture : picture_of_drawing(d));
        return {l.width, static_cast<int>(l.height)};
    }
    return {d.columns * cell_dots, d.rows * cell_rows};
}

// Shrinks the top of the drawing by averaging: each source line is drawn in RGB and added to the
// sums of its output row, so one full-width line is held at a time.
bool write_thumbnail(const Drawing& d, int width, const std::string& png_path, Picture_size& size,
                     std::string& error)
{
    // Declared out here because `p` and the font in the layout refer to it until the last line is
    // drawn.
    Picture own;
    if (!d.picture) own = picture_of_drawing(d);
    const Picture& p = d.picture ? *d.picture : own;
    const Layout l = layout_of(p);
    const Text_cell blank_cell{' ', 0, 0};
    const bool empty = p.width <= 0 || p.height <= 0;
    // The top: as tall as 25 rows are on an 80-column screen of this width.
    const long long top = std::min<long long>(l.height, static_cast<long long>(l.width) * 400 / 720);
    // Never wider than the picture, so it only shrinks, and at least 1 even when a width of 0 is
    // asked for.
    const int out_width = std::max(1, std::min(width, l.width));
    // Keeps the proportions, rounded to the nearest line: 720 dots by 400 lines at a width of 180
    // gives (72000 + 360) / 720 = 100.
    const int out_height =
        static_cast<int>(std::max<long long>(1, (top * out_width + l.width / 2) / l.width));
    const long long source_height = static_cast<long long>(l.rows) * l.font.height;
    std::vector<uint8_t> line(static_cast<size_t>(l.width) * 3);
    std::vector<uint32_t> sums(static_cast<size_t>(out_width) * 3);
    std::vector<uint32_t> counts(static_cast<size_t>(out_width));
    std::vector<uint8_t> rgb(static_cast<size_t>(out_width) * 3 * out_height);
    int out_y = 0;
    for (long long y = 0; y < top; ++y) {
        const int sy = static_cast<int>(y * source_height / l.height);
        const Text_cell* cells =
            empty ? &blank_cell : &p.cells[static_cast<size_t>(sy / l.font.height) * p.width];
        draw_cells_line_rgb(cells, l.columns, l.font, l.cell_width, sy % l.font.height,
                            p.true_colour ? nullptr : p.palette.data(), p.true_colour ? 0 : p.palette.size(),
                            line.data());
        for (int x = 0; x < l.width; ++x) {
            // Spreads the dots evenly over the columns: from 720 to 180, dots 0 to 3 go to column
            // 0 and dot 719 to column 179.
            const size_t ox = static_cast<size_t>(x) * out_width / l.width;
            for (int k = 0; k < 3; ++k) sums[ox * 3 + k] += line[static_cast<size_t>(x) * 3 + k];
            ++counts[ox];
        }
        const int next_y = static_cast<int>((y + 1) * out_height / top);
        if (next_y != out_y || y + 1 == top) {
            // The mean of each colour over the dots counted, rounded to the nearest: a sum of 1021
            // over 4 dots gives (1021 + 2) / 4 = 255.
            for (size_t ox = 0; ox < counts.size(); ++ox)
                for (int k = 0; k < 3; ++k)
                    rgb[(static_cast<size_t>(out_y) * out_width + ox) * 3 + k] = static_cast<uint8_t>(
                        counts[ox] ? (sums[ox * 3 + k] + counts[ox] / 2) / counts[ox] : 0);
            // The sums start again from zero, as they hold a single output row.
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(counts.begin(), counts.end(), 0);
            out_y = next_y;
        }
    }
    // Set before the file is opened, so the caller has the size even when writing fails.
    size = {out_width, out_height};
    FILE* f = std::fopen(png_path.c_str(), "wb");
    bool ok = f && png_write_rgb(f, out_width, out_height, rgb.data(), -1) == Png_written::ok;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) error = error_text("cannot write " + png_path, errno);
    return ok;
}
