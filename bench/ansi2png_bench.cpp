// ansi2png on a generated pack of real-size art (37 files of 0.5-150 KB with
// scene-art make-up): in process, file after file, the last screen and the
// tall picture; the whole command over the folder; and, where ansilove is
// installed, `ansilove -b 9` on the same files, one process a file as it
// works, side by side with the command in one run ("speedup" = how many
// times faster ansi2png --tall draws the set than ansilove).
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
#include "tools/ansi2png/ansi2png.h"
#include "tools/art/scene_corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr int corpus_files = 37;
constexpr uint32_t corpus_seed = 1;

struct Corpus {
    fs::path root;  // removed at exit
    fs::path in;    // the files
    fs::path out;   // the pictures
    std::vector<std::string> paths;
    double bytes = 0;
};

void remove_corpus(Corpus* c) { fs::remove_all(c->root); }

Corpus& corpus()
{
    static Corpus c;
    static bool made = false;
    if (made) return c;
    made = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ansi2png-bench-XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    c.root = templ;
    c.in = c.root / "in";
    c.out = c.root / "out";
    fs::create_directories(c.in);
    fs::create_directories(c.out);
    for (const Scene_file& f : scene_corpus(corpus_seed, corpus_files)) {
        fs::path p = c.in / f.name;
        FILE* out = std::fopen(p.c_str(), "wb");
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) std::abort();
        std::fclose(out);
        c.paths.push_back(p.string());
        c.bytes += static_cast<double>(f.bytes.size());
    }
    std::atexit([] { remove_corpus(&c); });
    return c;
}

void set_rates(benchmark::State& state, double files, double bytes)
{
    state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// In process: the set file after file (opening each, drawing, writing the PNG).
static void BM_ansi2png_in_process(benchmark::State& state)
{
    Corpus& c = corpus();
    const bool tall = state.range(0) != 0;
    ansi2png_start();
    for (auto _ : state) {
        for (const std::string& path : c.paths) {
            FILE* in = std::fopen(path.c_str(), "rb");
            Picture_result r = ansi_file_to_png(in, (c.out / "pic.png").string(), tall);
            std::fclose(in);
            if (!r.ok) {
                state.SkipWithError(r.error.c_str());
                return;
            }
        }
    }
    set_rates(state, static_cast<double>(state.iterations()) * c.paths.size(),
              static_cast<double>(state.iterations()) * c.bytes);
}
BENCHMARK(BM_ansi2png_in_process)->ArgName("tall")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The command over the whole folder, as a person runs it: one process, its
// pictures written by one thread or by as many as it takes by default.
static void BM_ansi2png_command(benchmark::State& state)
{
    Corpus& c = corpus();
    std::vector<std::string> args = {ANSI2PNG_EXE, "-o", c.out.string()};
    if (state.range(0)) args.push_back("--tall");
    if (state.range(1)) {
        args.push_back("-j");
        args.push_back(std::to_string(state.range(1)));
    }
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    for (auto _ : state) {
        if (!run_command(args)) {
            state.SkipWithError("ansi2png failed");
            return;
        }
    }
    set_rates(state, static_cast<double>(state.iterations()) * c.paths.size(),
              static_cast<double>(state.iterations()) * c.bytes);
}
// writers 0: the command's default.
BENCHMARK(BM_ansi2png_command)
    ->ArgNames({"tall", "writers"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Side by side in each iteration: ansi2png --tall over the folder (with its
// default writers, then with one), then ansilove -b 9 on each file (its
// pictures are whole drawings too). speedup_one_writer: against one thread
// doing everything.
static void BM_ansi2png_against_ansilove(benchmark::State& state)
{
    const std::string ansilove = ANSILOVE_PROGRAM;
    if (ansilove.empty()) {
        state.SkipWithError("ansilove is not installed (Debian package ansilove)");
        return;
    }
    Corpus& c = corpus();
    std::vector<std::string> ours = {ANSI2PNG_EXE, "--tall", "-o", c.out.string()};
    ours.insert(ours.end(), c.paths.begin(), c.paths.end());
    std::vector<std::string> ours_one = ours;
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
        for (const std::string& path : c.paths) {
            if (!run_command({ansilove, "-b", "9", "-o", (c.out / "ansilove.png").string(), path})) {
                state.SkipWithError(("ansilove failed on " + path).c_str());
                return;
            }
        }
        theirs_s += seconds_since(t0);
    }
    const double files = static_cast<double>(state.iterations()) * c.paths.size();
    state.counters["ansi2png_files_per_s"] = files / ours_s;
    state.counters["ansilove_files_per_s"] = files / theirs_s;
    state.counters["speedup"] = theirs_s / ours_s;
    state.counters["speedup_one_writer"] = theirs_s / ours_one_s;
}
BENCHMARK(BM_ansi2png_against_ansilove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
