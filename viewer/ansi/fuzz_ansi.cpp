// libFuzzer target: arbitrary bytes through ansi_put_char, as the viewer
// plays them. After every byte the cursor must stand inside the window and the
// keyboard ring must stay well formed. The private machine runs on virtual
// time, so the bell's waits cost nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "viewer/ansi/ansi.h"

// The machine and the terminal are set up once; their state carries over
// from input to input as it does from file to file.
static bool started = false;

static uint16_t bios_word(int offset)
{
    const uint8_t* b = machine()->bios;
    return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

static void fail(const char* what, uint8_t c)
{
    std::fprintf(stderr, "fuzz_ansi: %s after byte %02Xh (cursor %d,%d, window %d,%d-%d,%d)\n", what, c,
                 where_x(), where_y(), window_left(), window_top(), window_right(), window_bottom());
    std::abort();
}

static void check(uint8_t c)
{
    const int w = window_right() - window_left() + 1, h = window_bottom() - window_top() + 1;
    if (where_x() < 1 || where_x() > w || where_y() < 1 || where_y() > h)
        fail("cursor outside the window", c);
    const uint16_t head = bios_word(bda_kbd_head), tail = bios_word(bda_kbd_tail);
    const uint16_t start = bios_word(bda_kbd_start), end = bios_word(bda_kbd_end);
    if (start != 0x1E || end != 0x3E) fail("ring bounds moved", c);
    if (head < start || head >= end || (head - start) % 2 != 0) fail("ring head out of place", c);
    if (tail < start || tail >= end || (tail - start) % 2 != 0) fail("ring tail out of place", c);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started) {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        console_init();
        ansi_init();
        started = true;
    }
    // Each input begins from plain text on a fresh 80x25 screen, with a
    // window chosen by its first four bytes (when they make one).
    ansi_put_char(27);
    ansi_put_char('[');
    ansi_put_char('m');
    text_mode(3);
    uint16_t entry;
    while (ring_get(entry)) {}
    if (size >= 4) {
        const int x1 = 1 + data[0] % 80, y1 = 1 + data[1] % 25;
        set_window(x1, y1, x1 + data[2] % (81 - x1), y1 + data[3] % (26 - y1));
        data += 4;
        size -= 4;
    }
    for (size_t i = 0; i < size; i++) {
        ansi_put_char(data[i]);
        check(data[i]);
    }
    return 0;
}
