// libFuzzer target: arbitrary bytes played as a file and drawn, as the last
// screen or (first byte odd) as a tall picture. The drawing must be whole
// rows of cells within the row limit, the last screen exactly a screen, and
// the picture must be written, its hidden blink phase the same size and its
// text a line a row; the last screen played as it arrives must be the one
// played whole. Every input is played after the ones before on the same
// machine, as a batch does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/machine/video_modes.h"
#include "tools/ansi2png/ansi2png.h"
#include "tools/ansi2png/outputs.h"

// Where every picture is written (one file, replaced each time).
static std::string picture_path;

static void fail(const char* what, const Drawing& d)
{
    std::fprintf(stderr, "fuzz_ansi2png: %s (columns %d, rows %d, %zu cell bytes)\n", what, d.columns, d.rows,
                 d.cells.size());
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ansi2png_start();
    const char* tmp = std::getenv("TMPDIR");
    picture_path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_ansi2png_" + std::to_string(getpid()) + ".png";
    std::atexit([] { unlink(picture_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool tall = data[0] & 1;
    FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
    if (!in) return 0;
    if (size == 1) std::fgetc(in);  // fmemopen takes no empty buffer: start at its end
    Drawing d;
    std::string error;
    const bool played = play_file(in, tall, d, error);
    std::fclose(in);
    if (!played) fail("a file in memory could not be played", d);
    if (d.columns != 40 && d.columns != 80) fail("a row is neither 40 nor 80 columns", d);
    if (d.rows < 1 || d.rows > tall_rows_max) fail("rows outside 1 to the limit", d);
    if (!tall && d.rows != text_rows) fail("a last screen that is not a screen", d);
    if (d.cells.size() != static_cast<size_t>(d.rows) * 160) fail("cells that are not whole rows", d);
    if (d.palette.size() != 16) fail("a palette that is not the 16 text colours", d);
    if (!write_drawing(d, picture_path, error)) fail(("no picture written: " + error).c_str(), d);
    Picture_lines shown, hidden;
    std::vector<uint8_t> a, b;
    if (!drawing_lines(d, true, shown, error) || !drawing_lines(d, false, hidden, error) ||
        !lines_image(shown, a) || !lines_image(hidden, b) || a.size() != b.size())
        fail("the blink's two phases differ in size", d);
    const std::string text = drawing_text(d);
    if (static_cast<int>(std::count(text.begin(), text.end(), '\n')) != d.rows)
        fail("text not a line a row", d);
    if (!tall) {
        Drawing last;
        int64_t frames = 0;
        const Arrival pace{9600 * (1 + data[0] / 2), 0};
        const bool paced = play_paced(
            data + 1, size - 1, Sauce_picture{}, pace,
            [&](const Drawing& screen, int64_t n, std::string&) {
                last = screen;
                frames += n;
                return true;
            },
            error);
        if (!paced || last.cells != d.cells) fail("the paced drawing ends on another screen", d);
        if (frames != (size > 1 ? arrival_frame(pace, static_cast<int64_t>(size) - 2) + 1 : 1) &&
            std::memchr(data + 1, 0x1A, size - 1) == nullptr)
            fail("the paced drawing is not as long as its bytes take", d);
    }
    return 0;
}
