// The scene's other formats drawn to PNG: our reader and cell renderer in
// process (load_art + write_picture, one file after another), beside one
// ansilove process for the same file, and, where libansilove is installed,
// libansilove in process. Fixtures of art size (80 columns, 100 rows; a
// BinaryText of 160) are made at first use in a temp folder. Counters:
// `speedup` = ansilove's time per file over ours (one file in process, one
// thread; and the command over a batch, as ansi2png_bench measures ANSI).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <unistd.h>  // environ

#include "bench/run_command.h"
#include "formats/formats.h"
#include "tools/ansi2png/ansi2png.h"

#ifdef HAVE_LIBANSILOVE
#include <ansilove.h>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Scene-like cells: runs of shading blocks and letters in a few colours.
Bytes art_pairs(int columns, int rows)
{
    // The seed is fixed, so every call with the same size gives the same cells, and timings from
    // different runs stand for the same bytes.
    Bytes b;
    uint32_t seed = 12345;
    // A linear congruential step that wraps at 32 bits; the comma returns bits 16 to 30 of the new
    // seed, since the low bits of such a generator repeat after short cycles.
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    static const uint8_t glyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, ' ', ' ', 'a', 'r', 't'};
    for (int i = 0; i < columns * rows;) {
        // Runs are 1 to 12 cells long and take no notice of row ends, so one may carry on into the
        // next row.
        const int run = 1 + static_cast<int>(next() % 12);
        // The mask keeps bit 7 of the attribute clear, which leaves backgrounds 0 to 7 and no
        // blink.
        const uint8_t g = glyphs[next() % sizeof glyphs], a = static_cast<uint8_t>(next() & 0x7F);
        // The second test cuts the last run short, so the result is exactly columns * rows * 2
        // bytes: 16000 for 80 by 100.
        for (int k = 0; k < run && i < columns * rows; ++k, ++i) {
            b.push_back(g);
            b.push_back(a);
        }
    }
    return b;
}

void add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes font_bytes()
{
    // 4096 bytes are 256 glyphs of 16 rows, one byte a row. The content is only a fixed pattern,
    // not letters.
    Bytes f;
    for (int i = 0; i < 4096; ++i) f.push_back(static_cast<uint8_t>(i * 37));
    return f;
}

Bytes palette_bytes(int entries)
{
    // Three bytes a colour, held to 0-63, the range of a VGA palette register; 16 entries make 48
    // bytes and 64 make 192.
    Bytes p;
    for (int i = 0; i < entries * 3; ++i) p.push_back(static_cast<uint8_t>((i * 11) % 64));
    return p;
}

// XBin with palette and font, compressed: every row one raw run of pairs
// cut into runs of at most 64.
Bytes xbin()
{
    Bytes f;
    // The length 11 is given because the header holds zero bytes, at which a plain C string would
    // end. After the 1Ah come width 80 and height 100, low byte first, font height 16, and flags
    // for palette, font and compression.
    add(f, std::string("XBIN\x1a\x50\x00\x64\x00\x10\x07", 11));
    const Bytes pal = palette_bytes(16), font = font_bytes(), pairs = art_pairs(80, 100);
    f.insert(f.end(), pal.begin(), pal.end());
    f.insert(f.end(), font.begin(), font.end());
    for (int row = 0; row < 100; ++row)
        for (int c = 0; c < 80; c += 40) {
            // The top two bits of the count byte are the run type, 0 for raw pairs, and the low
            // six the length less one: 39 announces 40 pairs, 80 bytes. A whole row of 80 would
            // not fit in six bits, hence two runs a row.
            f.push_back(39);
            f.insert(f.end(), pairs.begin() + (row * 80 + c) * 2, pairs.begin() + (row * 80 + c + 40) * 2);
        }
    return f;
}

