// ansi2png's other outputs: the blink animated, paced drawings as animated
// PNGs or videos, and text for today's terminals.
#include "tools/ansi2png/outputs.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/host/record/record_wire.h"
#include "platform/machine/clock.h"
#include "platform/machine/cp437.h"
#include "platform/machine/retrace.h"
#include "platform/machine/video_modes.h"
#include "platform/music/minimod.h"
#include "tools/ansi2png/apng.h"

#ifndef PACK_RECORDER_PATH
#define PACK_RECORDER_PATH ""
#endif

namespace {

constexpr int row_bytes = 160;  // a drawing's row: 80 (character, attribute) pairs
// How long the recorder may take to open its file and encoders.
constexpr int recorder_ready_ms = 10000;

}  // namespace

// Reads errno when called, so call it straight after the failing call, before any clean-up that
// could change errno.
static std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// --- Blinking --------------------------------------------------------------------

// Both phases' pictures; false when they cannot be held as indices.
static bool both_phases(const Drawing& d, Picture_lines& on, std::vector<uint8_t>& shown,
                        std::vector<uint8_t>& hidden, std::string& why)
{
    // Only the shown phase's lines are handed back, since the callers need its size and palette;
    // this phase is needed only until lines_image has filled `hidden`.
    Picture_lines off;
    return drawing_lines(d, true, on, why) && drawing_lines(d, false, off, why) && lines_image(on, shown) &&
           lines_image(off, hidden);
}

// A cheap test that spares drawing both phases when nothing can blink. A text cell's attribute is
// the odd byte of its pair, and its top bit means blink only without ice colours; with them the
// bit belongs to the background.
static bool any_blink_bit(const Drawing& d)
{
    if (d.picture) {
        for (bool b : d.picture->blinking)
            if (b) return true;
        return false;
    }
    if (d.ice_colours) return false;
    for (size_t i = 1; i < d.cells.size(); i += 2)
        if (d.cells[i] & 0x80) return true;
    return false;
}

// A blink bit alone is not enough: the two phases must also differ in pixels. A drawing whose
// phases cannot both be made counts as not blinking, and its error is dropped.
bool drawing_blinks(const Drawing& d)
{
    if (!any_blink_bit(d)) return false;
    Picture_lines on;
    std::vector<uint8_t> shown, hidden;
    std::string error;
    return both_phases(d, on, shown, hidden, error) && shown != hidden;
}

// Writes a two-frame endless animation when the phases differ, else the plain still. apng_finish
// frees `a` whether it succeeds or not, so apng_abandon is called only on the path that never
// reaches it.
bool write_blinking(const Drawing& d, const std::string& png_path, bool& animated, std::string& why)
{
    animated = false;
    Picture_lines on;
    std::vector<uint8_t> shown, hidden;
    if (!any_blink_bit(d) || !both_phases(d, on, shown, hidden, why) || shown == hidden) {
        // both_phases may have left a reason here, but falling back to a still is no failure; only
        // write_drawing's own error should reach the caller.
        why.clear();
        return write_drawing(d, png_path, why);
    }
    // 0 plays means for ever, and with no separate still the first frame added is what plain
    // readers show. That is why the phase with the characters visible goes in first.
    Apng* a = apng_open(png_path, on.width, on.height, on.palette, 0, nullptr, why);
    if (!a) return false;
    if (!apng_add(a, shown.data(), blink_retraces, why) || !apng_add(a, hidden.data(), blink_retraces, why)) {
        apng_abandon(a);
        return false;
    }
    animated = true;
    return apng_finish(a, why);
}

// --- Paced drawings -------------------------------------------------------------

// A screen drawn as the still is: its font, letter spacing and aspect.
static Drawing styled_as(const Drawing& screen, const Drawing& still, bool square)
{
    // Cells, colours and dimensions stay the screen's own; only the look comes from the still.
    // `square` drops the stretch, as the video writer asks.
    Drawing d = screen;
    d.letter_spacing = still.letter_spacing;
    d.stretch = still.stretch && !square;
    d.font = still.font;
    return d;
}

