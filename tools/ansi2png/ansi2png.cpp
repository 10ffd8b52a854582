// ansi2png: one machine in this process plays file after file through the
// viewer's own playing function, and each picture goes out as an indexed PNG.
#include "tools/ansi2png/ansi2png.h"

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

#include "platform/console/console.h"
#include "platform/machine/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/sauce.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"
#include "viewer/ansi/ansi.h"
#include "viewer/state.h"
#include "viewer/view.h"

namespace {

constexpr int cell_rows = 16;
constexpr int cell_dots = 9;
constexpr int wide_columns = 80;
constexpr int row_bytes = wide_columns * 2;
// What the viewer's file list leaves for the file it opens: its box colour
// (bright white on blue), the background then set back to black.
constexpr uint8_t view_start_attr = 0x0F;
// Pace of the fastest viewing speed: no waits, nothing else changes.
constexpr int16_t fastest_speed = 4;
// More files than this and a terminal on stderr: a progress line.
constexpr int progress_from = 10;

}  // namespace

// Rows of the drawing so far, 80 cells each (a 40-column row padded with
// black blanks), at most tall_rows_max of them.
static std::vector<uint8_t> drawn_cells;
// Whether any row so far was 80 columns wide.
static bool drawn_wide = false;
// Every row the drawing has had, kept or past the limit.
static long long rows_drawn = 0;

static void keep_row(const uint8_t* cells, int columns)
{
    ++rows_drawn;
    if (drawn_cells.size() >= static_cast<size_t>(tall_rows_max) * row_bytes) return;
    const int n = columns < wide_columns ? columns : wide_columns;
    const size_t at = drawn_cells.size();
    drawn_cells.resize(at + row_bytes);
    std::memcpy(&drawn_cells[at], cells, static_cast<size_t>(n) * 2);
    for (int c = n; c < wide_columns; ++c) {
        drawn_cells[at + c * 2] = ' ';
        drawn_cells[at + c * 2 + 1] = 0x00;
    }
    if (n > 40) drawn_wide = true;
}

void ansi2png_start()
{
    machine_create_private();
    machine()->clock_mode = Clock_mode::virtual_time;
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
    ansi_reset();
    text_mode(columns == 40 ? 1 : 3);
    text_attr = view_start_attr;
    clear_screen();
    uint16_t entry;
    while (ring_get(entry)) {}
}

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
    const uint8_t background = ice_colours ? 0xF0 : 0x70;
    for (int row = text_rows; row > 0; --row) {
        const uint8_t* cells = &m.text[(row - 1) * columns * 2];
        for (int c = 0; c < columns; ++c)
            if (!glyph_blank(cells[c * 2]) || (cells[c * 2 + 1] & background) != 0) return row;
    }
    return 0;
}

static std::string error_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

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

bool play_file(FILE* in, bool tall, Drawing& out, std::string& why, const Sauce_picture& sauce)
{
    prepare_screen(sauce.columns);
    drawn_cells.clear();
    drawn_wide = false;
    rows_drawn = 0;
    scroll_off_hook = tall ? keep_row : nullptr;
    try {
        play_ansi(in);
    } catch (const Program_exit&) {
        scroll_off_hook = nullptr;
        why = "the machine was asked to end";
        return false;
    }
    scroll_off_hook = nullptr;
    if (std::ferror(in)) {
        why = error_text("cannot read", errno);
        return false;
    }
    const Machine& m = *machine();
    const int columns = text_mode_columns(m.bios[bda_video_mode]);
    const int used = tall ? screen_rows_used(m, columns, sauce.ice_colours) : text_rows;
    for (int row = 0; row < used; ++row) keep_row(&m.text[row * columns * 2], columns);
    // An empty drawing is one blank row: a picture has at least one line.
    if (drawn_cells.empty()) {
        drawn_cells.assign(row_bytes, 0);
        for (int c = 0; c < wide_columns; ++c) drawn_cells[c * 2] = ' ';
        if (columns > 40) drawn_wide = true;
    }
    out.columns = drawn_wide ? wide_columns : 40;
    out.rows = static_cast<int>(drawn_cells.size() / row_bytes);
    out.cells.assign(drawn_cells.begin(), drawn_cells.end());
    out.palette.resize(16);
    for (int i = 0; i < 16; ++i) out.palette[i] = attribute_colour(m, i);
    out.ice_colours = sauce.ice_colours;
    out.note = sauce.note;
    if (rows_drawn > tall_rows_max)
        out.note += (out.note.empty() ? "" : "; ") + std::string("the drawing is ") +
                    std::to_string(rows_drawn) + " rows; the picture keeps its first " +
                    std::to_string(tall_rows_max) + " (" + std::to_string(tall_rows_max * cell_rows) +
                    " lines, as tall as PNG readers take by default)";
    return true;
}

