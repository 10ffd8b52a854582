// libFuzzer target for crunched screens. The first input byte picks the
// case: even, the bytes after it are a stream drawn into an exact
// 4000-byte screen (the sanitizer sees any write past it); odd, they are a
// design source, and whatever parses must crunch to a stream that shows it,
// at the shortest length and at a longer one.
#include <cstdlib>
#include <string>
#include <vector>

#include "intros/crunch/crunch.h"
#include "intros/crunch/cruncher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        std::vector<uint8_t> stream(body, body + length);
        std::vector<uint8_t> screen(text_screen_bytes);
        draw_crunched_screen(stream.data(), stream.size(), screen.data());
        return 0;
    }
    Design design;
    std::string error;
    if (!parse_design(std::string(reinterpret_cast<const char*>(body), length), design, error)) return 0;
    std::size_t shortest = 0;
    std::vector<uint8_t> stream = crunch_design(design, 0, shortest);
    int bad = -1;
    if (stream.size() != shortest || !stream_shows_design(stream.data(), stream.size(), design, bad))
        std::abort();
    std::size_t target = shortest + data[0] / 2;
    std::vector<uint8_t> longer = crunch_design(design, target, shortest);
    if (!longer.empty() &&
        (longer.size() != target || !stream_shows_design(longer.data(), longer.size(), design, bad)))
        std::abort();
    return 0;
}
