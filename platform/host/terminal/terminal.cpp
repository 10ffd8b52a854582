// The terminal front end: the machine in any modern terminal from 80x24 up.
// Text cells in 24-bit colour (through the attribute map and the DAC, so
// palette fades show), code page 437 as Unicode, blinking characters and the
// BIOS cursor; on a terminal of 24 rows the view follows the cursor's row.
// Mode 13h as a real picture where the terminal says it shows one (sixel or
// kitty graphics, asked at the start), else as half-block pixels (U+2580, top
// pixel in the foreground, bottom in the background) scaled to fit. Only
// cells that changed are rewritten; a picture only when it changed, and at
// most every picture_interval_ms.
//
// Keys are read raw and decoded by terminal_keys.cpp into the same BIOS entries the
// window gives. Ctrl+C stays the terminal's interrupt: it ends every program
// the ordinary way. The terminal is put back on every way out: the normal
// end, atexit, and the fatal and terminating signals; and on a stop, to be
// taken back raw and drawn afresh when the program is continued.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/host/terminal/terminal.h"

#include "platform/host/terminal/picture.h"
#include "platform/host/terminal/term_cells.h"
#include "platform/host/terminal/term_probe.h"
#include "platform/host/terminal/term_text.h"
#include "platform/host/terminal/term_title.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/title.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/retrace.h"
#include "platform/machine/sauce.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/render.h"

// A lone ESC is the Esc key once nothing follows it for this long.
constexpr int escape_timeout_ms = 40;
constexpr int need_cols = 80, need_rows = 24;
// How long a terminal may take to say what it can show; one that answers
// nothing costs this once, at the start.
constexpr int probe_timeout_ms = 300;
// Pictures are large: a fade sends one a frame at most this often, and the
// last one always.
constexpr int picture_interval_ms = 100;
constexpr char32_t upper_half = U'\u2580';

// The terminal settings to put back.
static termios saved_termios{};
// The raw settings the front end runs in, taken again after a stop.
static termios raw_termios{};
// Set by SIGCONT: the terminal must be taken back (raw mode, alternate
// screen) and drawn afresh, since a shell resets it while we are stopped.
static volatile sig_atomic_t continued = 0;
// Raw mode is on now (read in signal handlers).
static volatile sig_atomic_t raw_on = 0;
// The terminal's input.
static const int tty_in = STDIN_FILENO;
// The terminal's output.
static const int tty_out = STDOUT_FILENO;
// Signal handlers write here to wake the main loop.
static int wake_pipe[2] = {-1, -1};
// Set by SIGWINCH: the terminal has a new size.
static volatile sig_atomic_t resized = 1;
// atexit is registered once per process.
static bool atexit_done = false;
// Width of the terminal, in cells.
static int term_cols = 0;
// Height of the terminal, in cells.
static int term_rows = 0;
// What the terminal shows now (empty: unknown, draw everything).
static std::vector<Term_cell> shown;
// Cursor row as last sent, 1-based; 0: hidden, -1: not sent yet.
static int cursor_row = -1;
// Cursor column as last sent, 1-based.
static int cursor_col = -1;
// Cursor shape as last sent (DECSCUSR: 1 block, 3 underline).
static int cursor_style = -1;
// The visible machine state the shown cells were built from.
static std::vector<uint8_t> shown_state;
// The blink phase the shown cells were built in.
static bool shown_blink = true;
// Raw input not yet decoded (a sequence may arrive in pieces).
static uint8_t input[256];
// Bytes in `input`.
static int input_len = 0;
// When the last input byte came (for the lone Esc).
static std::chrono::steady_clock::time_point last_input;
// Handlers that were there before ours, to chain to and to put back.
static struct sigaction previous_handlers[65];
// Signals that end the programs the ordinary way first.
static const int soft_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals that kill at once: the terminal is put back first.
static const int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Signals whose default action ends the program without the host hearing
// of it: where nobody handles or ignores one, ours puts the terminal back
// and then lets the default end the program, so its status still says the
// signal.
static const int ending_signals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU,
                                     SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE};