bool write_drawing(const Drawing& d, const std::string& png_path, std::string& why)
{
    const int width = d.columns * cell_dots;
    // One row of cells at a time: a tall picture is never held whole.
    std::vector<uint8_t> band(static_cast<size_t>(width) * cell_rows);
    bool written = write_indexed_png(png_path, width, d.rows * cell_rows, d.palette, [&](int y) {
        if (y % cell_rows == 0)
            render_text_row_indices(&d.cells[static_cast<size_t>(y / cell_rows) * row_bytes], d.columns, true,
                                    band.data(), static_cast<size_t>(width), d.ice_colours);
        return &band[static_cast<size_t>(y % cell_rows) * width];
    });
    if (!written) why = error_text("cannot write " + png_path, errno);
    return written;
}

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
    "usage: ansi2png [--tall] [--sauce] [-j N] -o DIR FILE...\n"
    "Draws each ANSI FILE as the viewer shows it and writes DIR/NAME.png (NAME: the\n"
    "file's name without its extension), in 9x16 cells of the VGA font.\n"
    "  -o DIR   the folder for the pictures (made, with its parents, when missing)\n"
    "  --tall   the whole drawing: every row that scrolled off the top, then the\n"
    "           screen down to its last row drawn (at most 62500 rows)\n"
    "  --sauce  as the file's SAUCE record says: iCE colours (bright backgrounds,\n"
    "           no blink) and a width of 40 columns\n"
    "  -j N     N threads write the pictures while the next files play\n"
    "           (default: the machine's threads, at most 8)\n"
    "  --help   this text\n"
    "Exit status: 0 every picture written, 1 some FILE had none, 2 a usage error.\n";

// Whether stderr carries a progress line that an error line must clear first.
static bool progress_shown = false;

static void say(const std::string& line)
{
    std::fprintf(stderr, "%sansi2png: %s\n", progress_shown ? "\r\033[K" : "", line.c_str());
}

// The file's name without its folder and extension, with ".png".
static std::string picture_name(const std::string& path)
{
    std::string base = path.substr(path.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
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
        why = kind == 0 || S_ISREG(kind)         ? std::strerror(errno)
              : S_ISDIR(kind)                    ? "a folder, not a file"
              : (S_ISCHR(kind) || S_ISBLK(kind)) ? "a device, not a file"
              : S_ISFIFO(kind)                   ? "a pipe, not a file"
                                                 : "not a regular file";
        return Owned_file();
    }
    Owned_file f(fdopen(fd.get(), "rb"));
    if (f)
        fd.release();
    else
        why = std::strerror(errno);
    return f;
}

static bool make_output_folder(const std::string& dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        say(dir + ": not a folder");
        return false;
    }
    std::error_code err;
    if (errno == ENOENT && std::filesystem::create_directories(dir, err)) return true;
    say(dir + ": " + (err ? err.message() : std::string(std::strerror(errno))));
    return false;
}

// --- Writing on worker threads ------------------------------------------------

namespace {

// A played file waiting to be written.
struct Job {
    size_t index;
    std::string png_path;
    Drawing drawing;
};

// What became of one FILE, told in the order the files were given.
struct Outcome {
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
    jobs_changed.notify_all();
}

static void writer(const std::vector<std::string>* files)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(jobs_lock);
            jobs_changed.wait(hold, [] { return !jobs.empty() || no_more_jobs; });
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            jobs_changed.notify_all();
        }
        std::string error;
        bool ok = write_drawing(job.drawing, job.png_path, error);
        finish(job.index, job.drawing, (*files)[job.index], ok, error);
    }
}

