// Implode: a literal flag bit, then either a literal (Shannon-Fano coded, or
// a plain byte when the member has no literal tree) or a match: the low 6
// (4K window) or 7 (8K window) distance bits plain, the high ones and the
// length coded. The trees are stored as runs of bit lengths; codes are
// given out from the longest lengths up, and each is stored with its first
// bit in the lowest bit.
#include "tools/pkunzip/old_methods.h"

#include <algorithm>
#include <array>

#include "tools/pkunzip/bits.h"

namespace {
constexpr int max_code_bits = 16;

struct Tree {
    // Indexed by the next `bits` bits of the stream (the longest code's
    // length): the symbol and its length (0: no code starts with these bits).
    std::array<uint16_t, 1 << max_code_bits> symbol;
    std::array<uint8_t, 1 << max_code_bits> length;
    int bits;
};
}  // namespace

// The three trees of a member being exploded.
static Tree literal_tree_table, length_tree_table, distance_tree_table;

// Reads a stored tree of `count` symbols into `tree`; false when it is
// malformed (wrong number of lengths, codes that do not fit).
static bool read_tree(Bit_reader& bits, int count, Tree& tree)
{
    uint8_t lengths[256];
    const int stored = static_cast<int>(read_bits(bits, 8)) + 1;
    int have = 0;
    for (int i = 0; i < stored; ++i) {
        const int byte = static_cast<int>(read_bits(bits, 8));
        const int run = (byte >> 4) + 1;
        const int length = (byte & 15) + 1;
        if (have + run > count) return false;
        for (int k = 0; k < run; ++k) lengths[have++] = static_cast<uint8_t>(length);
    }
    if (bits.overrun || have != count) return false;

    // Symbols by ascending length, ties in stored order; codes are handed
    // out from the last (longest) one.
    int order[256];
    for (int i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order, order + count, [&](int a, int b) { return lengths[a] < lengths[b]; });
    tree.bits = *std::max_element(lengths, lengths + count);
    std::fill(tree.length.begin(), tree.length.begin() + (1 << tree.bits), 0);
    uint32_t code = 0, increment = 0;
    int last_length = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int symbol = order[i];
        const int length = lengths[symbol];
        code += increment;
        if (length != last_length) {
            last_length = length;
            increment = 1u << (16 - length);
        }
        if (code > 0xFFFF) return false;  // more codes than the lengths allow
        // The top `length` bits of the 16-bit code, first bit lowest.
        uint32_t pattern = 0;
        for (int b = 0; b < length; ++b)
            if (code & (0x8000u >> b)) pattern |= 1u << b;
        for (uint32_t rest = 0; rest < (1u << (tree.bits - length)); ++rest) {
            const uint32_t index = pattern | (rest << length);
            tree.symbol[index] = static_cast<uint16_t>(symbol);
            tree.length[index] = static_cast<uint8_t>(length);
        }
    }
    return true;
}

// The next symbol through the tree; -1 when no code matches.
static int decode(Bit_reader& bits, const Tree& tree)
{
    const uint32_t index = peek_bits(bits, tree.bits);
    const int length = tree.length[index];
    if (length == 0) return -1;
    skip_bits(bits, length);
    return tree.symbol[index];
}

bool explode(Packed_input& in, uint64_t packed_size, bool window_8k, bool literal_tree, Unpacked_output& out)
{
    Bit_reader bits = bit_reader(in, packed_size);
    if (literal_tree && !read_tree(bits, 256, literal_tree_table)) return false;
    if (!read_tree(bits, 64, length_tree_table) || !read_tree(bits, 64, distance_tree_table)) return false;

    const int low_distance_bits = window_8k ? 7 : 6;
    const int minimum_match = literal_tree ? 3 : 2;
    while (out.total < out.size) {
        if (read_bits(bits, 1) == 1) {
            const int c =
                literal_tree ? decode(bits, literal_tree_table) : static_cast<int>(read_bits(bits, 8));
            if (c < 0 || bits.overrun) return false;
            put_byte(out, static_cast<uint8_t>(c));
            continue;
        }
        const uint32_t low = read_bits(bits, low_distance_bits);
        const int high = decode(bits, distance_tree_table);
        int length = decode(bits, length_tree_table);
        if (high < 0 || length < 0) return false;
        if (length == 63) length += static_cast<int>(read_bits(bits, 8));
        length += minimum_match;
        if (bits.overrun) return false;
        const std::size_t back = ((static_cast<std::size_t>(high) << low_distance_bits) | low) + 1;
        copy_match(out, back, static_cast<std::size_t>(length));
    }
    return true;
}
