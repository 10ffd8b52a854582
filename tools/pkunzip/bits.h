// Reading a packed member bit by bit, least significant bit of each byte
// first, as every method of the time stores its codes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Bit_reader {
    const uint8_t* data;
    std::size_t size;          // bytes
    std::size_t position = 0;  // bits taken so far
    bool overrun = false;      // a read went past the last byte
};

// The next `count` bits (at most 24) as a number; zeros past the end, with
// `overrun` set, so a short member is noticed rather than read outside.
inline uint32_t peek_bits(const Bit_reader& r, int count)
{
    uint32_t value = 0;
    for (int got = 0; got < count;) {
        const std::size_t byte = (r.position + got) >> 3;
        const int shift = static_cast<int>((r.position + got) & 7);
        const int take = (8 - shift) < (count - got) ? 8 - shift : count - got;
        const uint32_t bits = byte < r.size ? (r.data[byte] >> shift) & ((1u << take) - 1) : 0;
        value |= bits << got;
        got += take;
    }
    return value;
}

inline void skip_bits(Bit_reader& r, int count)
{
    r.position += static_cast<std::size_t>(count);
    if (r.position > r.size * 8) r.overrun = true;
}

inline uint32_t read_bits(Bit_reader& r, int count)
{
    const uint32_t value = peek_bits(r, count);
    skip_bits(r, count);
    return value;
}
