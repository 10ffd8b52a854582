// vorteq --browse: the pack listed, the front end picked, the shared parts
// of opening and playing a piece.
#include "tools/vorteq/browse.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/gallery/draw.h"
#include "tools/vorteq/browse_music.h"
#include "tools/vorteq/browse_session.h"

// Ties the browser's state to the pack, the picture and the sound: browse_main loads the pack,
// resets the state and hands one Browse_session to the window or the terminal. The session
// functions then act on that shared session, reading the piece and the baud from its state and
// leaving a picture or a message in it. session_play starts a timed playback which session_tick
// must be called again and again to carry on, until the whole piece is due and session_open_piece
// takes over.
Browse_look session_look(const Browse_session& s) { return {s.state.ice, s.state.nine, s.state.legacy}; }

// Null when no piece is open (the state holds -1 then) or the index is past the pack. The pointer
// is into the session's pack, so it holds only while that list is unchanged.
static const Piece* open_piece(const Browse_session& s)
{
    const int at = s.state.piece;
    return at >= 0 && at < static_cast<int>(s.pack.pieces.size()) ? &s.pack.pieces[at] : nullptr;
}

// Also ends a playback under way, so the next session_tick does nothing.
void session_open_piece(Browse_session& s)
{
    s.playing = false;
    s.message.clear();
    const Piece* piece = open_piece(s);
    s.picture_ok = piece && browse_cells(*piece, std::string::npos, s.picture, s.picture_why);
    // A failed drawing leaves an empty picture, not the piece shown before.
    if (!s.picture_ok) s.picture = Picture{};
}

void session_play(Browse_session& s)
{
    const Piece* piece = open_piece(s);
    // A rate of 0 means no playback: the piece is shown whole at once.
    if (!piece || browse_baud_rate(s.state) == 0) return session_open_piece(s);
    if (piece->format != Art_format::ansi && piece->format != Art_format::ascii) {
        // The other formats are pictures, not streams of bytes.
        s.message = "only ANSI and text play as drawn";
        return;
    }
    s.playing = true;
    // session_tick works out the bytes due from this moment, not from the tick before, so late or
    // uneven ticks do not slow the playback.
    s.play_start = std::chrono::steady_clock::now();
    s.play_shown = 0;
    s.state.scroll = 0;
    session_tick(s);
}

// True when the session has changed and wants showing again.
bool session_tick(Browse_session& s)
{
    if (!s.playing) return false;
    const Piece* piece = open_piece(s);
    if (!piece) {
        s.playing = false;
        return false;
    }
    // A modem of N baud carries N/10 bytes a second (8 bits, a start and a stop bit).
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - s.play_start).count();
    // Rounded down, so a byte counts once its time is full: 0.5 s at 2400 baud makes 120 bytes.
    const auto due = static_cast<std::size_t>(seconds * browse_baud_rate(s.state) / 10);
    const std::size_t end = browse_data_size(*piece);
    if (due >= end) {
        // Back to the setting open_entry gives a fresh piece, so the next press of the baud key
        // starts the round from its first rate.
        s.state.baud = browse_baud_count - 1;
        session_open_piece(s);
        return true;
    }
    // Ticks may come faster than bytes; without a new byte the screen is not made again.
    if (due == s.play_shown) return false;
    s.play_shown = due;
    s.picture_ok = browse_screen_cells(*piece, due, s.picture, s.picture_why);
    return true;
}

void session_run_pack(Browse_session& s)
{
    char self[4096];
    // readlink writes no ending zero, so one byte of the buffer is kept for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        s.message = "cannot find this program to start the viewer";
        return;
    }
    self[n] = 0;
    std::vector<char*> argv{self};
    // A named copy, since argv holds a pointer into it that must stand until posix_spawn has
    // returned.
    std::string arg = s.viewer_arg;
    if (!arg.empty()) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Ctrl+C is the viewer's while it runs, as it is under `vorteq FOLDER`:
    // the browser ignores it, the viewer starts with the default.
    sigset_t defaults;
    // An ignored signal stays ignored in a started program, so the two ignored below are set back
    // to the default for the child.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    // Ignored before the child starts, so that no Ctrl+C in between ends the browser; the old
    // handling is kept to be put back.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child;
    const int started = posix_spawn(&child, self, nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (started == 0) {
        int status = 0;
        // A signal may interrupt the wait; it is taken up again until the child has ended.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    } else {
        // posix_spawn returns its error number, which is why errno is not read here.
        s.message = std::string("cannot start the viewer: ") + std::strerror(started);
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

// Called after browse_key has flipped music_on, and makes the sound follow it.
void session_music(Browse_session& s)
{
    s.message.clear();
    if (!s.state.music_on) return browse_music_stop();
    std::string why;
    if (s.pack.modules.empty()) {
        why = "the pack has no module";
    } else {
        const Module& first = s.pack.modules.front();
        catalog_draw_start();
        if (browse_music_device(why) && browse_music_load(first.name, first.bytes, why)) {
            s.message = "playing " + first.name;
            return;
        }
    }
    // Every failure ends here and takes the flip back, so the status line does not say on with
    // nothing playing.
    s.state.music_on = false;
    s.message = why;
}

// The rule of the pack's programs: PC_DISPLAY names the front end, else the
// window where a display is reachable, else the terminal.
int browse_main(const std::string& path, const std::string& viewer_arg)
{
    Browse_session s;
    s.viewer_arg = viewer_arg;
    std::string why;
    if (!browse_open_pack(path, s.pack, why)) {
        std::fprintf(stderr, "vorteq: %s\n", why.c_str());
        return 1;
    }
    // An entry's index is used for pack.pieces too (open_piece), so the entries must stand in the
    // order of the pieces.
    browse_reset(s.state, browse_entries(s.pack));
    const char* display = std::getenv("PC_DISPLAY");
    // An empty PC_DISPLAY counts as unset.
    const std::string named = display ? display : "";
    if (!named.empty() && named != "window" && named != "terminal") {
        std::fprintf(stderr, "vorteq: PC_DISPLAY must be window or terminal to browse, not \"%s\"\n",
                     named.c_str());
        return 2;
    }
    const bool reachable = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (named == "window" || (named.empty() && reachable)) {
        const int status = browse_window(s, why);
        // A negative status means that no window came up: the terminal is tried next, unless the
        // window was asked for by name.
        if (status >= 0) {
            browse_music_close();
            return status;
        }
        if (named == "window") {
            std::fprintf(stderr, "vorteq: no window: %s\n", why.c_str());
            return 1;
        }
    }
    // Keys come in by one and the picture goes out by the other, so a pipe at either end rules the
    // terminal out.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "vorteq: browsing needs a display or a terminal\n");
        return 1;
    }
    const int status = browse_terminal(s);
    browse_music_close();
    return status;
}
