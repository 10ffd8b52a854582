// Shrink: LZW whose code size only the packer changes (code 256, then 1),
// and whose table the packer may thin out (256, then 2: every code that is
// no other code's prefix becomes free again). Freed codes are handed out
// again lowest first. A code may still name a parent that was freed; it
// then reads through whatever string that number holds now, as the packer
// saw it.
#include "tools/pkunzip/old_methods.h"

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
// One expanded string, built back to front.
static uint8_t expansion[table_size + 1];

// Frees every entry up to the last one handed out since the previous clear
// that no entry in that range has as its parent. Entries above that range
// survived an earlier clear and are left as they are: readers of shrunk
// members have always drawn the line there.
static void partial_clear(int last_assigned)
{
    static bool has_child[table_size];
    for (bool& flag : has_child) flag = false;
    for (int code = 257; code <= last_assigned; ++code)
        if (parent_of[code] != free_code && parent_of[code] > no_parent) has_child[parent_of[code]] = true;
    for (int code = 257; code <= last_assigned; ++code)
        if (!has_child[code]) parent_of[code] = free_code;
}

bool unshrink(Packed_input& in, uint64_t packed_size, Unpacked_output& out)
{
    if (out.size == 0) return true;
    for (int code = 0; code < 256; ++code) {
        parent_of[code] = no_parent;
        last_byte_of[code] = static_cast<uint8_t>(code);
    }
    for (int code = 256; code < table_size; ++code) parent_of[code] = free_code;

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
        std::size_t start = sizeof expansion;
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
        put_bytes(out, expansion + start, sizeof expansion - start);
        first_of_previous = expansion[start];

        int next = last_assigned + 1;
        while (next < table_size && parent_of[next] != free_code) ++next;
        if (next < table_size) {
            parent_of[next] = previous;
            last_byte_of[next] = first_of_previous;
            last_assigned = next;
        }
        previous = code;
    }
    return true;
}
