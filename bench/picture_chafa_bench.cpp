// Our sixel and kitty encoders against libchafa's on the same mode 13h
// pictures (those of picture_bench.cpp) at the size of an 80x24 xterm of 6x13
// cells: time, bytes out, and for sixel how many of the picture's colours
// its registers carry exactly (to sixel's whole percents). Built only where
// libchafa is installed; it is what the choice of our own encoders rests on.
#include <benchmark/benchmark.h>

#include <chafa.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/host/terminal/picture.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"

static void draw(bool noisy)
{
    machine_create_private();
    set_video_mode(0x13);
    uint32_t seed = 1;
    for (int i = 0; i < 64000; ++i) {
        seed = seed * 1103515245u + 12345u;
        frame_buffer()[i] = static_cast<uint8_t>(noisy ? seed >> 24 : (i % 320) / 2 + i / 320 / 4);
    }
}

static uint32_t percent_rgb(uint32_t c)
{
    auto p = [](uint32_t v) { return (v * 100 + 127) / 255; };
    return p(c >> 16 & 255) << 16 | p(c >> 8 & 255) << 8 | p(c & 255);
}

// Share of the picture's colours (as percents) that a sixel image defines
// among its registers ("#n;2;r;g;b").
static double colours_kept(const std::string& six, const Machine& m)
{
    std::set<uint32_t> defined, wanted;
    for (size_t at = six.find('#'); at != std::string::npos; at = six.find('#', at + 1)) {
        int n = 0, kind = 0, r = 0, g = 0, b = 0;
        if (std::sscanf(six.c_str() + at, "#%d;%d;%d;%d;%d", &n, &kind, &r, &g, &b) == 5 && kind == 2)
            defined.insert(static_cast<uint32_t>(r << 16 | g << 8 | b));
    }
    for (int i = 0; i < 64000; ++i) wanted.insert(percent_rgb(dac_colour(m, m.vram[i]) & 0xFFFFFF));
    size_t kept = 0;
    for (uint32_t c : wanted) kept += defined.count(c);
    return static_cast<double>(kept) / static_cast<double>(wanted.size());
}

static const Picture_place place = picture_place(80, 24, 6, 13);

static void BM_ours(benchmark::State& state)
{
    draw(state.range(0) != 0);
    Picture_protocol protocol = state.range(1) ? Picture_protocol::kitty : Picture_protocol::sixel;
    std::string out;
    for (auto _ : state) {
        out.clear();
        picture_of_screen(*machine(), protocol, place, 256, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    if (!state.range(1)) state.counters["colours_kept"] = colours_kept(out, *machine());
    state.SetLabel(std::string(state.range(1) ? "kitty" : "sixel") + (state.range(0) ? " noise" : " smooth"));
}

static void BM_chafa(benchmark::State& state)
{
    draw(state.range(0) != 0);
    const Machine& m = *machine();
    bool kitty = state.range(1) != 0;
    // The terminal database's own sequences for a kitty or a sixel terminal.
    gchar* env_kitty[] = {const_cast<gchar*>("TERM=xterm-kitty"), nullptr};
    gchar* env_sixel[] = {const_cast<gchar*>("TERM=mlterm"), nullptr};
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), kitty ? env_kitty : env_sixel);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_pixel_mode(config, kitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
    chafa_canvas_config_set_cell_geometry(config, 6, 13);
    chafa_canvas_config_set_geometry(config, place.cols, place.rows);
    std::vector<uint8_t> rgba(64000 * 4);
    std::string out;
    for (auto _ : state) {
        // As ours does: from the frame buffer and the DAC to the sequence.
        for (int i = 0; i < 64000; ++i) {
            uint32_t c = dac_colour(m, m.vram[i]);
            rgba[i * 4] = static_cast<uint8_t>(c >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(c);
            rgba[i * 4 + 3] = 255;
        }
        ChafaCanvas* canvas = chafa_canvas_new(config);
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), 320, 200, 320 * 4);
        GString* s = chafa_canvas_print(canvas, info);
        out.assign(s->str, s->len);
        g_string_free(s, TRUE);
        chafa_canvas_unref(canvas);
        benchmark::DoNotOptimize(out.data());
    }
    chafa_canvas_config_unref(config);
    chafa_term_info_unref(info);
    state.counters["bytes"] = static_cast<double>(out.size());
    if (!kitty) state.counters["colours_kept"] = colours_kept(out, m);
    state.SetLabel(std::string(kitty ? "kitty" : "sixel") + (state.range(0) ? " noise" : " smooth"));
}

BENCHMARK(BM_ours)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chafa)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
