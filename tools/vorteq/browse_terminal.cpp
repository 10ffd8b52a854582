// The browser in a terminal: the gallery as a list with a preview of the
// piece selected, a piece as text in its own 24-bit colours, scrolled.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <map>

#include "platform/host/terminal/picture.h"
#include "platform/host/terminal/term_cells.h"
#include "platform/host/terminal/term_probe.h"
#include "platform/host/terminal/term_title.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"
#include "tools/vorteq/browse_session.h"

// Runs the browser as a loop that draws, waits for input and hands keys to the model. Each pass
// fills a Canvas through draw_gallery or draw_piece, which also tell the model the sizes it
// scrolls by; the changed cells are sent, then the open piece as an image where the terminal can
// show one. Bytes read become key entries, the model answers them with an action, and apply
// carries it out. These saved settings must be read before enter_raw; restore puts them back when
// the loop ends, at exit and from the signal handler.
static termios saved{};
// What the terminal said it shows, asked once at the start.
static Picture_protocol protocol = Picture_protocol::none;
// Besides the protocols, the colour registers for sixel and the cell size are taken from here.
static Term_graphics caps;
// Images then go wrapped in tmux's passthrough.
static bool under_tmux = false;
// Pixels of a cell (0: not known).
static int cell_w = 0, cell_h = 0;
// Read and cleared by restore, which may run inside a signal handler, hence the type.
static volatile sig_atomic_t raw_on = 0;
// Starts at 1, so the loop's first pass asks for the terminal's size.
static volatile sig_atomic_t resized = 1;

