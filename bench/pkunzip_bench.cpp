// The archive tool's decoders: bytes of art per second out of each method,
// on the same data the tests pack.
#include <benchmark/benchmark.h>

#include "tests/unit/zip_fixtures.h"
#include "tools/pkunzip/zipfile.h"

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

BENCHMARK_MAIN();
