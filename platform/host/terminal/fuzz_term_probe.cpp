// libFuzzer target: any terminal input through the probe's reply parser.
// Besides not crashing: the input handed over in two pieces (cut where the
// first byte says) gives the same keys and the same answers as in one, and
// the bytes left and the keys are never more than came in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/terminal/term_probe.h"

static bool same(const Term_graphics& a, const Term_graphics& b)
{
    return a.answered == b.answered && a.sixel == b.sixel && a.kitty == b.kitty &&
           a.colour_registers == b.colour_registers && a.cell_width == b.cell_width &&
           a.cell_height == b.cell_height;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t cut = data[0] % (input.size() + 1);

    Term_graphics whole_caps;
    std::string whole = input, whole_keys;
    bool whole_done = term_probe_take(whole, whole_caps, whole_keys);
    if (whole.size() + whole_keys.size() > input.size()) std::abort();

    Term_graphics piece_caps;
    std::string pieces = input.substr(0, cut), piece_keys;
    bool first_done = term_probe_take(pieces, piece_caps, piece_keys);
    pieces += input.substr(cut);
    bool second_done = term_probe_take(pieces, piece_caps, piece_keys);
    if (pieces != whole || piece_keys != whole_keys || (first_done || second_done) != whole_done ||
        !same(piece_caps, whole_caps)) {
        std::fprintf(stderr, "fuzz_term_probe: two pieces cut at %zu differ from one\n", cut);
        std::abort();
    }
    return 0;
}