Bytes adf()
{
    // The braces make one byte of value 1, the version, not a vector of a given length. No size is
    // stored: at 80 columns, 16000 bytes of pairs mean 100 rows.
    Bytes f{1};
    const Bytes pal = palette_bytes(64), font = font_bytes(), pairs = art_pairs(80, 100);
    f.insert(f.end(), pal.begin(), pal.end());
    f.insert(f.end(), font.begin(), font.end());
    f.insert(f.end(), pairs.begin(), pairs.end());
    return f;
}

Bytes idf()
{
    Bytes f;
    // The literal is split after \x04 because a hex escape takes every hex digit that follows, so
    // the "1" would be swallowed. The last four bytes are the last column and row, counted from 0:
    // 4Fh is 79 and 63h is 99, for 80 by 100.
    add(f, std::string("\x04"
                       "1.4\x00\x00\x00\x00\x4f\x00\x63\x00",
                       12));
    const Bytes pairs = art_pairs(80, 100), font = font_bytes(), pal = palette_bytes(16);
    // Here the cells come first and the font and palette close the file, the reverse of XBin and
    // ADF.
    f.insert(f.end(), pairs.begin(), pairs.end());
    f.insert(f.end(), font.begin(), font.end());
    f.insert(f.end(), pal.begin(), pal.end());
    return f;
}

Bytes pcboard()
{
    Bytes f;
    const Bytes pairs = art_pairs(79, 100);
    static const char hex[] = "0123456789ABCDEF";
    for (int row = 0; row < 100; ++row) {
        for (int c = 0; c < 79; ++c) {
            const uint8_t a = pairs[(row * 79 + c) * 2 + 1];
            // A colour code is written at every eighth column, column 0 included, so each row sets
            // its own colour; the attributes of the cells between are dropped. Attribute 1Eh gives
            // "@X1E", background digit first.
            if (c % 8 == 0) add(f, std::string("@X") + hex[a >> 4 & 7] + hex[a & 15]);
            f.push_back(pairs[(row * 79 + c) * 2]);
        }
        add(f, "\r\n");
    }
    return f;
}

Bytes tundra()
{
    Bytes f{0x18};
    add(f, "TUNDRA24");
    const Bytes pairs = art_pairs(80, 100);
    for (size_t i = 0; i < pairs.size(); i += 2) {
        // i counts bytes, two a cell, so 16 is every eighth cell: 1000 of the 8000 cells carry
        // colours.
        if (i % 16 == 0) {
            const uint8_t a = pairs[i + 1];
            // Command 6 sets both colours: the character, then foreground and background as four
            // bytes each, a zero followed by red, green and blue. The casts keep the low byte, so
            // an attribute of 100 gives red 300 - 256 = 44.
            f.insert(f.end(), {6, pairs[i], 0, static_cast<uint8_t>(a * 3), static_cast<uint8_t>(a * 5),
                               static_cast<uint8_t>(a * 7), 0, static_cast<uint8_t>(a), 0, 0});
        } else {
            // Low byte values are commands in this format, so a character there would be misread.
            // The glyphs of art_pairs all lie at 20h or above and pass unchanged.
            f.push_back(pairs[i] < 8 ? ' ' : pairs[i]);
        }
    }
    return f;
}

struct Fixture {
    const char* name;
    // Kept after the file is written, because draw_ours takes the length to read from it.
    Bytes bytes;
    fs::path path;
};

struct Fixtures {
    fs::path root;
    std::vector<Fixture> files;
};

