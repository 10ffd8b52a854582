// Shrink: LZW whose code size only the packer changes (code 256, then 1),
// and whose table the packer may thin out (256, then 2: every code that is
// no other code's prefix becomes free again). Freed codes are handed out
// again lowest first. A code may still name a parent that was freed; it
// then reads through whatever string that number holds now, as the packer
// saw it.
#include "tools/pkunzip/old_methods.h"

#include <algorithm>
#include <cstring>

#include "tools/pkunzip/bits.h"

namespace {
constexpr int table_size = 8192;
constexpr uint16_t control_code = 256;
constexpr uint16_t free_code = 0xFFFF;  // parent of an unused entry
constexpr uint16_t no_parent = 256;     // parent of the 256 single bytes
}  // namespace

// The shrink table: parent code and last byte of each entry.
static uint16_t parent_of[table_size];
static uint8_t last_byte_of[table_size];
// One expanded string, built back to front to `expansion_end`; room after
// it for the whole 16 bytes a short one is copied out as.
constexpr std::size_t expansion_end = table_size + 1;
static uint8_t expansion[expansion_end + 16];
// The free codes above 256, lowest first, from `next_free` on: the codes
// are handed out in that order, and only a clear frees any.
static uint16_t free_codes[table_size];
static int next_free = 0, free_count = 0;

// Frees every entry up to the last one handed out since the previous clear
// that no entry in that range has as its parent. Entries above that range
// survived an earlier clear and are left as they are: readers of shrunk
// members have always drawn the line there. Packers clear whenever the
// table fills, often freeing a few codes each time, so this is the
// decoder's hottest loop: without branches, over flags that a parent of any
// value (a byte, free) may set.
static void partial_clear(int last_assigned)
{
    static bool has_child[1 << 16];
    std::fill(has_child, has_child + table_size, false);
    for (int code = 257; code <= last_assigned; ++code) has_child[parent_of[code]] = true;
    for (int code = 257; code <= last_assigned; ++code)
        parent_of[code] = has_child[code] ? parent_of[code] : free_code;
    free_count = next_free = 0;
    for (int code = 257; code < table_size; ++code)
        if (parent_of[code] == free_code) free_codes[free_count++] = static_cast<uint16_t>(code);
}

bool unshrink(Packed_input& in, uint64_t packed_size, Unpacked_output& out)
{
    if (out.size == 0) return true;
    for (int code = 0; code < 256; ++code) {
        parent_of[code] = no_parent;
        last_byte_of[code] = static_cast<uint8_t>(code);
    }
    for (int code = 256; code < table_size; ++code) parent_of[code] = free_code;
    free_count = next_free = 0;
    for (int code = 257; code < table_size; ++code) free_codes[free_count++] = static_cast<uint16_t>(code);

    Bit_reader bits = bit_reader(in, packed_size);
    int code_size = 9;
    uint16_t previous = static_cast<uint16_t>(read_bits(bits, code_size));
    if (bits.overrun || previous >= 256) return false;
    uint8_t first_of_previous = static_cast<uint8_t>(previous);
    put_byte(out, first_of_previous);
    int last_assigned = 256;

    while (out.total < out.size) {
        uint16_t code = static_cast<uint16_t>(read_bits(bits, code_size));
        if (bits.overrun) return false;
        if (code == control_code) {
            const uint32_t what = read_bits(bits, code_size);
            if (bits.overrun) return false;
            if (what == 1) {
                if (++code_size > 13) return false;
            } else if (what == 2) {
                partial_clear(last_assigned);
                last_assigned = 256;
            } else {
                return false;
            }
            continue;
        }
        // Walk from the code to its first byte. An entry not yet defined is
        // the one this very code defines: the previous string and its own
        // first byte.
        std::size_t start = expansion_end;
        uint16_t walk = code;
        while (walk != no_parent) {
            if (start == 0) return false;  // a loop in a damaged table
            if (parent_of[walk] == free_code) {
                expansion[--start] = first_of_previous;
                walk = previous;
            } else {
                expansion[--start] = last_byte_of[walk];
                walk = parent_of[walk];
            }
        }
        // Most strings are a few bytes: one fixed copy, not a call per string.
        const std::size_t length = expansion_end - start;
        if (length <= 16 && out.at + 16 <= out.buffer.size() && length <= out.size - out.total) {
            std::memcpy(out.buffer.data() + out.at, expansion + start, 16);
            out.at += length;
            out.total += length;
            if (out.at == out.buffer.size()) flush_block(out);
        } else {
            put_bytes(out, expansion + start, length);
        }
        first_of_previous = expansion[start];

        if (next_free < free_count) {
            const uint16_t next = free_codes[next_free++];
            parent_of[next] = previous;
            last_byte_of[next] = first_of_previous;
            last_assigned = next;
        }
        previous = code;
    }
    return true;
}
