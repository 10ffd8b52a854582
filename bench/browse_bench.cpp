// The art browser's work per key and per piece: a piece of 1000 rows played
// and kept whole, one window's view of it drawn (580 lines of 720 dots), a
// thumbnail, a pack's listing of 100 pieces, and a step of playing at a
// modem's speed (the prefix played afresh) late in a large piece.
#include <benchmark/benchmark.h>

#include "tools/art/scene_corpus.h"
#include "tools/vorteq/browse_pack.h"

static Piece tall_piece(int rows)
{
    Piece p;
    p.name = "TALL.ANS";
    std::string s;
    for (int r = 0; r < rows; ++r)
        s += "\x1b[1;" + std::to_string(31 + r % 7) + ";4" + std::to_string(r % 8) + "mrow " +
             std::to_string(r) + " of the piece, drawn through the interpreter\x1b[0m\r\n";
    p.bytes.assign(s.begin(), s.end());
    return p;
}

static void open_piece(benchmark::State& state)
{
    const Piece p = tall_piece(1000);
    Picture pic;
    std::string why;
    for (auto _ : state) {
        browse_cells(p, std::string::npos, pic, why);
        benchmark::DoNotOptimize(pic.cells.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes.size()));
}
BENCHMARK(open_piece)->Unit(benchmark::kMillisecond);

static void view_of_window(benchmark::State& state)
{
    const Piece p = tall_piece(1000);
    Picture pic;
    std::string why;
    browse_cells(p, std::string::npos, pic, why);
    std::vector<uint32_t> band(720u * 580u);
    int scroll = 0;
    for (auto _ : state) {
        browse_draw_lines(pic, Browse_look{}, scroll, 580, band.data());
        scroll = (scroll + 16) % 15000;
        benchmark::DoNotOptimize(band.data());
    }
}
BENCHMARK(view_of_window)->Unit(benchmark::kMicrosecond);

static void thumbnail(benchmark::State& state)
{
    const Piece p = tall_piece(100);
    Picture pic;
    std::string why;
    browse_cells(p, std::string::npos, pic, why);
    std::vector<uint32_t> out;
    int height = 0;
    for (auto _ : state) {
        browse_thumbnail(pic, Browse_look{}, 180, height, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(thumbnail)->Unit(benchmark::kMicrosecond);

static void list_pack(benchmark::State& state)
{
    const std::vector<Scene_file> files = scene_corpus(7, 100);
    for (auto _ : state) {
        Catalog pack;
        for (const Scene_file& f : files)
            catalog_add(pack, f.name, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
        catalog_sort(pack);
        const std::vector<Browse_entry> entries = browse_entries(pack);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(list_pack)->Unit(benchmark::kMillisecond);

// The slowest step of playing as drawn: near the end of a 60 KB piece.
static void play_step(benchmark::State& state)
{
    const Piece p = tall_piece(1000);
    Picture pic;
    std::string why;
    for (auto _ : state) {
        browse_screen_cells(p, p.bytes.size() - 10, pic, why);
        benchmark::DoNotOptimize(pic.cells.data());
    }
}
BENCHMARK(play_step)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
