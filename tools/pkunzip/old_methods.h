// Decoders of the three methods that packers before deflate used: shrink
// (method 1), reduce (methods 2-5) and implode (method 6). Each reads the
// packed bytes of one member from `in` and writes up to the output's size
// into it, a block at a time; false when the data are malformed or end
// before the member does. Memory is fixed: a table of codes or a window of
// the last 8K, whatever the member's size.
#pragma once

#include <cstdint>

#include "tools/pkunzip/streams.h"

// The history the window keeps for each: the farthest back reference.
constexpr std::size_t reduce_history = 4096, implode_history = 8192;

// Dynamic LZW, 9 to 13 bit codes, with the packer's own code-size and
// partial-clear controls.
bool unshrink(Packed_input& in, uint64_t packed_size, Unpacked_output& out);

// Follower sets and DLE-escaped back references; factor 1-4 (method - 1).
bool unreduce(Packed_input& in, uint64_t packed_size, int factor, Unpacked_output& out);

// Shannon-Fano coded literals and matches: an 8K window (else 4K) and a
// literal tree (else raw literal bytes), from the member's flag bits 1 and 2.
bool explode(Packed_input& in, uint64_t packed_size, bool window_8k, bool literal_tree, Unpacked_output& out);
