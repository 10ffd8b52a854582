// The archive tool: bytes of art per second out of each decoder, on the
// same data the tests pack; and the real PKUNZIP.EXE beside Info-ZIP's unzip
// (where installed) on whole archives, with the time and the peak memory of
// each run: a 100 MB member of each method extracted and a 250 MB archive
// listed, both programs in the same run. PKUNZIP_EXE in the environment
// names another build of the tool to measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
    const Zip_source source{-1, zip.data(), zip.size()};
    uint64_t sum = 0;
    const Zip_sink take = [&sum](const uint8_t* data, std::size_t size) {
        sum += data[size - 1];
        return true;
    };
    for (auto _ : state) {
        if (unpack_member(source, members[0], take) != Zip_status::ok) state.SkipWithError("did not unpack");
        benchmark::DoNotOptimize(sum);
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
    // A plain fork, not posix_spawn: a child sharing our memory until its
    // exec would report our peak as its own; a forked one starts from what
    // we hold now, which is small once the fixtures are on disk.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    max_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string tool_program()
{
    const char* other = std::getenv("PKUNZIP_EXE");
    return other && *other ? other : PKUNZIP_EXE;
}

// Extracting `count` one-byte members: the time should grow with the count,
// not with its square.
void many_members(benchmark::State& state)
{
    Bench_folder folder;
    {
        std::vector<Fixture_member> members;
        for (int64_t i = 0; i < state.range(0); ++i)
            members.push_back(packed_member("F" + std::to_string(i) + ".ANS", as_bytes("x"), 0));
        write_file(folder.root / "MANY.ZIP", make_zip(members));
    }
    malloc_trim(0);  // the fixtures let go before the runs (see run_quiet)
    fs::create_directory(folder.root / "out");
    long rss = 0, peak = 0;
    for (auto _ : state) {
        if (!run_quiet(tool_program(), {"-o", "MANY.ZIP", "out/"}, folder.root, rss))
            state.SkipWithError("PKUNZIP failed");
        peak = std::max(peak, rss);
    }
    state.counters["rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["members_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
}  // namespace

BENCHMARK(many_members)->Arg(2000)->Arg(16000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
constexpr std::size_t big_member_size = 100u << 20;

// The large archives, made once at first use and removed at the end.
Bench_folder& big_folder()
{
    static Bench_folder folder;
    return folder;
}

// The art of the large members, while they are being made: let go before
// any run is measured (see run_quiet).
Bytes& big_art()
{
    static Bytes art;
    if (art.empty()) art = noisy_art(big_member_size, 5);
    return art;
}

// BIG<method>.ZIP holding ART.ANS of 100 MB; deflate packed by Info-ZIP's
// zip, the older methods by the tests' encoders. Empty when it cannot be made.
fs::path big_archive(uint16_t method, uint16_t flags)
{
    static std::map<int, fs::path> made;
    const int key = method << 8 | flags;
    if (auto it = made.find(key); it != made.end()) return it->second;
    const fs::path zip = big_folder().root / ("BIG" + std::to_string(key) + ".ZIP");
    if (method == 8) {
        const std::string zipper = ZIP_PROGRAM;
        write_file(big_folder().root / "ART.ANS", big_art());
        long rss = 0;
        if (zipper.empty() ||
            !run_quiet(zipper, {"-q", "-9", zip.filename().string(), "ART.ANS"}, big_folder().root, rss))
            return made[key] = fs::path();
        fs::remove(big_folder().root / "ART.ANS");
    } else {
        write_file(zip, make_zip({packed_member("ART.ANS", big_art(), method, flags)}));
    }
    return made[key] = zip;
}

double seconds_of(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                  long& rss, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = run_quiet(program, args, folder, rss) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our tool and unzip one after the other on the same archive, each
// iteration; the counters say our time over unzip's and each one's peak
// resident memory.
void side_by_side(benchmark::State& state, const fs::path& zip, const std::vector<std::string>& ours,
                  const std::vector<std::string>& theirs, bool unzip_reads_it)
{
    if (zip.empty()) {
        state.SkipWithError("archive not made (zip not installed?)");
        return;
    }
    const std::string unzip = UNZIP_PROGRAM;
    const fs::path folder = zip.parent_path();
    double our_time = 0, their_time = 0;
    long our_rss = 0, their_rss = 0;
    bool ok = true;
    for (auto _ : state) {
        long rss = 0;
        our_time += seconds_of(tool_program(), ours, folder, rss, ok);
        our_rss = std::max(our_rss, rss);
        if (unzip_reads_it && !unzip.empty()) {
            their_time += seconds_of(unzip, theirs, folder, rss, ok);
            their_rss = std::max(their_rss, rss);
        }
    }
    if (!ok) state.SkipWithError("a program failed");
    std::error_code e;
    fs::remove(folder / "ART.ANS", e);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = our_time / n;
    state.counters["ours_rss_MiB"] = static_cast<double>(our_rss) / 1024.0;
    if (their_time > 0) {
        state.counters["unzip_s"] = their_time / n;
        state.counters["time_vs_unzip"] = our_time / their_time;
        state.counters["unzip_rss_MiB"] = static_cast<double>(their_rss) / 1024.0;
    }
}

void extract_big(benchmark::State& state, uint16_t method, uint16_t flags, bool unzip_reads_it)
{
    const fs::path zip = big_archive(method, flags);
    Bytes().swap(big_art());
    malloc_trim(0);  // the heap the encoders grew, given back before the runs
    const std::string name = zip.filename().string();
    side_by_side(state, zip, {"-o", name}, {"-o", "-qq", name}, unzip_reads_it);
}

// A 250 MB archive of five stored members: listing reads only its directory.
void list_big(benchmark::State& state)
{
    static fs::path zip;
    if (zip.empty()) {
        Bytes part(50u << 20);
        uint32_t x = 1;
        for (uint8_t& b : part) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        std::vector<Fixture_member> members;
        for (int i = 0; i < 5; ++i)
            members.push_back(packed_member("PART" + std::to_string(i) + ".BIN", part, 0));
        zip = big_folder().root / "LIST.ZIP";
        write_file(zip, make_zip(members));
    }
    side_by_side(state, zip, {"-v", "LIST.ZIP"}, {"-l", "LIST.ZIP"}, true);
}
}  // namespace

namespace {
// Our tool and unzip on `count` one-line members, each program into a
// folder of its own: emptied before each of its runs, or (`over_existing`)
// holding the files its run before left, which -o replaces. The counters
// say our time over unzip's; the iteration's time holds both.
void many_members_beside_unzip(benchmark::State& state, bool over_existing)
{
    const std::string unzip = UNZIP_PROGRAM;
    if (unzip.empty()) {
        state.SkipWithError("unzip not installed");
        return;
    }
    Bench_folder folder;
    {
        const Bytes line = as_bytes("\x1b[1;33m   greets to all the crews out there\x1b[0m\r\n");
        std::vector<Fixture_member> members;
        for (int64_t i = 0; i < state.range(0); ++i)
            members.push_back(packed_member("F" + std::to_string(i) + ".ANS", line, 0));
        write_file(folder.root / "MANY.ZIP", make_zip(members));
    }
    malloc_trim(0);  // the fixtures let go before the runs (see run_quiet)
    const std::vector<std::string> ours{"-o", "MANY.ZIP", "ours/"};
    const std::vector<std::string> theirs{"-o", "-qq", "MANY.ZIP", "-d", "theirs"};
    const auto empty = [&folder](const char* name) {
        std::error_code e;
        fs::remove_all(folder.root / name, e);
        fs::create_directory(folder.root / name);
    };
    empty("ours");
    empty("theirs");
    long rss = 0;
    bool ok = true;
    if (over_existing) {
        run_quiet(tool_program(), ours, folder.root, rss);
        run_quiet(unzip, theirs, folder.root, rss);
    }
    double our_time = 0, their_time = 0;
    for (auto _ : state) {
        if (!over_existing) {
            state.PauseTiming();
            empty("ours");
            state.ResumeTiming();
        }
        our_time += seconds_of(tool_program(), ours, folder.root, rss, ok);
        if (!over_existing) {
            state.PauseTiming();
            empty("theirs");
            state.ResumeTiming();
        }
        their_time += seconds_of(unzip, theirs, folder.root, rss, ok);
    }
    if (!ok) state.SkipWithError("a program failed");
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = our_time / n;
    state.counters["unzip_s"] = their_time / n;
    state.counters["time_vs_unzip"] = our_time / their_time;
}
}  // namespace

BENCHMARK_CAPTURE(many_members_beside_unzip, into_empty, false)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(65000)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(many_members_beside_unzip, over_existing, true)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(65000)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {
// 65535 members whose names are 8 KiB each (a path of folders down to a
// short name of its own): 512 MiB of directory, written once to a folder
// of its own and removed at the end. The records hold none of these names.
Bench_folder& long_names_folder()
{
    static Bench_folder folder;
    static bool made = false;
    if (!made && !folder.root.empty()) {
        made = true;
        const auto name_of = [](std::size_t i) {
            std::string name;
            while (name.size() < 8192 - 250)
                name += std::string(249, static_cast<char>('a' + name.size() % 26)) + "/";
            const std::string last = "F" + std::to_string(i) + ".ANS";
            return name + std::string(8192 - name.size() - last.size() - 1, 'z') + "/" + last;
        };
        if (!write_stored_zip((folder.root / "NAMES.ZIP").string(), 65535, name_of, as_bytes("x")))
            fs::remove(folder.root / "NAMES.ZIP");
        fs::create_directory(folder.root / "out");
    }
    return folder;
}

// Peak resident memory of listing and of extracting that archive: the
// goal is at most 16 MiB, whatever the names.
void long_names(benchmark::State& state, bool extracting)
{
    const fs::path folder = long_names_folder().root;
    if (!fs::exists(folder / "NAMES.ZIP")) {
        state.SkipWithError("archive not made");
        return;
    }
    long rss = 0, peak = 0;
    for (auto _ : state) {
        const std::vector<std::string> args = extracting ? std::vector<std::string>{"-o", "NAMES.ZIP", "out/"}
                                                         : std::vector<std::string>{"-v", "NAMES.ZIP"};
        if (!run_quiet(tool_program(), args, folder, rss)) state.SkipWithError("PKUNZIP failed");
        peak = std::max(peak, rss);
    }
    state.counters["rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["directory_MiB"] = 65535.0 * (46 + 8192) / (1 << 20);
}
}  // namespace

namespace {
// 65535 members in one folder, all listed: 8.3 names, which have no
// alias to make, beside long ones of `long_length` bytes (up to NAME_MAX),
// which all get an alias among each other; the time and the peak memory
// that making the aliases adds.
void aliased_listing(benchmark::State& state)
{
    const std::size_t long_length = static_cast<std::size_t>(state.range(0));
    Bench_folder folder;
    const auto name_of = [long_length](std::size_t i) {
        if (long_length == 0) return "F" + std::to_string(i) + ".ANS";
        const std::string name = "long art name number " + std::to_string(i) + " ";
        return name + std::string(long_length - name.size() - 4, 'x') + ".ans";
    };
    if (!write_stored_zip((folder.root / "ART.ZIP").string(), 65535, name_of, as_bytes("x"))) {
        state.SkipWithError("archive not made");
        return;
    }
    long rss = 0, peak = 0;
    for (auto _ : state) {
        if (!run_quiet(tool_program(), {"-v", "ART.ZIP"}, folder.root, rss))
            state.SkipWithError("PKUNZIP failed");
        peak = std::max(peak, rss);
    }
    state.counters["rss_MiB"] = static_cast<double>(peak) / 1024.0;
}
}  // namespace

BENCHMARK(aliased_listing)
    ->ArgName("long_name_bytes")
    ->Arg(0)
    ->Arg(40)
    ->Arg(255)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(long_names, list, false)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(long_names, extract, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(extract_big, deflated_by_zip, 8, 0, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(extract_big, shrunk, 1, 0, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(extract_big, imploded_8k_literal_tree, 6, 6, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(extract_big, imploded_4k_two_trees, 6, 0, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Debian's unzip has no unreduce: ours alone.
BENCHMARK_CAPTURE(extract_big, reduced4, 5, 0, false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(list_big)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