static void write_all(const char* data, std::size_t len)
{
    while (len > 0) {
        // A write may take only part of the data, so the rest is tried again, as is one a signal
        // interrupted. Any other error drops what is left.
        const ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

// Plain colours, the cursor shown, and back from the alternate screen to what stood there before.
static const char leave_screen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Async-signal-safe: write and tcsetattr only.
static void restore()
{
    if (!raw_on) return;
    // Cleared before the work, so a later call, such as the one at exit after the loop's own,
    // returns at once.
    raw_on = 0;
    write_all(leave_screen, sizeof leave_screen - 1);
    write_all(term_title_restore, sizeof term_title_restore - 1);
    // TCSADRAIN lets the sequences above go out before the modes change.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
}

static void on_signal(int sig)
{
    restore();
    // With the default action back, raising the signal again ends the process as that signal would
    // have, so its parent sees the true cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

static void on_resize(int) { resized = 1; }

// Starts from the saved settings each time, so it can be called again after the pack's viewer has
// run. raw_on is set only once the mode has changed, and restore does nothing before that.
static bool enter_raw()
{
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) return false;
    raw_on = 1;
    static const char enter_screen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
    write_all(enter_screen, sizeof enter_screen - 1);
    return true;
}

// --- Cells --------------------------------------------------------------------------

constexpr uint32_t ink = 0xAAAAAA, paper = 0x000000, bar_ink = 0x000000, bar_paper = 0xAAAAAA;
constexpr uint32_t pick_ink = 0xFFFFFF, pick_paper = 0x0000AA, dim = 0x555555;

// One frame of the screen, row by row. clear() is also what gives `cells` its size, so it must
// follow any change of cols or rows and come before any drawing.
struct Canvas {
    int cols = 80, rows = 24;
    std::vector<Term_cell> cells;
    void clear() { cells.assign(static_cast<std::size_t>(cols) * rows, Term_cell{U' ', ink, paper}); }
    // UTF-8 text from column `col`, at most `width` characters, the rest of
    // the width blank in the same colours.
    void text(int row, int col, int width, const std::string& utf8, uint32_t fg, uint32_t bg)
    {
        if (row < 0 || row >= rows) return;
        const int end = std::min(cols, col + width);
        std::size_t i = 0;
        for (int c = col; c < end; ++c) {
            char32_t ch = U' ';
            if (i < utf8.size()) {
                const unsigned char b = utf8[i];
                // The first byte tells how many follow, and the mask keeps its payload: C3 A9 has
                // one more, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is U+00E9. A sequence cut off by
                // the string's end stops there.
                const int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
                ch = more == 0 ? b : b & (0x3F >> more);
                for (int k = 1; k <= more && i + k < utf8.size(); ++k) ch = ch << 6 | (utf8[i + k] & 0x3F);
                i += static_cast<std::size_t>(more + 1);
                // A control character would move the terminal's cursor instead of filling its
                // cell, so it becomes a blank.
                if (ch < 0x20 || ch == 0x7F) ch = U' ';
            }
            // A negative start column still uses up its characters, so the text is cut at the left
            // edge rather than shifted.
            if (c >= 0) cells[static_cast<std::size_t>(row) * cols + c] = {ch, fg, bg};
        }
    }
};

static uint32_t colour(const Picture& p, uint32_t c)
{
    // A true-colour cell holds the colour itself; otherwise it is an index, and one beyond the
    // palette gives black.
    if (p.true_colour) return c & 0xFFFFFF;
    return c < p.palette.size() ? p.palette[c] : 0;
}

// Rows [first, first + count) of the picture from canvas row `at`.
static void piece_rows(Canvas& cv, const Picture& p, const Browse_look& look, int first, int count, int at)
{
    for (int r = 0; r < count; ++r) {
        const int pr = first + r;
        // Rows outside the picture or the canvas are passed over and keep what clear() put there.
        // Columns beyond the canvas are cut off.
        if (pr < 0 || pr >= p.height || at + r >= cv.rows) continue;
        for (int c = 0; c < std::min(cv.cols, p.width); ++c) {
            const Text_cell& t = p.cells[static_cast<std::size_t>(pr) * p.width + c];
            // The same rule as browse_draw_lines: with iCE off an indexed background drops its
            // bright bit.
            const uint32_t bg = look.ice || p.true_colour ? t.bg : t.bg & 7;
            cv.cells[static_cast<std::size_t>(at + r) * cv.cols + c] = {cp437_to_unicode(t.glyph & 0xFF),
                                                                        colour(p, t.fg), colour(p, bg)};
        }
    }
}

static std::string fit(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Half of what the heading and the status line leave, the preview getting the rest: 24 rows give
// 11 for the list and 11 for the preview. The minimum of 3 favours the list on a tiny terminal.
static int list_rows(const Canvas& cv) { return std::max(3, (cv.rows - 2) / 2); }

// The preview's cells, kept while the same entry stays selected.
static int preview_of = -2;
static Picture preview;

static void draw_gallery(Browse_session& s, Canvas& cv)
{
    Browse_state& st = s.state;
    const int rows = list_rows(cv);
    // Told to the model before the list is drawn, since top_row below depends on how many rows
    // there are.
    browse_layout(st, 1, rows);
    std::string head = " " + s.pack.title + " - " + std::to_string(st.shown.size()) + " of " +
                       std::to_string(st.entries.size()) + " pieces";
    cv.text(0, 0, cv.cols, head, bar_ink, bar_paper);
    const std::string filter =
        (st.filter_focus ? "/ " : "/ filter: ") + st.filter + (st.filter_focus ? "_" : "");
    const int fw = std::min(cv.cols / 2, 40);
    // Drawn after the heading, over its right end: 40 columns of an 80-column screen.
    cv.text(0, cv.cols - fw, fw, filter, st.filter_focus ? pick_ink : bar_ink,
            st.filter_focus ? pick_paper : bar_paper);
    // name 24, title 22, author / group 22, date 10
    const int name_w = std::max(12, cv.cols * 3 / 10), title_w = std::max(10, cv.cols * 28 / 100),
              credit_w = std::max(10, cv.cols - name_w - title_w - 12);
    for (int r = 0; r < rows; ++r) {
        const int i = st.top_row + r;
        if (i >= static_cast<int>(st.shown.size())) break;
        const Browse_entry& e = st.entries[st.shown[i]];
        const bool picked = i == st.selected;
        const uint32_t fg = picked ? pick_ink : e.info ? 0x55FFFF : ink, bg = picked ? pick_paper : paper;
        std::string credits = e.author;
        if (!e.group.empty()) credits += (credits.empty() ? "" : " / ") + e.group;
        // Colours the full row first, so the selection is an unbroken bar; the fields after it
        // stop one column short and leave gaps in it.
        cv.text(1 + r, 0, cv.cols, "", fg, bg);
        cv.text(1 + r, 1, name_w - 1, e.name, fg, bg);
        cv.text(1 + r, name_w, title_w - 1, e.title, fg, bg);
        cv.text(1 + r, name_w + title_w, credit_w - 1, credits, fg, bg);
        cv.text(1 + r, name_w + title_w + credit_w, 11, e.date, fg, bg);
    }
    if (st.shown.empty()) cv.text(1, 1, cv.cols - 1, "nothing matches the filter", dim, paper);
    const int at = 1 + rows;
    const int chosen = browse_selected_entry(st);
    // preview_of starts at -2, which differs from the -1 of an empty selection, so the first pass
    // fills the preview. A piece that cannot be drawn leaves an empty picture that is kept too, so
    // it is not tried again on each pass. The entry's number serves for pack.pieces because both
    // have the same order.
    if (chosen != preview_of) {
        preview_of = chosen;
        std::string why;
        if (chosen < 0 || !browse_cells(s.pack.pieces[chosen], std::string::npos, preview, why))
            preview = Picture{};
    }
    const Browse_entry* e = chosen >= 0 ? &st.entries[chosen] : nullptr;
    // The iCE switch comes from the entry, since the state's own belongs to an opened piece. The
    // other two switches have no effect on text cells.
    piece_rows(cv, preview, Browse_look{e && e->ice, true, false}, 0, cv.rows - 1 - at, at);
    cv.text(cv.rows - 1, 0, cv.cols,
            " Enter open  / filter  Esc " + std::string(st.filter.empty() ? "quit" : "clear") +
                "  r run the pack" + (s.message.empty() ? "" : "  - " + s.message),
            bar_ink, bar_paper);
}

// Where a piece is a picture: its width fitted to the terminal's (at most
// twice its own), `lines` of its pixel lines shown from the scroll.
struct Picture_view {
    int out_w = 0, out_h = 0;  // pixels sent
    int lines = 0;             // of the piece's lines
    int cols = 0, rows = 0;    // cells covered
};

// Works out the image's size, or says false when the piece has to be shown as text. draw_piece
// asks it for the scroll's bounds and the main loop asks it again for sending, so it changes
// nothing but `v`.
static bool picture_view(const Browse_session& s, const Canvas& cv, Picture_view& v)
{
    if (protocol == Picture_protocol::none || !s.picture_ok || s.picture.true_colour) return false;
    // A terminal that gives no cell size is taken to have cells of 8x16.
    const int cw = cell_w > 0 ? cell_w : 8, ch = cell_h > 0 ? cell_h : 16;
    const Browse_look look = session_look(s);
    const int pw = browse_picture_width(s.picture, look), ph = browse_picture_height(s.picture, look);
    // The last row is kept for the status line.
    const int room_w = cv.cols * cw, room_h = (cv.rows - 1) * ch;
    v.out_w = std::min(room_w, pw * 2);
    // As many of the piece's lines as fit once scaled. For 80x24 cells of 8x16 the room is
    // 640x368; a piece 720 wide is sent 640 wide, so 368 * 720 / 640 = 414 lines are shown and
    // become 368. Sixel cuts that to 366, which covers 23 rows.
    v.lines = std::min(ph, static_cast<int>(static_cast<long long>(room_h) * pw / v.out_w));
    v.out_h = static_cast<int>(static_cast<long long>(v.lines) * v.out_w / pw);
    if (protocol == Picture_protocol::sixel) v.out_h -= v.out_h % 6;  // whole sixel bands
    v.cols = (v.out_w + cw - 1) / cw;
    v.rows = (v.out_h + ch - 1) / ch;
    // A terminal of one row has no room above the status line: the height is then 0 and the piece
    // is shown as text.
    return v.out_w > 0 && v.out_h > 0;
}

// The piece's lines [scroll, scroll + v.lines) as an image at the top left.
static void picture_bytes(const Browse_session& s, const Picture_view& v, std::string& out)
{
    const Browse_look look = session_look(s);
    const int pw = browse_picture_width(s.picture, look);
    std::vector<uint32_t> rgb(static_cast<std::size_t>(pw) * v.lines);
    // Reads from the state's scroll, which draw_piece has already had bounded through browse_view
    // in this pass.
    browse_draw_lines(s.picture, look, s.state.scroll, v.lines, rgb.data());
    // Text art has few colours: index them (at most 256, else no picture).
    std::map<uint32_t, uint8_t> index;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // A colour met before keeps its first index; a new one takes the next place in the
        // palette. The 257th returns before anything is added to `out`.
        auto [at, added] = index.emplace(rgb[i], static_cast<uint8_t>(palette.size()));
        if (added) {
            if (palette.size() == 256) return;
            palette.push_back(rgb[i]);
        }
        pixels[i] = at->second;
    }
    std::vector<uint8_t> scaled;
    // Indices are scaled, not colours, so the result still goes with the same palette.
    picture_scale(pixels.data(), pw, v.lines, v.out_w, v.out_h, scaled);
    std::string image;
    if (protocol == Picture_protocol::kitty)
        kitty_encode(scaled.data(), v.out_w, v.out_h, palette.data(), v.cols, v.rows, 1, image);
    else
        sixel_encode(scaled.data(), v.out_w, v.out_h, palette.data(), caps.colour_registers, image);
    // The image appears at the cursor, so the cursor goes home first. Under tmux this move stays
    // outside the passthrough, for tmux to follow it too.
    out += "\x1b[1;1H";
    out += under_tmux ? term_passthrough(image) : image;
}

static void draw_piece(Browse_session& s, Canvas& cv)
{
    Browse_state& st = s.state;
    const Browse_entry& e = st.entries[st.piece];
    const int view = cv.rows - 1;
    Picture_view pv;
    if (picture_view(s, cv, pv)) {
        // Scrolled in the piece's pixel lines, a row of letters a step.
        const int ph = browse_picture_height(s.picture, session_look(s));
        // While a piece plays, the height given is no more than the view, which leaves nothing to
        // scroll. The legacy step is 20 because a letter of 16 lines is stretched to 19.2 at 8
        // dots and 21.6 at 9.
        browse_view(st, s.playing ? std::min(ph, pv.lines) : ph, pv.lines, st.legacy ? 20 : 16);
    } else {
        // Shown as text, the scroll counts rows instead of pixel lines, and a step is one row.
        browse_view(st, s.playing ? std::min(s.picture.height, view) : s.picture.height, view, 1);
        if (!s.picture_ok) cv.text(0, 0, cv.cols, e.name + ": " + s.picture_why, ink, paper);
        piece_rows(cv, s.picture, session_look(s), st.scroll, view, 0);
    }
    if (st.show_comments) {
        const int w = std::min(cv.cols - 4, 66);
        // Centres the box: 80 columns give a width of 66 from column 7. Lines that would reach the
        // status row are left out.
        const int col = (cv.cols - w) / 2;
        std::vector<std::string> lines{"SAUCE comments of " + e.name, ""};
        for (const std::string& c : e.comments) lines.push_back(c);
        if (e.comments.empty()) lines.push_back("(none)");
        lines.push_back("");
        lines.push_back("c or Esc to close");
        for (int i = 0; i < static_cast<int>(lines.size()) && 2 + i < view; ++i)
            cv.text(2 + i, col, w, " " + lines[i], pick_ink, pick_paper);
    }
    const std::string status =
        " " + fit(e.name, 24) + "  " + browse_status(st) + (s.message.empty() ? "" : "  - " + s.message);
    cv.text(cv.rows - 1, 0, cv.cols, status, bar_ink, bar_paper);
}

// --- Keys ---------------------------------------------------------------------------

static Browse_action key_entry(Browse_session& s, uint16_t entry)
{
    // The high byte is the key's scan code, the low byte its character. A character of 0 or 0xE0
    // marks a key such as an arrow, told by the scan code alone.
    const uint8_t sc = entry >> 8, ch = entry & 0xFF;
    if (ch == 0 || ch == 0xE0) {
        switch (sc) {
        case scan::up: return browse_key(s.state, Browse_key::up);
        case scan::down: return browse_key(s.state, Browse_key::down);
        case scan::left: return browse_key(s.state, Browse_key::left);
        case scan::right: return browse_key(s.state, Browse_key::right);
        case scan::pgup: return browse_key(s.state, Browse_key::page_up);
        case scan::pgdn: return browse_key(s.state, Browse_key::page_down);
        case scan::home: return browse_key(s.state, Browse_key::home);
        case scan::end: return browse_key(s.state, Browse_key::end);
        case scan::esc: return browse_key(s.state, Browse_key::escape);  // Esc twice: Alt+Esc
        default:
            // 0xE0 is also a letter of code page 437, so with no known scan code it goes on to be
            // typed as text.
            if (ch == 0) return Browse_action::none;
        }
    }
    if (ch == 0x0D) return browse_key(s.state, Browse_key::enter);
    if (ch == 0x1B) return browse_key(s.state, Browse_key::escape);
    // Terminals differ in which of the two bytes their Backspace sends.
    if (ch == 0x08 || ch == 0x7F) return browse_key(s.state, Browse_key::backspace);
    if (ch == 0x03) return Browse_action::quit;  // Ctrl+C: raw mode has no signal for it
    if (ch < 0x20) return Browse_action::none;
    // The model decides whether this goes into the filter or is one of the letter keys.
    return browse_text(s.state, cp437_utf8(ch));
}

// Carries out what the model asked for; false ends the main loop. A mere redraw needs nothing
// here, as the loop draws on each pass.
static bool apply(Browse_session& s, Browse_action a)
{
    switch (a) {
    case Browse_action::quit: return false;
    case Browse_action::drawing: session_open_piece(s); break;
    case Browse_action::play: session_play(s); break;
    case Browse_action::music: session_music(s); break;
    case Browse_action::run_pack:
        // The viewer must find the terminal in its ordinary state. Afterwards raw mode is taken
        // again, and `resized` makes the next pass forget what was shown and draw it anew, since
        // the viewer may have left something else there.
        restore();
        session_run_pack(s);
        if (!enter_raw()) return false;
        resized = 1;
        break;
    default: break;
    }
    return true;
}

int browse_terminal(Browse_session& s)
{
    // Comes before the handlers and raw mode, as restore has nothing to put back without it. It
    // fails when standard input is not a terminal.
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        signal(sig, on_signal);
    signal(SIGWINCH, on_resize);
    std::atexit(restore);
    if (!enter_raw()) return 1;
    under_tmux = term_under_tmux(std::getenv("TMUX"), std::getenv("TERM"));
    std::string rest;
    // Asked in raw mode, so that the answers can be read without waiting for a line's end and are
    // not echoed. What is left over in `rest` goes to the head of the input below and is handled
    // as keys.
    caps = term_probe_run(STDIN_FILENO, STDOUT_FILENO, 300, rest, under_tmux);
    protocol = caps.kitty   ? Picture_protocol::kitty
               : caps.sixel ? Picture_protocol::sixel
                            : Picture_protocol::none;
    Canvas cv;
    std::vector<Term_cell> shown;
    std::string title_shown;
    uint8_t input[256];
    int have = static_cast<int>(std::min(rest.size(), sizeof input));
    std::memcpy(input, rest.data(), static_cast<std::size_t>(have));
    // What the picture on the terminal shows, to send it only when that changes.
    std::string picture_shown;
    Browse_screen screen_shown = Browse_screen::gallery;
    bool running = true;
    while (running) {
        if (resized) {
            // Cleared before the size is read, so a resize arriving in between sets it again and
            // is seen on the next pass.
            resized = 0;
            winsize ws{};
            // When no size can be had the canvas keeps its last one, 80x24 at first.
            if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
                cv.cols = ws.ws_col;
                cv.rows = ws.ws_row;
                // The probe's cell size comes first, else the window's pixels by its columns: 800
                // over 100 gives 8. A terminal reporting 0 pixels gives 0, not known.
                cell_w = caps.cell_width ? caps.cell_width : ws.ws_xpixel / ws.ws_col;
                cell_h = caps.cell_height ? caps.cell_height : ws.ws_ypixel / ws.ws_row;
            }
            shown.clear();  // a new size: everything drawn again
            picture_shown.clear();
        }
        std::string out;
        if (s.state.screen != screen_shown) {
            // A picture is taken off with the screen it stood on.
            if (protocol == Picture_protocol::kitty)
                out += under_tmux ? term_passthrough(kitty_delete_all()) : kitty_delete_all();
            out += "\x1b[0m\x1b[2J";
            shown.clear();
            picture_shown.clear();
            screen_shown = s.state.screen;
        }
        cv.clear();
        if (s.state.screen == Browse_screen::piece)
            draw_piece(s, cv);
        else
            draw_gallery(s, cv);
        // The cells go into `out` before the image, which then lies over the blanks left for it.
        term_cells_update(shown, cv.cells, cv.cols, cv.rows, out);
        Picture_view pv;
        // No image is sent while the comments are open, as it would cover their box.
        if (s.state.screen == Browse_screen::piece && !s.state.show_comments && picture_view(s, cv, pv)) {
            const Browse_look look = session_look(s);
            // Names what the image depends on: piece, scroll, switches, bytes played, playing or
            // not, and the terminal's size, as in "3 32 010 0 0 100x40". Anything new that changes
            // the image has to be added here, or the old one stays on the screen.
            const std::string key = std::to_string(s.state.piece) + " " + std::to_string(s.state.scroll) +
                                    " " + std::to_string(look.ice) + std::to_string(look.nine) +
                                    std::to_string(look.legacy) + " " + std::to_string(s.play_shown) + " " +
                                    std::to_string(s.playing) + " " + std::to_string(cv.cols) + "x" +
                                    std::to_string(cv.rows);
            if (key != picture_shown) picture_bytes(s, pv, out);
            picture_shown = key;
        } else {
            // Forgotten, so the image is sent again when the comments close or a piece is opened.
            picture_shown.clear();
        }
        out += term_title_change(title_shown, browse_title(s.state));
        title_shown = browse_title(s.state);
        shown = cv.cells;
        write_all(out.data(), out.size());

        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        // 40 ms keeps a play moving; 50 ms is how long an unfinished key sequence may wait for its
        // next byte. Otherwise it sleeps until a key or a signal comes.
        const int timeout = s.playing ? 40 : have > 0 ? 50 : -1;
        const int ready = poll(&pfd, 1, timeout);
        // A resize interrupts poll with EINTR; the pass then goes on without reading, and the next
        // one draws at the new size.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(STDIN_FILENO, input + have, sizeof input - have);
            if (n <= 0) break;  // the terminal went away
            have += static_cast<int>(n);
        }
        // Its answer is not needed, since the next pass draws whatever the picture then is.
        session_tick(s);
        // Keys, a lone Esc taken as Esc once nothing followed it in time.
        while (have > 0 && running) {
            uint16_t entry = 0;
            // `ready == 0` says that the wait ran out with nothing more to come. A lone Esc is
            // first left in the buffer, then taken as a key after the 50 ms.
            const int used = keymap_terminal(input, have, ready == 0, entry);
            if (used == 0) break;
            std::memmove(input, input + used, static_cast<std::size_t>(have - used));
            have -= used;
            // Bytes that make no key give an entry of 0 and are just dropped. Once an action ends
            // the loop, the keys still waiting are not handled.
            if (entry) running = apply(s, key_entry(s, entry));
        }
    }
    restore();
    return 0;
}
