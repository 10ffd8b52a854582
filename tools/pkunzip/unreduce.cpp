// Reduce: each byte is coded against the set of bytes that followed its
// predecessor most often (a follower set of up to 32, indexed with as few
// bits as the set needs; a flag bit 1 or an empty set means a plain byte).
// The byte stream so decoded carries back references after the escape
// byte 144: 144 0 is a plain 144; 144 V [E] D copies from a distance whose
// high bits are the top `factor` bits of V, the length being the rest of V
// plus 3 (plus E when the rest is all ones).
#include "tools/pkunzip/old_methods.h"

#include "tools/pkunzip/bits.h"

namespace {
constexpr uint8_t escape = 144;
}

// Follower sets: for each byte, the bytes that may come next.
static uint8_t followers[256][32];
static uint8_t follower_count[256];

// Bits of an index into a set of n (1 at least).
static int index_bits(int n)
{
    int bits = 1;
    while ((1 << bits) < n) ++bits;
    return bits;
}

bool unreduce(Packed_input& in, uint64_t packed_size, int factor, Unpacked_output& out)
{
    if (factor < 1 || factor > 4) return false;
    Bit_reader bits = bit_reader(in, packed_size);
    for (int set = 255; set >= 0; --set) {
        const int count = static_cast<int>(read_bits(bits, 6));
        if (count > 32) return false;
        follower_count[set] = static_cast<uint8_t>(count);
        for (int i = 0; i < count; ++i) followers[set][i] = static_cast<uint8_t>(read_bits(bits, 8));
    }
    if (bits.overrun) return false;

    const int length_mask = 0xFF >> factor;
    enum { plain, after_escape, extra_length, distance } state = plain;
    int length = 0, high = 0;
    uint8_t last = 0;
    while (out.total < out.size) {
        uint8_t c;
        const int n = follower_count[last];
        if (n == 0 || read_bits(bits, 1) == 1) {
            c = static_cast<uint8_t>(read_bits(bits, 8));
        } else {
            const uint32_t index = read_bits(bits, index_bits(n));
            if (index >= static_cast<uint32_t>(n)) return false;
            c = followers[last][index];
        }
        if (bits.overrun) return false;
        last = c;

        switch (state) {
        case plain:
            if (c == escape)
                state = after_escape;
            else
                put_byte(out, c);
            break;
        case after_escape:
            if (c == 0) {
                put_byte(out, escape);
                state = plain;
            } else {
                length = c & length_mask;
                high = c >> (8 - factor);
                state = length == length_mask ? extra_length : distance;
            }
            break;
        case extra_length:
            length += c;
            state = distance;
            break;
        case distance: {
            const std::size_t back = (static_cast<std::size_t>(high) << 8) + c + 1;
            copy_match(out, back, static_cast<std::size_t>(length) + 3);
            state = plain;
            break;
        }
        }
    }
    return true;
}