// Prints the outcomes that are done, in order from `next`; returns the new next.
static size_t tell_outcomes(size_t next, bool wait_for_all)
{
    std::unique_lock<std::mutex> hold(jobs_lock);
    for (;;) {
        while (next < outcomes.size() && outcomes[next].done) {
            for (const std::string& line : outcomes[next].lines) say(line);
            ++next;
        }
        if (!wait_for_all || next == outcomes.size()) return next;
        jobs_changed.wait(hold);
    }
}

// Writers used unless -j says otherwise: the machine's threads, at most 8.
static int default_writers()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > 8 ? 8 : static_cast<int>(n));
}

int ansi2png_main(int argc, char** argv)
{
    std::string out_dir;
    bool tall = false;
    bool use_sauce = false;
    int writers = default_writers();
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        } else if (a == "-o" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (a == "-j" && i + 1 < argc && std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= 64) {
            writers = std::atoi(argv[++i]);
        } else {
            say(a == "-o"   ? "-o needs a folder"
                : a == "-j" ? "-j needs a number of writers, 1-64"
                            : "unknown option " + a);
            std::fputs(usage_text, stderr);
            return 2;
        }
    }
    if (out_dir.empty() || files.empty()) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    if (!make_output_folder(out_dir)) return 2;

    ansi2png_start();
    const bool progress = isatty(STDERR_FILENO) && files.size() > static_cast<size_t>(progress_from);
    outcomes.assign(files.size(), Outcome{});
    // One writer is this thread itself; more write beside the playing.
    std::vector<std::thread> threads;
    if (writers > 1)
        for (int i = 0; i < writers; ++i) threads.emplace_back(writer, &files);
    // Pictures of this run, by name, with the file each came from.
    std::map<std::string, std::string> named;
    size_t told = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        told = tell_outcomes(told, false);
        if (progress) {
            std::fprintf(stderr, "\r%zu/%zu %s\033[K", i + 1, files.size(), path.c_str());
            progress_shown = true;
        }
        std::string why;
        Drawing drawing;
        Owned_file in = open_input(path, why);
        Sauce_picture sauce;
        if (in && use_sauce) {
            const std::optional<Sauce> record = sauce_of_file(fileno(in.get()));
            sauce = sauce_picture(record ? &*record : nullptr);
        }
        bool played = in && play_file(in.get(), tall, drawing, why, sauce);
        in.close();
        if (!played) {
            finish(i, drawing, path, false, why);
            continue;
        }
        // Two files of one name (from two folders, say) never share a picture.
        const std::string base = picture_name(path);
        std::string name = base + ".png";
        for (int n = 2; named.count(name); ++n) name = base + "-" + std::to_string(n) + ".png";
        if (name != base + ".png") {
            std::lock_guard<std::mutex> hold(jobs_lock);
            outcomes[i].lines.push_back(path + ": " + base + ".png is taken by " + named[base + ".png"] +
                                        ": written as " + name);
        }
        named[name] = path;
        const std::string png_path = out_dir + "/" + name;
        if (threads.empty()) {
            std::string error;
            bool ok = write_drawing(drawing, png_path, error);
            finish(i, drawing, path, ok, error);
            continue;
        }
        // A few drawings wait at most, so a tall batch stays small in memory.
        std::unique_lock<std::mutex> hold(jobs_lock);
        jobs_changed.wait(hold, [&] { return jobs.size() < threads.size() * 2; });
        jobs.push_back(Job{i, png_path, std::move(drawing)});
        jobs_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(jobs_lock);
        no_more_jobs = true;
        jobs_changed.notify_all();
    }
    tell_outcomes(told, true);
    for (std::thread& t : threads) t.join();
    int failed = 0;
    for (const Outcome& o : outcomes) failed += o.failed ? 1 : 0;
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
    if (failed)
        say(std::to_string(failed) + " of " + std::to_string(files.size()) + " files have no picture");
    return failed ? 1 : 0;
}