// `lines` into a canvas of `width` x `height` (a screen of another width
// than the last, say 40 columns before 80, is cut or padded with colour 0).
static void fit(const Picture_lines& lines, int width, int height, std::vector<uint8_t>& canvas)
{
    // The callers reuse one canvas for each screen, so it is cleared whole first. A 320-pixel line
    // on a 640-pixel canvas fills the left half, and the right half must not keep the previous
    // screen's pixels.
    canvas.assign(static_cast<size_t>(width) * height, 0);
    const int w = std::min(width, lines.width), h = std::min(height, lines.height);
    for (int y = 0; y < h; ++y) std::memcpy(&canvas[static_cast<size_t>(y) * width], lines.line(y), w);
}

static bool same_cells(const std::vector<Text_cell>& a, const std::vector<Text_cell>& b)
{
    // The sizes are compared first because std::equal reads as many cells from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Text_cell& x, const Text_cell& y) {
               return x.glyph == y.glyph && x.fg == y.fg && x.bg == y.bg;
           });
}

// Tells whether two screens would look alike once styled. For text screens the font, spacing and
// stretch are left out, since styled_as replaces them with the still's; the palette counts,
// because a palette change alone alters the picture.
static bool same_screen(const Drawing& a, const Drawing& b)
{
    if (a.picture || b.picture) {
        // A picture and a text screen are taken as different without comparing what they show.
        if (!a.picture || !b.picture) return false;
        const Picture &p = *a.picture, &q = *b.picture;
        return p.width == q.width && p.height == q.height && same_cells(p.cells, q.cells) &&
               p.palette == q.palette && p.font.bitmaps == q.font.bitmaps && p.blinking == q.blinking;
    }
    return a.columns == b.columns && a.rows == b.rows && a.cells == b.cells && a.palette == b.palette;
}

// Draws the finished still first, because its size and palette set up the file before any screen
// is played. The play callback then merges equal screens in a row and hands each one on only when
// a different one follows.
bool write_paced_png(const Drawing& still, const Paced_play& play, const std::string& png_path,
                     Paced_result& result, std::string& why)
{
    Picture_lines last;
    std::vector<uint8_t> thumbnail;
    if (!drawing_lines(still, true, last, why)) return false;
    // Reset before the fallback below, so a file that ends up as a plain still reports the default
    // result and not an earlier file's numbers.
    result = {};
    // More than 256 colours have no palette to animate on: the still picture alone.
    if (!lines_image(last, thumbnail)) return write_drawing(still, png_path, why);
    // Played once. The finished drawing is passed as the still, so plain readers show it instead
    // of the first, often nearly empty, screen, and it is not a frame of the animation.
    Apng* a = apng_open(png_path, last.width, last.height, last.palette, 1, thumbnail.data(), why);
    if (!a) return false;
    std::vector<uint8_t> canvas;
    Drawing previous;
    bool have_previous = false;
    // With screens A, A, B of one frame each, this goes 1, 2; B's arrival then adds A with 2 ticks
    // and sets it back to 1 for B.
    int64_t pending = 0;  // frames of the previous screen not yet handed on
    auto hand_on = [&](std::string& why) {
        // True on the first callback, when `previous` holds no screen yet and must not be drawn. A
        // screen that stood for no frames is skipped the same way.
        if (pending == 0) return true;
        Picture_lines lines;
        const Drawing d = styled_as(previous, still, false);
        if (!drawing_lines(d, true, lines, why)) return false;
        fit(lines, last.width, last.height, canvas);
        const bool ok = apng_add(a, canvas.data(), pending, why);
        pending = 0;
        return ok;
    };
    const bool played = play(
        [&](const Drawing& screen, int64_t frames, std::string& why) {
            result.duration += frames;
            if (have_previous && same_screen(screen, previous)) {
                pending += frames;
                return true;
            }
            // Must come before `previous` is replaced, as it draws that screen and uses up its
            // count.
            if (!hand_on(why)) return false;
            previous = screen;
            have_previous = true;
            pending = frames;
            return true;
        },
        why);
    // The callback writes a screen only when the next one differs, so the last screen is still
    // waiting when play returns and has to be handed on here.
    if (!played || !hand_on(why)) {
        apng_abandon(a);
        return false;
    }
    // Read before apng_finish, which frees `a`.
    result.frames = apng_frame_count(a);
    return apng_finish(a, why);
}

