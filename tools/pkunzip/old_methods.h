// Decoders of the three methods that packers before deflate used: shrink
// (method 1), reduce (methods 2-5) and implode (method 6). Each turns the
// packed bytes of one member into exactly `size` bytes, or fails when the
// data are malformed or end before the member does; nothing is read or
// written outside the buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Dynamic LZW, 9 to 13 bit codes, with the packer's own code-size and
// partial-clear controls.
bool unshrink(const uint8_t* in, std::size_t in_size, std::size_t size, std::vector<uint8_t>& out);

// Follower sets and DLE-escaped back references; factor 1-4 (method - 1).
bool unreduce(const uint8_t* in, std::size_t in_size, int factor, std::size_t size,
              std::vector<uint8_t>& out);

// Shannon-Fano coded literals and matches: an 8K window (else 4K) and a
// literal tree (else raw literal bytes), from the member's flag bits 1 and 2.
bool explode(const uint8_t* in, std::size_t in_size, bool window_8k, bool literal_tree, std::size_t size,
             std::vector<uint8_t>& out);
