// Reading a packed member bit by bit, least significant bit of each byte
// first, as every method of the time stores its codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/pkunzip/streams.h"

struct Bit_reader {
    Packed_input& in;
    uint64_t limit;         // bits the member has
    uint64_t position = 0;  // bits taken so far
    uint64_t buffer = 0;    // bits read ahead, the next lowest
    int count = 0;          // how many
    bool overrun = false;   // a read went past the last byte
};

inline Bit_reader bit_reader(Packed_input& in, uint64_t packed_size)
{
    return Bit_reader{in, packed_size * 8};
}

// The next `count` bits (at most 24) as a number; zeros past the end, with
// `overrun` set once they are taken, so a short member is noticed rather
// than read outside.
inline uint32_t peek_bits(Bit_reader& r, int count)
{
    while (r.count < count) {
        r.buffer |= static_cast<uint64_t>(next_byte(r.in)) << r.count;
        r.count += 8;
    }
    return static_cast<uint32_t>(r.buffer & ((1u << count) - 1));
}

inline void skip_bits(Bit_reader& r, int count)
{
    r.buffer >>= count;
    r.count -= count;
    r.position += static_cast<uint64_t>(count);
    if (r.position > r.limit) r.overrun = true;
}

inline uint32_t read_bits(Bit_reader& r, int count)
{
    const uint32_t value = peek_bits(r, count);
    skip_bits(r, count);
    return value;
}