Fixtures& fixtures()
{
    static Fixtures f;
    if (!f.files.empty()) return f;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/formats-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the path is taken from templ only
    // afterwards.
    if (!mkdtemp(templ.data())) std::abort();
    f.root = templ;
    // The order is a contract: benchmarks pick a fixture by index, own_font tests for 0, 2 and 3,
    // loaders[] follows the same sequence, and DenseRange(0, 5) covers these six. The empty paths
    // are filled in just below.
    f.files = {{"ART.XB", xbin(), {}}, {"ART.BIN", art_pairs(160, 100), {}}, {"ART.ADF", adf(), {}},
               {"ART.IDF", idf(), {}}, {"ART.PCB", pcboard(), {}},           {"ART.TND", tundra(), {}}};
    for (Fixture& x : f.files) {
        x.path = f.root / x.name;
        FILE* out = std::fopen(x.path.c_str(), "wb");
        if (!out || std::fwrite(x.bytes.data(), 1, x.bytes.size(), out) != x.bytes.size()) std::abort();
        std::fclose(out);
    }
    // Registered after f is constructed, so it runs before f is destroyed and can still read
    // f.root.
    std::atexit([] { fs::remove_all(f.root); });
    return f;
}

// Ours in process: the file read, its format found, read and drawn to PNG.
bool draw_ours(const Fixture& x, const fs::path& png)
{
    FILE* in = std::fopen(x.path.c_str(), "rb");
    if (!in) return false;
    Bytes bytes(x.bytes.size());
    const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    if (!read) return false;
    const Loaded_art art = load_art(bytes.data(), bytes.size(), x.name);
    std::string error;
    // When the reader yields no picture, the && stops before the dereference and the result is
    // false.
    return art.picture && write_picture(*art.picture, false, png.string(), error);
}

}  // namespace

