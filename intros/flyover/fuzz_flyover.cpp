// libFuzzer target: arbitrary bytes as the height map (repeated to fill
// it), the camera and the frame rows, and as a step argument. Every frame
// must stay inside the 64000 shown bytes and keep every column top 0-200.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "intros/flyover/flyover.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

// The machine is set up once, as for a program's whole run.
static bool started = false;

static void fail(const char* what, int row)
{
    std::fprintf(stderr, "fuzz_flyover: %s at frame row %d\n", what, row);
    std::abort();
}

static void check(int row)
{
    const Machine& m = *machine();
    for (int off = 64000; off < 65536; ++off)
        if (m.vram[off] != 0x5A) fail("store past the screen", row);
    for (int c = 0; c < land_columns; ++c)
        if (flyover_column_top()[c] > 200 || flyover_previous_top()[c] > 200)
            fail("column top out of range", row);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started) {
        machine_create_private();
        set_video_mode(0x13);
        started = true;
    }
    if (size < 4) return 0;
    std::string argument(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
    uint8_t step = parse_step(argument.c_str());
    (void)step;

    Machine& m = *machine();
    std::memset(m.vram + 64000, 0x5A, 65536 - 64000);
    std::memset(m.text, 0x5A, sizeof m.text);
    uint8_t* map = flyover_land_map();
    for (int i = 0; i < land_map_bytes; ++i) map[i] = data[3 + i % (size - 3)];
    std::memset(flyover_previous_top(), data[0] <= 200 ? data[0] : 200, land_columns);
    reset_column_tops();
    // A free render at any camera and frame row, then a flight of whole frames.
    set_view(data[1], data[2]);
    render_landscape();
    check(data[1]);
    reset_column_tops();
    int stride = (data[0] & 15) + 6;
    for (int row = data[1] % stride; row < 256; row += stride) {
        set_view(static_cast<uint8_t>(row), 0);
        fly_frame();
        check(row);
    }
    for (uint8_t b : m.text)
        if (b != 0x5A) fail("store past the frame buffer", 255);
    return 0;
}