// How many of the soft signals came.
static volatile sig_atomic_t soft_count = 0;
// Scratch for mode 13h pixels.
static Frame frame;
// The last change on the screen or key typed: until a second after it the
// machine is looked at every retrace, then every other.
static std::chrono::steady_clock::time_point last_activity;
// The terminal hung up: nothing more to read from it.
static bool tty_gone = false;
// How mode 13h is sent as a picture (none: half blocks), as the terminal said.
static Picture_protocol picture_protocol = Picture_protocol::none;
// tmux stands between us and the terminal: the question and the pictures go
// to the terminal outside it, wrapped for tmux to pass on.
static bool under_tmux = false;
// Under tmux, the first picture after the screen was taken goes once more
// a while later: tmux drops it, unseen, while its own redraw is still due.
static bool tmux_resend = false;
constexpr int tmux_resend_ms = 500;
// The sixel colour registers the terminal has (0: not told).
static int picture_registers = 0;
// Cell size in pixels as the terminal told it (0: not told).
static int reply_cell_width = 0;
static int reply_cell_height = 0;
// Cell size in pixels from the terminal's window size (0: not known).
static int window_cell_width = 0;
static int window_cell_height = 0;
// A picture stands on the screen now, to be taken off before text.
static bool picture_shown = false;
// The screen changed since the last picture went out.
static bool picture_due = false;
// When the last picture went out.
static std::chrono::steady_clock::time_point picture_sent;
// The first of the 25 text rows shown on a terminal of fewer rows.
static int view_top = 0;
// Rows 1 and 25 as the view last saw them, to tell which end changed.
static std::vector<uint8_t> view_first_row;
static std::vector<uint8_t> view_last_row;

static void write_all(const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(tty_out, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{tty_out, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
        } else {
            return;  // the terminal is gone (hangup): nothing left to show
        }
    }
}

// Our title in the terminal ("" while it shows its own), and whether one
// of ours is up, for the signal handlers.
static std::string title_shown;
static volatile sig_atomic_t title_ours = 0;

// Async-signal-safe: only write and tcsetattr.
static void restore_terminal()
{
    if (!raw_on) return;
    raw_on = 0;
    static const char seq[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";
    ssize_t ignored = write(tty_out, seq, sizeof seq - 1);
    if (title_ours) {
        title_ours = 0;
        ignored = write(tty_out, term_title_restore, sizeof term_title_restore - 1);
    }
    (void)ignored;
    tcsetattr(tty_in, TCSADRAIN, &saved_termios);
}

static void restore_at_exit() { restore_terminal(); }

static void wake_main_loop()
{
    if (wake_pipe[1] >= 0) {
        char c = 1;
        ssize_t ignored = write(wake_pipe[1], &c, 1);
        (void)ignored;
    }
}

static void on_resize(int)
{
    resized = 1;
    wake_main_loop();
}

// A crash: put the terminal back, then die of the same signal.
static void on_fatal(int sig)
{
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// An ending signal nobody else took: as a crash, the terminal back first.
// The others of its kind wait meanwhile (sa_mask), so one puts it back.
static void on_ending(int sig)
{
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl+C, a kill or a hangup: the host's handler ends the programs the
// ordinary way; a second one kills at once, with the terminal put back.
static void on_soft(int sig)
{
    soft_count = soft_count + 1;
    if (soft_count >= 2) {
        restore_terminal();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    const struct sigaction& before = previous_handlers[sig];
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        before.sa_handler != nullptr)
        before.sa_handler(sig);
    else if (before.sa_handler == SIG_DFL) {
        restore_terminal();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    wake_main_loop();
}

// A stop asked for (SIGTSTP): the terminal goes back to the shell first,
// then the process stops as it would have; the continue comes back here.
static void on_stop(int sig)
{
    int saved_errno = errno;
    restore_terminal();
    struct sigaction ours {
    }, stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    // Continued.
    sigaction(sig, &ours, nullptr);
    continued = 1;
    wake_main_loop();
    errno = saved_errno;
}

// Continued after any stop (SIGSTOP cannot be caught, so its continue is
// the only thing seen of it).
static void on_continue(int)
{
    int saved_errno = errno;
    continued = 1;
    wake_main_loop();
    errno = saved_errno;
}

static void install(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, &previous_handlers[sig]);
}

static void put_back(int sig) { sigaction(sig, &previous_handlers[sig], nullptr); }

// Ours on each ending signal still at its default; the rest of them are
// blocked while it runs.
static void install_ending()
{
    for (int sig : ending_signals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = on_ending;
        sigemptyset(&sa.sa_mask);
        for (int other : ending_signals) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, &previous_handlers[sig]);
    }
}

// Puts back what was there before ours, where ours is still the handler.
static void put_back_ours(int sig, void (*handler)(int))
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler) put_back(sig);
}