static void BM_formats_ours(benchmark::State& state)
{
    const Fixture& x = fixtures().files[state.range(0)];
    state.SetLabel(x.name);
    const fs::path png = fixtures().root / "ours.png";
    for (auto _ : state)
        if (!draw_ours(x, png)) {
            state.SkipWithError("drawing failed");
            return;
        }
    // The value 1 is multiplied by the iterations and divided by the time: 1000 iterations in 2
    // seconds show as 500 files a second.
    state.counters["files_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_formats_ours)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Side by side in each iteration: ours in process, then one ansilove
// process, on the same file (ansilove -b 9 for the VGA-font formats, as
// ours draws them).
static void BM_formats_against_ansilove(benchmark::State& state)
{
    const std::string ansilove = ANSILOVE_PROGRAM;
    const Fixture& x = fixtures().files[state.range(0)];
    state.SetLabel(x.name);
    if (ansilove.empty()) {
        state.SkipWithError("ansilove is not installed (Debian package ansilove)");
        return;
    }
    // XBin, ADF and IDF bring a font of their own, so only the other three are given -b 9.
    const bool own_font = state.range(0) == 0 || state.range(0) == 2 || state.range(0) == 3;
    const fs::path ours_png = fixtures().root / "ours.png", theirs_png = fixtures().root / "theirs.png";
    std::vector<std::string> args = {ansilove};
    if (!own_font) args.insert(args.end(), {"-b", "9"});
    args.insert(args.end(), {"-o", theirs_png.string(), x.path.string()});
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!draw_ours(x, ours_png)) {
            state.SkipWithError("drawing failed");
            return;
        }
        // Each half is summed by hand, as the library's own timer covers the whole iteration with
        // both programs in it.
        ours_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (!run_command(args)) {
            state.SkipWithError("ansilove failed");
            return;
        }
        theirs_s += seconds_since(t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_s / n * 1e3;
    state.counters["ansilove_ms"] = theirs_s / n * 1e3;
    state.counters["speedup"] = theirs_s / ours_s;
}
// Wall time is used because the work of a child process does not show in this process's CPU time.
BENCHMARK(BM_formats_against_ansilove)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Side by side in each iteration, as bench/ansi2png_bench.cpp measures
// ANSI: the ansi2png command over 10 copies of each file (60 files; its
// default writer threads, then -j 1), then one ansilove process a file.
static void BM_formats_command_against_ansilove(benchmark::State& state)
{
    const std::string ansilove = ANSILOVE_PROGRAM;
    if (ansilove.empty()) {
        state.SkipWithError("ansilove is not installed (Debian package ansilove)");
        return;
    }
    Fixtures& f = fixtures();
    const fs::path batch = f.root / "batch", out = f.root / "batch-out";
    fs::create_directories(batch);
    fs::create_directories(out);
    std::vector<std::string> paths;
    std::vector<bool> own_font;
    for (int copy = 0; copy < 10; ++copy)
        for (size_t i = 0; i < f.files.size(); ++i) {
            // The leading digit keeps the ten copies apart and leaves the extension alone: 0ART.XB
            // to 9ART.XB.
            const fs::path p = batch / (std::to_string(copy) + f.files[i].name);
            // The library may call this function again in one run; without overwriting, copy_file
            // would throw on the copies already there.
            fs::copy_file(f.files[i].path, p, fs::copy_options::overwrite_existing);
            paths.push_back(p.string());
            own_font.push_back(i == 0 || i == 2 || i == 3);
        }
    std::vector<std::string> ours = {ANSI2PNG_EXE, "-o", out.string()};
    ours.insert(ours.end(), paths.begin(), paths.end());
    std::vector<std::string> ours_one = ours;
    // The option goes right after the program name, and into the copy only, so ours keeps the
    // default writers.
    ours_one.insert(ours_one.begin() + 1, {"-j", "1"});
    double ours_s = 0, ours_one_s = 0, theirs_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!run_command(ours)) {
            state.SkipWithError("ansi2png failed");
            return;
        }
        ours_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (!run_command(ours_one)) {
            state.SkipWithError("ansi2png -j 1 failed");
            return;
        }
        ours_one_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < paths.size(); ++i) {
            std::vector<std::string> args = {ansilove};
            if (!own_font[i]) args.insert(args.end(), {"-b", "9"});
            args.insert(args.end(), {"-o", (out / "ansilove.png").string(), paths[i]});
            if (!run_command(args)) {
                state.SkipWithError("ansilove failed");
                return;
            }
        }
        theirs_s += seconds_since(t0);
    }
    // Five iterations of 60 files make 300, the count for each of the three timed parts.
    const double files = static_cast<double>(state.iterations()) * paths.size();
    state.counters["ansi2png_files_per_s"] = files / ours_s;
    state.counters["ansilove_files_per_s"] = files / theirs_s;
    state.counters["speedup"] = theirs_s / ours_s;
    state.counters["speedup_one_writer"] = theirs_s / ours_one_s;
}
BENCHMARK(BM_formats_command_against_ansilove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef HAVE_LIBANSILOVE
// libansilove in process on the same file: load, draw, save.
static void BM_formats_libansilove(benchmark::State& state)
{
    const Fixture& x = fixtures().files[state.range(0)];
    state.SetLabel(x.name);
    using Loader = int (*)(struct ansilove_ctx*, struct ansilove_options*);
    static const Loader loaders[] = {ansilove_xbin,    ansilove_binary,  ansilove_artworx,
                                     ansilove_icedraw, ansilove_pcboard, ansilove_tundra};
    const bool own_font = state.range(0) == 0 || state.range(0) == 2 || state.range(0) == 3;
    const std::string png = (fixtures().root / "lib.png").string();
    for (auto _ : state) {
        struct ansilove_ctx ctx;
        struct ansilove_options options;
        ansilove_init(&ctx, &options);
        options.bits = own_font ? 8 : 9;
        // The calls depend on each other in this order, load, draw, save, and || stops at the
        // first that returns non-zero. The context is cleaned on both ways out, since each
        // iteration sets up a new one.
        if (ansilove_loadfile(&ctx, x.path.c_str()) != 0 || loaders[state.range(0)](&ctx, &options) != 0 ||
            ansilove_savefile(&ctx, png.c_str()) != 0) {
            ansilove_clean(&ctx);
            state.SkipWithError("libansilove failed");
            return;
        }
        ansilove_clean(&ctx);
    }
}
BENCHMARK(BM_formats_libansilove)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK_MAIN();
