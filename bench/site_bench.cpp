// vorteq site on a generated pack of real-size art (scene_corpus: 0.5-150 KB
// files with scene-art make-up, four in five colour art): the whole command
// over 100 and 500 pieces (every piece's whole picture, its thumbnail, its
// file and the gallery), and, where ansilove is installed, beside
// `ansilove -b 9` making only the whole pictures of the same files, one
// process a file as it works ("speedup": how many times faster the site is
// written than ansilove draws the pictures).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/run_command.h"
#include "tools/art/scene_corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t corpus_seed = 7;

struct Pack {
    fs::path root;  // removed at exit
    fs::path in, out;
    std::vector<std::string> paths;
};

// A pack of `count` pieces and a FILE_ID.DIZ, made once per count.
Pack& pack(int count)
{
    static std::map<int, Pack> packs;
    auto [it, added] = packs.try_emplace(count);
    Pack& p = it->second;
    if (!added) return p;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/site-bench-XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    p.root = templ;
    p.in = p.root / "pack";
    p.out = p.root / "site";
    fs::create_directories(p.in);
    std::vector<Scene_file> files = scene_corpus(corpus_seed, count);
    files.push_back({"FILE_ID.DIZ", "A generated pack\r\nfor the benchmark\r\n"});
    for (const Scene_file& f : files) {
        const fs::path path = p.in / f.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) std::abort();
        std::fclose(out);
        p.paths.push_back(path.string());
    }
    static bool cleanup = false;
    if (!cleanup) {
        cleanup = true;
        std::atexit([] {
            for (auto& [n, q] : packs) fs::remove_all(q.root);
        });
    }
    return p;
}

std::vector<std::string> site_command(const Pack& p, int writers)
{
    std::vector<std::string> args = {VORTEQ_EXE, "site", p.in.string(), "-o", p.out.string(), "--no-page"};
    if (writers > 0) args.insert(args.end(), {"-j", std::to_string(writers)});
    return args;
}

}  // namespace

// The whole command, each run over the last one's site (which it replaces).
// writers 0: the command's default.
static void BM_site_command(benchmark::State& state)
{
    Pack& p = pack(static_cast<int>(state.range(0)));
    const std::vector<std::string> args = site_command(p, static_cast<int>(state.range(1)));
    for (auto _ : state)
        if (!run_command(args)) {
            state.SkipWithError("vorteq site failed");
            return;
        }
    state.counters["pieces_per_s"] = benchmark::Counter(static_cast<double>(p.paths.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_site_command)
    ->ArgNames({"pieces", "writers"})
    ->Args({100, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Side by side in each iteration: the site of the pack, then ansilove -b 9
// on each of its files (the whole pictures only; no thumbnails, no page).
static void BM_site_against_ansilove(benchmark::State& state)
{
    const std::string ansilove = ANSILOVE_PROGRAM;
    if (ansilove.empty()) {
        state.SkipWithError("ansilove is not installed (Debian package ansilove)");
        return;
    }
    Pack& p = pack(static_cast<int>(state.range(0)));
    const fs::path theirs = p.root / "ansilove.png";
    double ours_s = 0, ours_one_s = 0, theirs_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!run_command(site_command(p, 0))) {
            state.SkipWithError("vorteq site failed");
            return;
        }
        ours_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (!run_command(site_command(p, 1))) {
            state.SkipWithError("vorteq site -j 1 failed");
            return;
        }
        ours_one_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        for (const std::string& path : p.paths)
            if (!run_command({ansilove, "-b", "9", "-o", theirs.string(), path})) {
                state.SkipWithError(("ansilove failed on " + path).c_str());
                return;
            }
        theirs_s += seconds_since(t0);
    }
    const double files = static_cast<double>(state.iterations()) * static_cast<double>(p.paths.size());
    state.counters["site_pieces_per_s"] = files / ours_s;
    state.counters["ansilove_files_per_s"] = files / theirs_s;
    state.counters["speedup"] = theirs_s / ours_s;
    state.counters["speedup_one_writer"] = theirs_s / ours_one_s;
}
BENCHMARK(BM_site_against_ansilove)
    ->ArgName("pieces")
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