static bool query_size()
{
    winsize ws{};
    if (ioctl(tty_out, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    term_cols = ws.ws_col;
    term_rows = ws.ws_row;
    window_cell_width = ws.ws_xpixel / ws.ws_col;
    window_cell_height = ws.ws_ypixel / ws.ws_row;
    return true;
}

// --- What the screen looks like --------------------------------------------------

static bool any_blink(const Machine& m)
{
    if (m.bios[bda_video_mode] == 0x13) return false;
    for (int i = 0; i < 2000; ++i)
        if (m.text[i * 2 + 1] & 0x80) return true;
    return false;
}

static void message_cells(std::vector<Term_cell>& cells)
{
    char text[96];
    std::snprintf(text, sizeof text, "This screen needs a terminal of at least %dx%d; this one is %dx%d.",
                  need_cols, need_rows, term_cols, term_rows);
    std::string msg = text;
    int width = std::max(1, term_cols);
    int lines = (static_cast<int>(msg.size()) + width - 1) / width;
    int top = std::max(0, (term_rows - lines) / 2);
    Term_cell plain{U' ', 0xAAAAAA, 0x000000};
    for (int i = 0; i < static_cast<int>(msg.size()); ++i) {
        int row = top + i / width, col = i % width;
        if (row >= term_rows) break;
        Term_cell c = plain;
        c.glyph = static_cast<unsigned char>(msg[i]);
        cells[static_cast<size_t>(row) * term_cols + col] = c;
    }
}

// The text screen, centred; on fewer than 25 rows, the rows from view_top.
// Sets the cursor (1-based; row 0 = hidden).
static void text_cells(const Machine& m, bool blink_on, std::vector<Term_cell>& cells, int& crow, int& ccol,
                       int& cstyle)
{
    uint8_t mode = m.bios[bda_video_mode];
    int columns = text_mode_columns(mode);
    bool mono = mode == 7;
    uint8_t start = m.bios[bda_cursor_start], end = m.bios[bda_cursor_end];
    int cc = m.bios[bda_cursor_pos], cr = m.bios[bda_cursor_pos + 1];
    bool visible = cursor_visible(start, end) && cc < columns && cr < 25;
    int shown_rows = std::min(25, term_rows);
    if (term_rows < 25) {
        const uint8_t* first_row = m.text;
        const uint8_t* last_row = m.text + 24 * columns * 2;
        size_t row_bytes = static_cast<size_t>(columns) * 2;
        Text_view_facts facts;
        facts.cursor_row = visible ? cr : -1;
        facts.first_empty = text_row_empty(m, 0);
        facts.last_empty = text_row_empty(m, 24);
        facts.first_changed = view_first_row.size() != row_bytes ||
                              std::memcmp(view_first_row.data(), first_row, row_bytes) != 0;
        facts.last_changed =
            view_last_row.size() != row_bytes || std::memcmp(view_last_row.data(), last_row, row_bytes) != 0;
        view_top = text_view_top(term_rows, facts, view_top);
        view_first_row.assign(first_row, first_row + row_bytes);
        view_last_row.assign(last_row, last_row + row_bytes);
    }
    int first = shown_rows < 25 ? view_top : 0;
    int left = (term_cols - columns) / 2, top = (term_rows - shown_rows) / 2;
    for (int row = first; row < first + shown_rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const uint8_t* cell = &m.text[(row * columns + col) * 2];
            uint8_t ch = cell[0], attr = cell[1];
            Term_cell t;
            if (mono) {
                int fore = attr & 7, back = (attr >> 4) & 7;
                uint32_t black = attribute_colour(m, 0), normal = attribute_colour(m, 7),
                         bright = attribute_colour(m, 15);
                if (back == 7 && fore == 0) {
                    t.fg = black;
                    t.bg = normal;
                } else {
                    t.fg = fore == 0 ? black : (attr & 8) ? bright : normal;
                    t.bg = black;
                }
            } else {
                t.fg = attribute_colour(m, attr & 15);
                t.bg = attribute_colour(m, (attr >> 4) & 7);
            }
            t.glyph = ((attr & 0x80) && !blink_on) ? U' ' : cp437_to_unicode(ch);
            cells[static_cast<size_t>(top + row - first) * term_cols + left + col] = t;
        }
    }
    crow = visible && cr >= first && cr < first + shown_rows ? top + cr - first + 1 : 0;
    ccol = left + cc + 1;
    // Blinking block for a cursor of half a cell or more, else a blinking underline.
    cstyle = ((end & 0x1F) - (start & 0x1F) >= 3) ? 1 : 3;
}

// Mode 13h as half-block pixels: each cell two pixels high, the picture
// kept at 4:3 (a half cell is about square) and box-filtered down.
static void graphics_cells(const Machine& m, std::vector<Term_cell>& cells)
{
    render_screen(m, frame, true, false);
    int rows = std::min(term_rows, term_cols * 3 / 8);
    int cols = std::min(term_cols, rows * 8 / 3);
    if (rows <= 0 || cols <= 0) return;
    int left = (term_cols - cols) / 2, top = (term_rows - rows) / 2;
    int px_rows = rows * 2;
    auto average = [&](int x, int y) {
        int x0 = x * 320 / cols, x1 = std::max(x0 + 1, (x + 1) * 320 / cols);
        int y0 = y * 200 / px_rows, y1 = std::max(y0 + 1, (y + 1) * 200 / px_rows);
        unsigned r = 0, g = 0, b = 0, n = 0;
        for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx) {
                uint32_t p = frame.pixels[static_cast<size_t>(sy) * 320 + sx];
                r += (p >> 16) & 255;
                g += (p >> 8) & 255;
                b += p & 255;
                ++n;
            }
        return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
    };
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            uint32_t up = average(col, row * 2), down = average(col, row * 2 + 1);
            Term_cell t{up == down ? U' ' : upper_half, up, down};
            if (up == down) t.fg = up;
            cells[static_cast<size_t>(top + row) * term_cols + left + col] = t;
        }
}

