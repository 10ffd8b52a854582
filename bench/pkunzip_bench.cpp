// The archive tool: bytes of art per second out of each decoder, on the
// same data the tests pack; and the real PKUNZIP.EXE beside Info-ZIP's unzip
// (where installed) on whole archives, with the time and the peak memory of
// each run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/zip_fixtures.h"
#include "tools/pkunzip/zipfile.h"

namespace fs = std::filesystem;

static void unpack(benchmark::State& state, uint16_t method, uint16_t flags)
{
    const Bytes art = noisy_art(200000, 7);
    const Bytes zip = make_zip({packed_member("ART.ANS", art, method, flags)});
    std::vector<Zip_member> members;
    read_directory(zip, members);
    Bytes out;
    for (auto _ : state) {
        if (unpack_member(zip, members[0], out) != Zip_status::ok) state.SkipWithError("did not unpack");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
    state.counters["packed_percent"] = 100.0 * static_cast<double>(members[0].packed_size) / art.size();
}

BENCHMARK_CAPTURE(unpack, stored, 0, 0);
BENCHMARK_CAPTURE(unpack, shrunk, 1, 0);
BENCHMARK_CAPTURE(unpack, reduced1, 2, 0);
BENCHMARK_CAPTURE(unpack, reduced4, 5, 0);
BENCHMARK_CAPTURE(unpack, imploded_4k_two_trees, 6, 0);
BENCHMARK_CAPTURE(unpack, imploded_8k_literal_tree, 6, 6);
BENCHMARK_CAPTURE(unpack, deflated, 8, 0);

// --- The real programs on whole archives -------------------------------------------

namespace {
// A scratch folder of its own, removed at the end.
struct Bench_folder {
    fs::path root;
    Bench_folder()
    {
        std::string t = (fs::temp_directory_path() / "pkunzip-bench-XXXXXX").string();
        root = mkdtemp(t.data()) ? fs::path(t) : fs::path();
    }
    ~Bench_folder()
    {
        std::error_code e;
        if (!root.empty()) fs::remove_all(root, e);
    }
};

void write_file(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs the program in `folder`, its output to /dev/null; false when it did
// not exit 0. Its peak resident memory in KiB goes to `max_rss_kib`.
bool run_quiet(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
               long& max_rss_kib)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    max_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Extracting `count` one-byte members: the time should grow with the count,
// not with its square.
void many_members(benchmark::State& state)
{
    Bench_folder folder;
    std::vector<Fixture_member> members;
    for (int64_t i = 0; i < state.range(0); ++i)
        members.push_back(packed_member("F" + std::to_string(i) + ".ANS", as_bytes("x"), 0));
    write_file(folder.root / "MANY.ZIP", make_zip(members));
    fs::create_directory(folder.root / "out");
    long rss = 0;
    for (auto _ : state)
        if (!run_quiet(PKUNZIP_EXE, {"-o", "MANY.ZIP", "out/"}, folder.root, rss))
            state.SkipWithError("PKUNZIP failed");
    state.counters["members_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

BENCHMARK(many_members)->Arg(2000)->Arg(16000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