// The recorder program: beside this one, or where the package keeps it
// (lib/vorteq beside bin), else the one the build made.
static std::string recorder_program()
{
    std::error_code err;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", err);
    // The error_code forms are used so that an unreadable link or path throws nothing and the
    // search simply moves on. When nothing is found the result is empty, which start_recorder
    // turns into its message.
    if (!err) {
        for (const std::filesystem::path& at :
             {self.parent_path() / "vorteq-record", self.parent_path() / "../lib/vorteq/vorteq-record"})
            if (std::filesystem::is_regular_file(at, err)) return at.string();
    }
    const std::string built = PACK_RECORDER_PATH;
    return !built.empty() && std::filesystem::is_regular_file(built, err) ? built : "";
}

static bool send_all(int fd, const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
        // recorder that has gone away show up as a failed send; otherwise SIGPIPE could end this
        // program.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// A recorder at work on one file.
struct Recording {
    // -1 marks a socket or process that is not there; recorder_done tests both fields and sets
    // them back once it has closed and waited.
    int sock = -1;
    pid_t pid = -1;
    int64_t samples_sent = 0;  // at 44100 Hz
    bool music = false;
    int64_t music_from_us = 0;  // machine time the music started at
};

}  // namespace

// Starts the recorder with one end of a socket pair as its standard input and returns true only
// after it has reported itself ready. On failure the socket is closed, so the caller has only its
// own music to stop.
static bool start_recorder(Recording& r, const std::string& path, std::string& why)
{
    const std::string program = recorder_program();
    if (program.empty()) {
        why = "the recorder vorteq-record is not beside ansi2png";
        return false;
    }
    int pair[2];
    // Close-on-exec keeps both original descriptors out of the recorder; only the copy made as
    // descriptor 0 gets through. Were it to inherit our end as well, it would not see the stream
    // end when we close ours.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = errno_text("no socket for the recorder");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    char mode[] = "exact";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), mode, nullptr};
    const int failed = posix_spawn(&r.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the recorder's end has to go, or the socket would stay open after the recorder
    // died and recv would not report the end. posix_spawn returns its error number, so the message
    // below uses `failed` and not errno.
    close(pair[1]);
    if (failed != 0) {
        close(pair[0]);
        why = "cannot start " + program + ": " + std::strerror(failed);
        return false;
    }
    r.sock = pair[0];
    pollfd p{r.sock, POLLIN, 0};
    char word = 0;
    // If the recorder exits early, poll wakes for the hang-up and recv returns 0, so that failure
    // is noticed at once without waiting out the ten seconds.
    if (poll(&p, 1, recorder_ready_ms) > 0 && recv(r.sock, &word, 1, 0) == 1 && word == wire_ready)
        return true;
    // It has said why on standard why, or it hangs.
    close(r.sock);
    r.sock = -1;
    kill(r.pid, SIGTERM);
    waitpid(r.pid, nullptr, 0);
    r.pid = -1;
    why = "the recorder could not start the file";
    return false;
}

// The recorder's end: true when it finished the file whole.
static bool recorder_done(Recording& r)
{
    // Closed before the wait: the end of the stream tells the recorder that nothing more will
    // come. The wait is repeated when a signal interrupts it.
    if (r.sock >= 0) close(r.sock);
    r.sock = -1;
    int status = 0;
    while (r.pid > 0 && waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {}
    r.pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends the recorder without its file (it takes no signal but this one) and
// removes what it had written.
static void recorder_abandon(Recording& r, const std::string& path)
{
    if (r.pid > 0) kill(r.pid, SIGKILL);
    // Waits for the killed process before the part file is removed, so it cannot still be writing.
    // The result is ignored, as a killed process has no clean exit to report.
    recorder_done(r);
    std::remove((path + ".part").c_str());
}

// Sound up to frame `until`: the music as the pack's player renders it, or silence.
static bool send_sound(Recording& r, int64_t until)
{
    // Counted from the start of the video and not per call, so rounding cannot add up. At 44100
    // samples and 70 frames a second, frame 3 wants 1890 samples; if 1260 are already sent, 630 go
    // now.
    const int64_t want = until * audio_rate / retrace_hz;
    std::vector<float> mono;
    std::vector<int64_t> times;
    std::vector<int16_t> samples;
    while (r.samples_sent < want) {
        // Long stretches go in pieces: a screen standing ten frames needs 6300 samples, sent as
        // 4096 and then 2204.
        const int n = static_cast<int>(std::min<int64_t>(4096, want - r.samples_sent));
        samples.assign(static_cast<size_t>(n), 0);
        if (r.music) {
            mono.assign(static_cast<size_t>(n), 0.0f);
            times.resize(static_cast<size_t>(n));
            // Each sample's time is worked out from its number since the start, not by adding a
            // rounded step of about 22.7 microseconds, so the music does not drift against the
            // pictures.
            for (int i = 0; i < n; ++i)
                times[i] = r.music_from_us + (r.samples_sent + i) * 1000000 / audio_rate;
            minimod_mix(mono.data(), n, times.data());
            // Clamped before the conversion, since a loud mix beyond 1.0 would not fit in 16 bits.
            for (int i = 0; i < n; ++i)
                samples[i] = static_cast<int16_t>(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f);
        }
        if (!send_all(r.sock, wire_samples_message(samples.data(), n))) return false;
        r.samples_sent += n;
    }
    return true;
}

// Checks the size and colours first, then the music, then starts the recorder, so a drawing or
// module that cannot be used never starts a process. Pictures are sent only when the screen
// changes, while sound follows the clock throughout.
bool write_paced_video(const Drawing& still, const Paced_play& play, const std::string& video_path,
                       const std::string& music, Paced_result& result, std::string& why)
{
    // A font too tall for the video's 400 lines (19 rows: 475) is drawn in the VGA's 16.
    Drawing style = still;
    if (!style.font.bitmaps.empty() && style.font.height * text_rows > record_height)
        style.font = Picture_font{};
    // Every frame the size of the last, so none is scaled otherwise.
    Picture_lines last;
    // Kept as a named variable because `last` is used until the end of the function, and a drawing
    // must outlive the lines made from it.
    const Drawing last_drawn = styled_as(still, style, true);
    if (!drawing_lines(last_drawn, true, last, why)) return false;
    if (last.rgb || last.width > static_cast<int>(wire_max_side) ||
        last.height > static_cast<int>(wire_max_side)) {
        why = last.rgb ? "more than 256 colours: no video" : "the picture is larger than a video frame";
        return false;
    }
    Recording r;
    if (!music.empty()) {
        // The player is set up once per process, however many videos are written.
        static bool music_ready = false;
        if (!music_ready) minimod_init();
        music_ready = true;
        // Starts as a failure, so only a call that reports `minimod_started` counts as success.
        uint16_t status = minimod_not_a_module;
        r.music_from_us = machine_time_us();
        minimod_play(status, minimod_sound_blaster, audio_rate, 0, minimod_repeat, music);
        if (status != minimod_started) {
            why = music + ": not a module the player can play";
            return false;
        }
        r.music = true;
    }
    // Has to run on each return after the music has started, whether or not the recorder did.
    auto stop_music = [&] {
        if (r.music) minimod_stop();
    };
    if (!start_recorder(r, video_path, why)) {
        stop_music();
        return false;
    }
    result = {};
    // `pts` is the frame at which the next screen appears. If the last screen was sent at 10 and
    // stands for 5 frames, `pts` ends at 15 and the screen goes again at 14; had it stood for one,
    // `last_sent` would already be `pts - 1`.
    int64_t pts = 0, last_sent = -1;
    Drawing previous;
    bool have_previous = false;
    std::vector<uint8_t> canvas;
    auto send_frame = [&](const Drawing& screen, int64_t at, std::string& why) {
        Picture_lines lines;
        const Drawing drawn = styled_as(screen, style, true);  // outlives the lines
        if (!drawing_lines(drawn, true, lines, why)) return false;
        if (lines.rgb) {
            why = "more than 256 colours: no video";
            return false;
        }
        fit(lines, last.width, last.height, canvas);
        if (!send_all(r.sock, wire_frame_message(at, last.width, last.height, last.palette, canvas))) {
            why = "the recorder stopped";
            return false;
        }
        last_sent = at;
        ++result.frames;
        return true;
    };
    // A changed screen is sent at the current time, then the clock moves on and the sound is
    // filled up to it. This order keeps each picture ahead of the sound that plays under it; an
    // unchanged screen still sends its sound.
    bool ok = play(
        [&](const Drawing& screen, int64_t frames, std::string& why) {
            if (!have_previous || !same_screen(screen, previous)) {
                if (!send_frame(screen, pts, why)) return false;
                previous = screen;
                have_previous = true;
            }
            pts += frames;
            if (!send_sound(r, pts)) {
                why = "the recorder stopped";
                return false;
            }
            return true;
        },
        why);
    // The last picture stands to the end: sent again at the last frame.
    if (ok && have_previous && last_sent < pts - 1) ok = send_frame(previous, pts - 1, why);
    result.duration = pts;
    if (ok) ok = send_all(r.sock, wire_end_message());
    // A drawing that failed leaves no video, not a short one.
    if (!ok) recorder_abandon(r, video_path);
    // recorder_abandon has already waited for the process on failure, so recorder_done is called
    // here only when all went well.
    const bool finished = ok && recorder_done(r);
    stop_music();
    // Set only when the earlier steps succeeded, so a reason they gave is not overwritten.
    if (ok && !finished) why = "the recorder did not finish " + video_path;
    return finished;
}

// --- Text ---------------------------------------------------------------------------

static void put_utf8(std::string& out, char32_t c)
{
    // The lead byte tells the length and each following byte carries six bits: U+2592, a shade
    // block, becomes E2 96 92.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// One cell for a terminal: its character and colours as 0xRRGGBB.
struct Text_out_cell {
    char32_t ch;
    uint32_t fg, bg;
    bool blink;
};

}  // namespace

// Row `r` of the drawing as terminal cells.
static void text_row(const Drawing& d, int r, std::vector<Text_out_cell>& out)
{
    out.clear();
    // An index past the palette gives black. The alpha byte is masked off, so 0xFFAA5500 becomes
    // 0xAA5500.
    auto colour = [](const std::vector<uint32_t>& palette, uint32_t c) -> uint32_t {
        return c < palette.size() ? palette[c] & 0xFFFFFF : 0;
    };
    // The font's own table decides when there is one, with a zero entry shown as a space;
    // otherwise the glyph is read as CP437.
    auto character = [](const char32_t* code_points, unsigned glyph) -> char32_t {
        const uint8_t g = static_cast<uint8_t>(glyph);
        if (code_points) return code_points[g] ? code_points[g] : U' ';
        return cp437_to_unicode(g);
    };
    if (d.picture) {
        const Picture& p = *d.picture;
        for (int c = 0; c < p.width; ++c) {
            const size_t at = static_cast<size_t>(r) * p.width + c;
            const Text_cell& cell = p.cells[at];
            // True-colour cells hold the colours themselves; the others hold palette indices.
            const bool direct = p.true_colour;
            out.push_back({character(p.font.code_points, cell.glyph),
                           direct ? cell.fg & 0xFFFFFF : colour(p.palette, cell.fg),
                           direct ? cell.bg & 0xFFFFFF : colour(p.palette, cell.bg),
                           !p.blinking.empty() && p.blinking[at]});
        }
        return;
    }
    // Rows are 160 bytes apart even at 40 columns, where only the first 80 bytes of each are read.
    const uint8_t* cells = &d.cells[static_cast<size_t>(r) * row_bytes];
    for (int c = 0; c < d.columns; ++c) {
        // Attribute 0x9E is foreground 14 on background 1, blinking; with ice colours it is
        // foreground 14 on background 9, steady.
        const uint8_t attr = cells[c * 2 + 1];
        const bool blink = !d.ice_colours && (attr & 0x80);
        const uint32_t bg = d.ice_colours ? attr >> 4 : (attr >> 4) & 7;
        out.push_back({character(d.font.code_points, cells[c * 2]), colour(d.palette, attr & 15u),
                       colour(d.palette, bg), blink});
    }
}

// Appends a 24-bit colour parameter: "38" with 0xAA5500 gives 38;2;170;85;0. 38 sets the
// foreground and 48 the background.
static void put_rgb(std::string& out, const char* which, uint32_t c)
{
    out += which;
    out += ";2;" + std::to_string(c >> 16 & 0xFF) + ";" + std::to_string(c >> 8 & 0xFF) + ";" +
           std::to_string(c & 0xFF);
}

std::string drawing_text(const Drawing& d)
{
    std::string out;
    std::vector<Text_out_cell> row;
    const int rows = d.picture ? d.picture->height : d.rows;
    for (int r = 0; r < rows; ++r) {
        text_row(d, r, row);
        // Each row starts afresh because the one before ended in a reset, so any line can be shown
        // on its own. Within a row only changes are written: 80 cells of one look need a single
        // escape sequence.
        bool started = false;
        Text_out_cell now{};
        for (const Text_out_cell& c : row) {
            std::string sgr;
            auto part = [&](const std::string& p) { sgr += (sgr.empty() ? "" : ";") + p; };
            if (!started || c.blink != now.blink) {
                // After a reset blinking is already off, so a steady first cell needs no code; 25
                // is written only to end a blink begun earlier in the row.
                if (c.blink || started) part(c.blink ? "5" : "25");
            }
            if (!started || c.fg != now.fg) {
                std::string p;
                put_rgb(p, "38", c.fg);
                part(p);
            }
            if (!started || c.bg != now.bg) {
                std::string p;
                put_rgb(p, "48", c.bg);
                part(p);
            }
            if (!sgr.empty()) out += "\033[" + sgr + "m";
            put_utf8(out, c.ch);
            now = c;
            started = true;
        }
        // Reset before the line break, so that a coloured background does not spill into the new
        // line when the terminal scrolls.
        out += "\033[0m\n";
    }
    return out;
}

bool write_text(const Drawing& d, const std::string& path, int baud, std::string& why)
{
    const std::string text = drawing_text(d);
    if (path == "-") {
        // Only a terminal is paced; a pipe or file gets the text in one write. At ten bits a byte,
        // 9600 baud is 960 bytes a second, so a step is 13 bytes; 300 baud would round to 0 and is
        // raised to 1.
        const bool paced = baud > 0 && isatty(STDOUT_FILENO);
        // Paced: each 70th of a second, the bytes that have come by then.
        const size_t step =
            paced ? std::max<size_t>(1, static_cast<size_t>(baud) / 10 / retrace_hz) : text.size();
        // Due times count from this one moment and from the bytes written so far, so a late
        // wake-up or a rounded step is made up later. At 9600 baud the first 13 bytes are due
        // after 13541 microseconds.
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < text.size(); at += step) {
            const size_t n = std::min(step, text.size() - at);
            if (std::fwrite(text.data() + at, 1, n, stdout) != n) {
                why = errno_text("cannot write the text");
                return false;
            }
            if (paced) {
                // Without this the small steps would gather in stdout's buffer and appear in
                // bursts.
                std::fflush(stdout);
                const auto due =
                    start + std::chrono::microseconds(static_cast<int64_t>(at + n) * 10 * 1000000 / baud);
                std::this_thread::sleep_until(due);
            }
        }
        // Buffered output may fail only when flushed, so success is reported after this and not
        // after the last fwrite.
        if (std::fflush(stdout) != 0) {
            why = errno_text("cannot write the text");
            return false;
        }
        return true;
    }
    // Written beside the target and renamed once complete, so a failure leaves any earlier file at
    // `path` as it was. fclose is checked too, since a full disk may show only there.
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // The message is made before the part file is removed, as the removal may change errno.
        why = errno_text("cannot write " + path);
        std::remove(part.c_str());
    }
    return ok;
}