static bool picture_ready()
{
    return picture_due &&
           std::chrono::steady_clock::now() - picture_sent >= std::chrono::milliseconds(picture_interval_ms);
}

// What takes the picture off the screen: kitty deletes it; a sixel image is
// pixels in the cells, cleared with the screen and every cell drawn again.
static void take_picture_off(std::string& out)
{
    if (!picture_shown) return;
    picture_shown = false;
    if (picture_protocol == Picture_protocol::kitty) {
        out += under_tmux ? term_passthrough(kitty_delete_all()) : kitty_delete_all();
    } else {
        out += "\x1b[0m\x1b[2J";
        shown.clear();
    }
}

static void draw(const Machine& m, bool blink_on)
{
    std::vector<Term_cell> cells(static_cast<size_t>(term_cols) * term_rows, Term_cell{U' ', 0xAAAAAA, 0});
    int crow = 0, ccol = 1, cstyle = 1;
    bool fits = term_cols >= need_cols && term_rows >= need_rows;
    bool graphics = m.bios[bda_video_mode] == 0x13;
    int cw = reply_cell_width > 0 ? reply_cell_width : window_cell_width;
    int ch = reply_cell_width > 0 ? reply_cell_height : window_cell_height;
    // As a picture: the cells under it stay blank. A sixel image is sized in
    // pixels, so it needs the cell size; kitty scales to cells itself.
    bool as_picture = fits && graphics &&
                      (picture_protocol == Picture_protocol::kitty ||
                       (picture_protocol == Picture_protocol::sixel && cw > 0 && ch > 0));
    std::string out;
    if (!as_picture) take_picture_off(out);
    if (!fits)
        message_cells(cells);
    else if (graphics && !as_picture)
        graphics_cells(m, cells);
    else if (!graphics)
        text_cells(m, blink_on, cells, crow, ccol, cstyle);

    term_cells_update(shown, cells, term_cols, term_rows, out);
    if (as_picture && picture_ready()) {
        // A sixel image that reaches the last row scrolls the screen in
        // xterm: it keeps off that row, and is centred in them all.
        bool spare_row = picture_protocol == Picture_protocol::sixel;
        Picture_place place = picture_place(term_cols, term_rows - (spare_row ? 1 : 0), cw, ch);
        place.row = (term_rows - place.rows) / 2;
        if (under_tmux) {
            // The cursor move goes inside the wrap, in the outer terminal's
            // cells: tmux moves its own cursor there only when it next draws.
            std::string picture;
            picture_of_screen(m, picture_protocol, place, picture_registers, picture);
            out += term_passthrough(picture);
        } else {
            picture_of_screen(m, picture_protocol, place, picture_registers, out);
        }
        picture_due = false;
        picture_shown = true;
        picture_sent = std::chrono::steady_clock::now();
    }
    bool moved = !out.empty();
    if (moved && cursor_row > 0) out.insert(0, "\x1b[?25l");
    char buf[48];
    if (crow > 0) {
        if (moved || crow != cursor_row || ccol != cursor_col || cstyle != cursor_style) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dH\x1b[%d q\x1b[?25h", crow, ccol, cstyle);
            out += buf;
        }
    } else if (cursor_row != 0) {
        out += "\x1b[?25l";
    }
    cursor_row = crow;
    cursor_col = ccol;
    cursor_style = cstyle;
    shown.swap(cells);
    if (!out.empty()) write_all(out.data(), out.size());
}

// The alternate screen, no cursor, no wrap at the last column, cleared;
// nothing of what was shown before is known to stand any more.
static void enter_screen()
{
    static const char enter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
    write_all(enter, sizeof enter - 1);
    // Put back with the terminal (a stop): set again at the next look.
    if (!title_ours) {
        title_shown.clear();
        host_title_forget();
    }
    shown.clear();
    shown_state.clear();
    cursor_row = -1;
    cursor_col = -1;
    cursor_style = -1;
    picture_shown = false;
    resized = 1;
}

// After a continue: raw mode, the alternate screen and a full redraw, once
// the process is in the terminal's foreground again (in the background,
// setting the terminal would only stop it once more).
static bool take_terminal_back()
{
    if (!continued) return true;
    if (tcgetpgrp(tty_in) != getpgrp()) return false;
    continued = 0;
    if (tcsetattr(tty_in, TCSADRAIN, &raw_termios) != 0) return false;
    raw_on = 1;
    enter_screen();
    return true;
}

// The window's title, through the terminal's title escape (term_title.h).
static void terminal_set_title(const std::string& wanted)
{
    const std::string out = term_title_change(title_shown, wanted);
    if (out.empty()) return;
    title_ours = 1;  // a signal meanwhile gives the terminal its own back
    write_all(out.data(), out.size());
    title_shown = wanted;
    title_ours = !wanted.empty();
}

static void refresh(const std::chrono::steady_clock::time_point& started)
{
    const Machine* m = machine();
    if (!m) return;
    host_title_follow(terminal_front_end);
    if (resized) {
        resized = 0;
        if (query_size()) {
            shown.clear();
            shown_state.clear();
            cursor_row = -1;
            std::string clear;
            // A picture in the old place goes; the next one is drawn at once,
            // but under tmux only after tmux has redrawn the new screen: it
            // drops what it is to pass on while that redraw is due.
            take_picture_off(clear);
            clear += "\x1b[0m\x1b[2J";
            write_all(clear.data(), clear.size());
            picture_sent =
                under_tmux ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            tmux_resend = under_tmux;
        }
    }
    if (tmux_resend && picture_shown &&
        std::chrono::steady_clock::now() - picture_sent >= std::chrono::milliseconds(tmux_resend_ms)) {
        tmux_resend = false;
        picture_due = true;
    }
    bool blink_on = blink_phases(std::chrono::steady_clock::now() - started).text_on;
    bool same = !shown_state.empty() && visible_state_matches(*m, shown_state);
    if (same && (blink_on == shown_blink || !any_blink(*m)) && !picture_ready()) return;
    if (!same) {
        copy_visible_state(*m, shown_state);
        last_activity = std::chrono::steady_clock::now();
        picture_due = true;
    }
    shown_blink = blink_on;
    draw(*m, blink_on);
}

// --- Keys ----------------------------------------------------------------------

static void decode_input(bool complete)
{
    int at = 0;
    while (at < input_len) {
        uint16_t entry = 0;
        int used = keymap_terminal(input + at, input_len - at, complete, entry);
        if (used <= 0) break;
        host_put_key(entry);
        at += used;
    }
    std::memmove(input, input + at, input_len - at);
    input_len -= at;
}

static void read_input()
{
    for (;;) {
        if (input_len == static_cast<int>(sizeof input)) decode_input(true);
        ssize_t n = read(tty_in, input + input_len, sizeof input - input_len);
        if (n > 0) {
            input_len += static_cast<int>(n);
            last_input = last_activity = std::chrono::steady_clock::now();
            continue;
        }
        break;
    }
    decode_input(false);
}

// --- Front end -------------------------------------------------------------------

// Asks the terminal whether it shows pictures. Kitty graphics come first
// where both are offered: full colour, and compressed. Keys typed meanwhile
// are kept for the program.
static void choose_pictures()
{
    std::string rest;
    Term_graphics caps = term_probe_run(tty_in, tty_out, probe_timeout_ms, rest, under_tmux);
    picture_protocol = caps.kitty   ? Picture_protocol::kitty
                       : caps.sixel ? Picture_protocol::sixel
                                    : Picture_protocol::none;
    picture_registers = caps.colour_registers;
    reply_cell_width = caps.cell_width;
    reply_cell_height = caps.cell_height;
    picture_shown = false;
    picture_due = true;
    picture_sent = {};
    size_t n = std::min(rest.size(), sizeof input);
    std::memcpy(input, rest.data(), n);
    input_len = static_cast<int>(n);
    last_input = std::chrono::steady_clock::now();
}

// The default where standard output is a terminal (and no display is reachable).
static bool terminal_wanted() { return isatty(tty_out); }

static bool terminal_open(std::string& why)
{
    if (!isatty(tty_in) || !isatty(tty_out)) {
        why = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) {
        why = "the terminal is a dumb one (TERM=dumb)";
        return false;
    }
    if (tcgetattr(tty_in, &saved_termios) != 0) {
        why = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    if (!query_size()) {
        why = "the terminal does not tell its size";
        return false;
    }
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    termios raw = saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Ctrl+Z and Ctrl+\ are keys to a DOS program, not job control.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw_termios = raw;
    continued = 0;
    if (!atexit_done) {
        std::atexit(restore_at_exit);
        atexit_done = true;
    }
    for (int sig : fatal_signals) install(sig, on_fatal);
    install_ending();
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    if (tcsetattr(tty_in, TCSADRAIN, &raw) != 0) {
        why = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
        for (int sig : fatal_signals) put_back(sig);
        for (int sig : ending_signals) put_back_ours(sig, on_ending);
        for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) put_back(sig);
        return false;
    }
    raw_on = 1;
    tty_gone = false;
    // tmux drops what it is to pass on while a redraw of the window is due,
    // as the alternate screen makes one: under tmux the question goes first.
    // Elsewhere the alternate screen comes first, so a terminal that prints
    // what it does not know prints it there.
    under_tmux = term_under_tmux(std::getenv("TMUX"), std::getenv("TERM"));
    if (under_tmux) choose_pictures();
    enter_screen();
    if (!under_tmux) choose_pictures();
    return true;
}

static void terminal_run()
{
    // The host sets its Ctrl+C handling after open(); ours goes on top of it.
    soft_count = 0;
    for (int sig : soft_signals) install(sig, on_soft);
    auto started = std::chrono::steady_clock::now();
    const int look_ms = 1000 / retrace_hz;
    last_activity = started;
    while (!host_program_done()) {
        bool moving = std::chrono::steady_clock::now() - last_activity < std::chrono::seconds(1);
        int timeout = moving ? look_ms : 2 * look_ms;
        if (input_len > 0) {
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - last_input)
                              .count();
            if (waited >= escape_timeout_ms) {
                decode_input(true);
            } else {
                timeout = std::min<int>(timeout, escape_timeout_ms - static_cast<int>(waited));
            }
        }
        // Not raw (stopped and continued, not yet taken back): the shell's
        // typing is not ours to read.
        pollfd fds[2] = {{tty_gone || !raw_on ? -1 : tty_in, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n > 0) {
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (read(wake_pipe[0], drain, sizeof drain) > 0) {}
            }
            if (fds[0].revents & POLLIN) read_input();
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // No terminal to type on or to show: end as a hangup does.
                tty_gone = true;
                host_request_end(128 + SIGHUP);
            }
        }
        if (take_terminal_back()) refresh(started);
    }
}

static void terminal_close()
{
    for (int sig : soft_signals) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler == on_soft) put_back(sig);
    }
    if (raw_on) {
        std::string off;
        if (picture_protocol == Picture_protocol::kitty) take_picture_off(off);
        write_all(off.data(), off.size());
    }
    picture_shown = false;
    restore_terminal();
    for (int sig : fatal_signals) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler == on_fatal) put_back(sig);
    }
    for (int sig : ending_signals) put_back_ours(sig, on_ending);
    struct sigaction now {};
    sigaction(SIGWINCH, nullptr, &now);
    if (now.sa_handler == on_resize) put_back(SIGWINCH);
    sigaction(SIGTSTP, nullptr, &now);
    if (now.sa_handler == on_stop) put_back(SIGTSTP);
    sigaction(SIGCONT, nullptr, &now);
    if (now.sa_handler == on_continue) put_back(SIGCONT);
    continued = 0;
    shown.clear();
    shown_state.clear();
}

const Front_end terminal_front_end = {
    "terminal",     Display_kind::terminal, terminal_wanted, terminal_open, terminal_run,
    terminal_close, terminal_set_title,     nullptr,         nullptr,       nullptr};
